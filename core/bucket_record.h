// A bucket's metadata record as a value, and its JSON forms. A bucket is a named container of
// events, normally one per reporting program and machine; this record is all that is kept about
// it besides its events. The two storage layouts write the JSON form with their own key order
// (RecordLayout); reading accepts either.
//
//   BucketRecord r{.id = "window_host", .type = "currentwindow", .client = "watcher",
//                  .hostname = "host", .created = "2021-06-20T11:30:00+02:00"};
//   r.to_json(RecordLayout::as_created);  // {"id": "window_host", "name": null, "type": ...}
//   r.created_time();                      // 11:30 at +02:00
//   BucketRecord back = BucketRecord::from_json(r.to_json(RecordLayout::created_first));
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "core/time.h"

namespace hl::core {

// The key order of a record's JSON form.
enum class RecordLayout {
  as_created,     // id, name, type, client, hostname, created, data
  created_first,  // id, created, name, type, client, hostname, data
};

// What BucketRecord::from_json takes from an object besides "id", "type", "client", "hostname"
// and "created".
enum class RecordMembers {
  all,            // "name" and "data" too
  without_extras  // neither: the record has no name and empty data
};

struct BucketRecord {
  std::string id;                   // chosen by the client; unique within a storage
  std::optional<std::string> name;  // display name; null in the JSON form when absent
  std::string type;                 // the kind of events the bucket holds
  std::string client;               // the program that reports into the bucket
  std::string hostname;             // the machine the events come from
  // Creation time as ISO 8601 text, kept as the storage keeps it: buckets made by this server
  // carry their UTC offset; rows written by older versions may have none.
  std::string created;
  Json data = Json::object();  // free-form; always an object

  // The record's JSON object with the keys in the order of `layout`; every field written as held.
  [[nodiscard]] Json to_json(RecordLayout layout) const;

  // Reads a record from its JSON object, in either key order; members other than the seven
  // fields are ignored ("last_updated", "events"). "id", "type", "client", "hostname" and
  // "created" must be text (created is kept as given, not checked); with RecordMembers::all an
  // absent or null "name" reads as no name and an absent or null "data" as an empty object.
  // Throws ValueError for a missing member, TypeError for an object of another kind or a member
  // of the wrong kind; the message names the bucket once its id is read.
  [[nodiscard]] static BucketRecord from_json(const Json& object,
                                              RecordMembers members = RecordMembers::all);

  // `created` read as a point in time: with its offset when the text has one, without for older
  // text that has none (DateTime::to_utc takes that as UTC). Throws ValueError when the text is
  // not ISO 8601.
  [[nodiscard]] DateTime created_time() const;

  bool operator==(const BucketRecord&) const = default;
};

}  // namespace hl::core
