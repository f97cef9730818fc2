// Running queries: a query text for one period (query), and a list of statement texts for
// several periods with the results as JSON (query2, the server's query operation).
//
//   core::Json results = query2("daily", {"events = query_bucket(\"b\");", "RETURN = events;"},
//                               {"2024-01-01T00:00:00+00:00/2024-01-02T00:00:00+00:00"}, ds);
//
// Each period runs in a fresh namespace holding True, true, False, false, NAME, STARTTIME and
// ENDTIME. The text is split at every ";" (inside string literals too); each statement is
// trimmed, skipped when blank, parsed right before it is evaluated and stored under its target's
// name. The result of a period is the value of RETURN after the last statement.
//
// Thread-safety: any number of queries may run at once on different threads; they share only
// the datastore (which serialises itself) and the registry (only read).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/time.h"
#include "datastore/datastore.h"
#include "query/functions.h"
#include "query/registry.h"
#include "query/tokens.h"
#include "query/value.h"

namespace hl::query {

// A result of query2 is refused when writing it would take more JSON values than this (lists
// that hold the same list many times over can stand for far more values than they hold).
inline constexpr std::size_t MAX_RESULT_VALUES = 10'000'000;

// A new namespace holding True, true (true) and False, false (false).
[[nodiscard]] Namespace create_namespace();

// Evaluates `value` and stores the result in `ns` under the target's name.
void interpret(const QVariable& target, const QToken& value, Namespace& ns,
               datastore::Datastore& datastore, const Registry& registry);

// The value of RETURN. Throws QueryParseException "Query doesn't assign the RETURN variable,
// nothing to respond" when there is none.
[[nodiscard]] Value get_return(const Namespace& ns);

// Runs `query_text` for the period from `start` to `end` and returns the value of RETURN.
// STARTTIME and ENDTIME are the bounds' ISO texts with the offsets given (+00:00 for a bound
// without one). Throws the query errors (QueryException) and whatever a function throws that is
// not a type error. Events in the result are shared with nothing outside the query.
[[nodiscard]] Value query(const std::string& name, std::string_view query_text,
                          const core::DateTime& start, const core::DateTime& end,
                          datastore::Datastore& datastore,
                          const Registry& registry = default_registry());

// Runs the statements, joined with nothing between them, once for each period ("start/end",
// ISO 8601, further "/" parts ignored), one after the other, and returns the JSON array of the
// results in period order (values as to_json writes them). Throws core::ValueError for a period
// without "/" or with a bound that is not ISO 8601 (unexpected errors, not query errors),
// QueryInterpretException when a result is larger than MAX_RESULT_VALUES, and whatever query()
// throws; an error in any period fails the whole call.
[[nodiscard]] core::Json query2(const std::string& name, const std::vector<std::string>& query,
                                const std::vector<std::string>& timeperiods,
                                datastore::Datastore& datastore,
                                const Registry& registry = default_registry());

}  // namespace hl::query
