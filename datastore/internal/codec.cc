/*
 * Serializes bucket data to JSON text and parses it back, while event data goes through the
 * process-wide interner instead.
 */
#include "datastore/internal/codec.h"

#include "core/json_parse.h"

namespace hl::datastore::internal {

std::string bucket_data_text(const std::optional<core::Json>& data) {
  // Only an empty object collapses here; an empty array fails is_object() and keeps its own text.
  if (!data || data->is_null() || (data->is_object() && data->empty())) return "{}";
  return core::dump_spaced(*data);
}

core::Json parse_bucket_data(std::string_view text) {
  if (text.empty()) return core::Json::object();
  return core::parse_json(text);
}

core::SharedData parse_event_data(std::string_view text) {
  return core::process_data_interner().intern(text);
}

}  // namespace hl::datastore::internal
