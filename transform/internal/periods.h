// Helpers shared by the transforms that treat events as time periods (period intersection and
// union, flooding, union without overlap, ordering), private to the transform library: an
// event's span, an event moved onto a new span, and orderings by timestamp.
//
//   spanlet::Spanlet span = event_period(*event);       // [timestamp, timestamp + duration)
#pragma once

#include <vector>

#include "core/models.h"
#include "spanlet/spanlet.h"

namespace hl::transform::internal {

// The span of an event: from its timestamp to its timestamp plus its duration.
[[nodiscard]] inline spanlet::Spanlet event_period(const core::Event& e) {
  return spanlet::Spanlet{e.timestamp(), e.end()};
}

// A deep copy of `e` (id and data included) whose timestamp is set to the span's start
// (normalised) and whose duration is the span's duration.
[[nodiscard]] core::EventPtr replace_event_period(const core::Event& e,
                                                  const spanlet::Spanlet& period);

// The events of `events` as raw pointers, stably sorted by timestamp. The pointers stay valid as
// long as the caller's list holds the events.
[[nodiscard]] std::vector<const core::Event*> sorted_by_timestamp(const core::EventList& events);

// Sorts `events` by timestamp, stably, in place (a strictly newest-first list is reversed).
void stable_sort_by_timestamp(core::EventList& events);

// Replaces every event of `events` that is held anywhere else as well (use count above 1) by a
// copy of it, so that the list's events may be changed in place unseen by anyone else, and sorts
// the list as stable_sort_by_timestamp does: one walk over the events for both.
void own_and_sort_by_timestamp(core::EventList& events);

}  // namespace hl::transform::internal
