/*
 * Converts between a bucket with its events and the JSON record used for export and import.
 * Exporting attaches the events to the metadata without their ids. Importing reads the id first,
 * then the other members through small checked getters, and builds the events last; the first
 * problem throws, so the caller never gets a half-filled record.
 */
#include "server/api/internal/transfer.h"

#include "core/errors.h"

namespace hl::server::internal {
namespace {

using core::Json;

// The result refers into `record`, so it is valid only as long as that object is.
const Json& member(const Json& record, const std::string& bucket_id, const char* key) {
  auto it = record.find(key);
  if (it == record.end()) {
    throw core::ValueError("Imported bucket '" + bucket_id + "' lacks the member '" + key + "'");
  }
  return *it;
}

std::string text_member(const Json& record, const std::string& bucket_id, const char* key) {
  const Json& value = member(record, bucket_id, key);
  if (!value.is_string()) {
    throw core::TypeError("Imported bucket '" + bucket_id + "': '" + key + "' must be text, not " +
                          core::kind_name(value));
  }
  return value.get<std::string>();
}

}  // namespace

// `metadata` is the function's own copy, so the caller's object stays as it was; an "events"
// member already in it is replaced.
Json make_export_record(Json metadata, const core::EventList& events) {
  Json list = Json::array();
  for (const auto& e : events) {
    Json object = e->to_json_dict();
    object.erase("id");
    list.push_back(std::move(object));
  }
  metadata["events"] = std::move(list);
  return metadata;
}

std::string import_record_id(const Json& record) {
  if (!record.is_object()) {
    throw core::TypeError("An imported bucket must be a JSON object, not " +
                          core::kind_name(record));
  }
  auto it = record.find("id");
  if (it == record.end()) throw core::ValueError("An imported bucket lacks the member 'id'");
  if (!it->is_string()) {
    throw core::TypeError("An imported bucket's 'id' must be text, not " + core::kind_name(*it));
  }
  return it->get<std::string>();
}

ImportRecord parse_import_record(const Json& record) {
  ImportRecord out;
  // Read before all else, because the messages of the later checks name the bucket by it.
  out.id = import_record_id(record);
  out.type = text_member(record, out.id, "type");
  out.client = text_member(record, out.id, "client");
  out.hostname = text_member(record, out.id, "hostname");
  out.created = core::parse_iso8601(text_member(record, out.id, "created"));
  if (!out.created.offset) out.created.offset = std::chrono::minutes{0};

  const Json& events = member(record, out.id, "events");
  if (!events.is_array()) {
    throw core::TypeError("Imported bucket '" + out.id + "': 'events' must be an array, not " +
                          core::kind_name(events));
  }
  out.events.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::string where = "Imported bucket '" + out.id + "', event " + std::to_string(i);
    if (!events[i].is_object()) {
      throw core::TypeError(where + ": must be a JSON object, not " + core::kind_name(events[i]));
    }
    // The record is const, so the id is erased from a copy, before from_json sees the object.
    Json object = events[i];
    object.erase("id");
    try {
      out.events.push_back(core::make_event(core::Event::from_json(object)));
    } catch (const core::ValueError& e) {
      throw core::ValueError(where + ": " + e.what());
    } catch (const core::TypeError& e) {
      throw core::TypeError(where + ": " + e.what());
    }
  }
  return out;
}

}  // namespace hl::server::internal
