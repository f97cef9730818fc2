// The query functions that wrap the event transforms. Each passes the query's arguments on to
// one transform, adds the fixed arguments a query cannot give (a pulse time of 5 seconds for
// flood and chunk_events_by_key, exclusion for exclude_keyvals), and returns the transform's
// result unchanged:
//
//   filter_keyvals(events, key, vals)        exclude_keyvals(events, key, vals)
//   filter_keyvals_regex(events, key, regex) filter_period_intersect(events, filterevents)
//   period_union(events1, events2)           limit_events(events, count)
//   merge_events_by_keys(events, keys)       chunk_events_by_key(events, key)
//   sort_by_timestamp(events)                sort_by_duration(events)
//   sum_durations(events)                    concat(events1, events2)
//   union_no_overlap(events1, events2)       flood(events)
//   split_url_events(events)                 simplify_window_titles(events, key)
//   categorize(events, classes)              tag(events, classes)
//
// `classes` is a list of [category, rule definition] (categorize) or [tag, rule definition]
// (tag) pairs, e.g. categorize(events, [[["Work"], {"regex": "editor"}]]); every rule is built
// before any event is changed.
//
// Failures: a core::TypeError (reported as "Tried to call function {} with invalid amount of
// arguments") for a wrong number of arguments, a value of a kind the transform cannot work on,
// or a class entry that is a number or a boolean; anything else (an element of an event list
// that is not an event, a pattern that does not compile, a malformed class entry, a missing key
// in simplify_window_titles) is an unexpected error.
#pragma once

#include "query/registry.h"

namespace hl::query {

// Registers the eighteen functions above, in the order listed (row by row).
void register_transform_functions(Registry& registry);

}  // namespace hl::query
