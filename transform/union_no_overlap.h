// Union without overlap: merges two event lists into one in which no two events overlap, the
// first list taking precedence.
//
//   // Window events where known, the gaps filled with the browser's events:
//   auto merged = union_no_overlap(window_events, web_events);
#pragma once

#include <utility>

#include "core/models.h"

namespace hl::transform {

// New events: the events of `events1` whole, and the parts of the events of `events2` that lie
// outside them, in one list. Changes nothing in place (cut pieces are deep copies that keep the
// id and data of the event they were cut from).
//
// Walks both lists in the order given, without sorting; the result is free of overlaps when
// each list is in ascending timestamp order and free of overlaps within itself. On equal
// timestamps the `events1` event goes first. A zero-length `events1` event at the start of an
// `events2` event leaves that event whole. Throws nothing.
[[nodiscard]] core::EventList union_no_overlap(const core::EventList& events1,
                                               const core::EventList& events2);

// Splits `e` at `t` when e.timestamp < t < e.end: returns two deep copies, the head up to t and
// the tail from t (timestamp normalised, duration measured from t itself). Otherwise returns `e`
// itself and nullptr. Changes nothing in place.
[[nodiscard]] std::pair<core::EventPtr, core::EventPtr> split_event(const core::EventPtr& e,
                                                                    core::Timestamp t);

}  // namespace hl::transform
