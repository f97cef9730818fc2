// Reading JSON text in time linear in its size. nlohmann's own parse inserts each member of an
// ordered_json object after comparing its key with every member before it, so an object of n
// members costs n²/2 comparisons (100,000 members: seconds). parse_json gives the same value:
// members in document order, a repeated key in its first place with its last value.
//
//   hl::core::Json body = hl::core::parse_json(R"({"app": "Code", "title": "main.cc"})");
#pragma once

#include <string_view>

#include "core/json.h"

namespace hl::core {

// The JSON value of `text`, which must be one whole document (whitespace around it allowed).
// Throws Json::parse_error for a syntax error and Json::out_of_range for a number out of range,
// with the messages Json::parse gives. Thread-safe.
[[nodiscard]] Json parse_json(std::string_view text);

}  // namespace hl::core
