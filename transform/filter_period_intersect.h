// Event lists as sets of time periods: cut events to the periods of other events, unite the
// periods of two lists, and merge two lists while dropping events that occur in both.
//
//   // Window events cut to the time the user was at the keyboard:
//   auto active = filter_period_intersect(window_events, not_afk_events);
#pragma once

#include "core/models.h"

namespace hl::transform {

// New events: the parts of `events` that lie inside some event of `filterevents`. Changes
// nothing in place (neither list is reordered, no event is changed).
//
// Both lists are sorted by timestamp (stable) and walked together; each intersecting pair
// gives a deep copy of the `events` event (same id and data) cut to the common span, in walk
// order. Zero-length intersections count; spans that only touch do not. An event that overlaps
// an earlier event of its own list is compared only with the filter events still ahead of the
// walk. Throws nothing. Thread-safe when no other thread changes the events.
[[nodiscard]] core::EventList filter_period_intersect(const core::EventList& events,
                                                      const core::EventList& filterevents);

// The same result from a list the caller gives up: the first part of an event that this list
// alone holds (use count 1) is that event itself, cut to its span, instead of a copy; an event
// held anywhere else too is only copied. The list's order is not kept.
[[nodiscard]] core::EventList filter_period_intersect(core::EventList&& events,
                                                      const core::EventList& filterevents);

// New events without data: the periods covered by either list, sorted by timestamp (stable),
// with touching or overlapping periods joined. Changes nothing in place.
//
// Each result event carries the id of the first event of its run, the run's span and an empty
// data object; the caller's events keep their data. Throws nothing.
[[nodiscard]] core::EventList period_union(const core::EventList& events1,
                                           const core::EventList& events2);

// The caller's event objects: both lists merged in order of (timestamp, duration), each event
// of one list cancelling at most one equal event (core::Event::operator==, ids ignored) of the
// other. Changes nothing in place.
//
// Of two equal events the one from `events1` is kept; of two with equal timestamps and
// durations but different data, the one from `events2` comes first. Duplicates within one list
// stay. Throws nothing.
[[nodiscard]] core::EventList union_events(const core::EventList& events1,
                                           const core::EventList& events2);

}  // namespace hl::transform
