// A byte string that identifies a JSON value up to core::data_equal, for use as a hash key
// (merging events by keys groups them by these), private to the transform library.
//
//   std::string key;
//   append_value_key(Json(1), key);   // the same key as for 1.0 and true
#pragma once

#include <string>

#include "core/json.h"

namespace hl::transform::internal {

// Appends the key of `value` to `out`. Equal values (core::data_equal on scalars: 1, 1.0 and
// true alike; text exactly) give equal keys and different values different keys; each key is
// self-delimiting, so keys can be concatenated. A list appends its elements' keys in order.
// Throws core::TypeError for an object, or a list that holds a list or an object (such values
// cannot serve as a group key).
void append_value_key(const core::Json& value, std::string& out);

}  // namespace hl::transform::internal
