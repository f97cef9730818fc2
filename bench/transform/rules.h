// Fifty categorisation rules of the kinds users write, fitted to the activity that the data
// generator (bench/gen) draws: rules on the app, on the title or on every value, some ignoring
// case, some that rarely or never match.
#pragma once

#include "core/json.h"

namespace hl::bench {

// [[category names...], rule definition] entries, as a query writes them.
[[nodiscard]] core::Json fifty_rules();

// A query text literal for a JSON value: texts in double quotes with only their quotes escaped
// (the query language keeps every other backslash as it stands), true/false as the names the
// query namespace holds for them.
[[nodiscard]] std::string query_literal(const core::Json& value);

}  // namespace hl::bench
