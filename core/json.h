// JSON as this system handles it: nlohmann's ordered_json, so objects keep their key order
// (event data, bucket records and documents are written back in the order they came).
//
//   hl::core::Json data = {{"app", "Code"}, {"title", "main.cc"}};
//   std::string text = hl::core::dump_spaced(data);  // {"app": "Code", "title": "main.cc"}
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace hl::core {

using Json = nlohmann::ordered_json;

// Writes `value` on one line with ", " between members and ": " between key and value, every
// character outside ASCII as a \uXXXX escape (surrogate pairs beyond the BMP). Reals are written
// in the shortest form that reads back to the same double, with a fraction (0.0, 2.5, 1e-06).
// This is the text form of event data in storage and of Event::to_json_str.
[[nodiscard]] std::string dump_spaced(const Json& value);

// A short name of the value's kind for error messages: "null", "boolean", "number", "string",
// "array", "object".
[[nodiscard]] std::string kind_name(const Json& value);

}  // namespace hl::core
