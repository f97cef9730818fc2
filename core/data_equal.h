// Data equality, used wherever event or bucket data decide something (heartbeat merge, flooding,
// unions, value filters).
//
//   data_equal(Json{{"a", 1}}, Json{{"a", 1.0}})   // true
//   data_equal(Json{{"a", 1}}, Json{{"a", true}})  // true
//   data_equal(Json{{"a", 1}}, Json{{"a", "1"}})   // false
#pragma once

#include "core/json.h"

namespace hl::core {

// Deep equality of two JSON values: objects equal when they have the same keys with equal values
// in any order; arrays element by element; numbers by value across integer, real and boolean
// (1 == 1.0 == true, 0 == 0.0 == false); text exactly; null equals only null.
// nlohmann's own operator== does not do this (it keeps booleans apart and looks at key order for
// ordered_json).
[[nodiscard]] bool data_equal(const Json& a, const Json& b);

}  // namespace hl::core
