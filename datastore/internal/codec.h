// Text forms shared by the database storage methods: event and bucket data as JSON text, and
// bucket data read back. Private to the datastore.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/shared_data.h"

namespace hl::datastore::internal {

// The stored text of bucket data: "{}" for absent, null or an empty object.
[[nodiscard]] std::string bucket_data_text(const std::optional<core::Json>& data);
// Stored bucket data read back: NULL or empty text reads as an empty object.
[[nodiscard]] core::Json parse_bucket_data(std::string_view text);
// Stored event data read back (ordered keys, as written): the process's one shared object for
// that text (core/shared_data.h). Throws nlohmann's parse_error for text that is not JSON.
[[nodiscard]] core::SharedData parse_event_data(std::string_view text);

}  // namespace hl::datastore::internal
