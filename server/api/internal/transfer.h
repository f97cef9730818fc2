// The bucket export record and what an import takes from one.
//
//   Export record: the bucket's metadata record plus "events": [event objects without "id"].
//   Import takes:  "id", "type", "client", "hostname", "created", "events"; nothing else.
#pragma once

#include <string>

#include "core/json.h"
#include "core/models.h"
#include "core/time.h"

namespace hl::server::internal {

// The export record of a bucket: a copy of `metadata` with the member "events" set to the JSON
// objects of `events` (in the given order) without their "id" member.
[[nodiscard]] core::Json make_export_record(core::Json metadata, const core::EventList& events);

// What an import creates: one bucket and its events (new objects without ids).
struct ImportRecord {
  std::string id;
  std::string type;
  std::string client;
  std::string hostname;
  core::DateTime created;  // text without an offset is read as UTC (offset +00:00)
  core::EventList events;
};

// The bucket id of an export record ("id"). Throws core::TypeError when `record` is not an
// object or its "id" is not text, core::ValueError when "id" is missing.
[[nodiscard]] std::string import_record_id(const core::Json& record);

// Reads the whole export record before anything is stored, so that a record that cannot be
// imported is refused as a whole. "name", "data", "last_updated" and any other member are
// ignored; each event's "id" is dropped. Throws core::ValueError for a missing member,
// unparseable "created" text or an event object with an unknown member, core::TypeError for a
// member of the wrong kind; the message names the bucket and, for events, the event's position.
[[nodiscard]] ImportRecord parse_import_record(const core::Json& record);

}  // namespace hl::server::internal
