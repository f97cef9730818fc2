// Ordering, cutting, concatenating and summing event lists. None of these changes an event.
//
//   auto longest = limit_events(sort_by_duration(events), 10);
//   core::Duration total = sum_durations(events);
#pragma once

#include <cstdint>

#include "core/models.h"

namespace hl::transform {

// The same event objects, earliest first (stable: equal timestamps keep their input order).
[[nodiscard]] core::EventList sort_by_timestamp(const core::EventList& events);

// The same event objects, longest first (stable: equal durations keep their input order).
[[nodiscard]] core::EventList sort_by_duration(const core::EventList& events);

// The same event objects: the first `count`; a negative count -n gives all but the last n.
// A count past either end gives the whole list or an empty one.
[[nodiscard]] core::EventList limit_events(const core::EventList& events, std::int64_t count);

// The sum of the durations, added as floating-point seconds from the first event to the last
// and turned back into microseconds (the nearest one). Zero for an empty list. Throws
// core::ValueError when the total is out of range.
[[nodiscard]] core::Duration sum_durations(const core::EventList& events);

// The same event objects: all of `events1`, then all of `events2`.
[[nodiscard]] core::EventList concat(const core::EventList& events1,
                                     const core::EventList& events2);

}  // namespace hl::transform
