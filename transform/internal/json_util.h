// Small readings of JSON values shared by the transforms, private to the transform library: how
// a value reads as a condition, and text split into its characters.
//
//   if (truthy(rule["ignore_case"])) ...                 // null, false, 0, "", [], {}: false
//   utf8_characters("aé") == std::vector<std::string>{"a", "é"}
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace hl::transform::internal {

// How a value reads as a condition: false for null, false, 0, 0.0, empty text and an empty list
// or object; true for everything else.
[[nodiscard]] bool truthy(const core::Json& value);

// The characters (Unicode code points, each as its UTF-8 bytes) of `text`. Bytes that do not
// form a character each count as one.
[[nodiscard]] std::vector<std::string> utf8_characters(std::string_view text);

}  // namespace hl::transform::internal
