// Hand-written baselines for the transform benchmarks: the same work as the library and the
// query engine, done in plain loops over the same in-memory events, with no generic values, no
// registry and no per-transform copies beyond what the result needs.
#pragma once

#include <string>

#include "core/json.h"
#include "core/models.h"
#include "datastore/datastore.h"

namespace hl::bench {

// Sets "$category" on each event (in place) from `classes` ([[names...], rule] entries), as
// categorize does: the deepest matching category, a later one on a tie, else ["Uncategorized"].
// Compiles the rules itself (PCRE2, JIT). Every rule is searched, as categorize does; with
// `skip_shallow`, a rule whose category is shallower than the best match so far is not searched
// (same categories, but the failures such a search could raise are lost).
void baseline_categorize(const core::EventList& events, const core::Json& classes,
                         bool skip_shallow = false);

// New events: the parts of `events` inside the periods of `filter` (both any order).
[[nodiscard]] core::EventList baseline_intersect(const core::EventList& events,
                                                 const core::EventList& filter);

// New events: `events` flooded with a pulse time of 5 s.
[[nodiscard]] core::EventList baseline_flood(const core::EventList& events);

// The daily summary: the window bucket's events between `start` and `end` cut to the afk
// bucket's not-afk periods, merged by app and title, categorised with `classes`, sorted by
// duration (longest first), as the query endpoint's answer. The pieces cut from the window events
// go straight into their groups, without events of their own.
[[nodiscard]] core::Json baseline_daily_summary(datastore::Datastore& datastore,
                                                const std::string& window_bucket,
                                                const std::string& afk_bucket,
                                                core::Timestamp start, core::Timestamp end,
                                                const core::Json& classes);

}  // namespace hl::bench
