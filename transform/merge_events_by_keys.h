// Merging by key: one event per distinct combination of values under the given data keys, with
// the durations of its events summed.
//
//   // Time per application and window title:
//   auto per_title = merge_events_by_keys(events, {"app", "title"});
#pragma once

#include <string>
#include <vector>

#include "core/models.h"

namespace hl::transform {

// New events (or, with empty `keys`, the caller's list itself): one per group of events that
// hold the same values under `keys`, in the order the groups first occur. Changes nothing in
// place.
//
// The composite key of an event is the sequence of its values under the listed keys that its
// data hold (a missing key adds nothing, so events holding the same values under different
// subsets of the keys share a group). Values compare by core::data_equal (1, 1.0 and true are
// one value); a list value takes part as a whole, element by element. A merged event has no id,
// the timestamp of its group's first event, the summed duration, and data holding the listed
// keys that the first event holds, in the order of `keys`, with that event's values (copied).
//
// `keys` is a JSON array: text elements name keys; other scalars name no key. Throws
// core::TypeError when an element of `keys` is a list or an object, or a value under a key is an
// object or a list holding a list or an object, as soon as there is an event to look at.
[[nodiscard]] core::EventList merge_events_by_keys(const core::EventList& events,
                                                   const core::Json& keys);
[[nodiscard]] core::EventList merge_events_by_keys(const core::EventList& events,
                                                   const std::vector<std::string>& keys);

}  // namespace hl::transform
