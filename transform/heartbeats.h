// Heartbeat merging: extends a bucket's last event with a heartbeat that carries equal data and
// arrives within the pulse window.
#pragma once

#include "core/models.h"

namespace hl::transform {

// Merges `heartbeat` into `last_event` when their data are equal (core::data_equal) and
// last.start <= heartbeat.start <= last.end + pulsetime. Returns `last_event` itself, changed in
// place (only its duration, which never shrinks), or nullptr when no merge happens; then neither
// argument is changed. A last event with a negative duration is never extended (a warning is
// logged). `heartbeat` is never changed. Holds no lock.
[[nodiscard]] core::EventPtr heartbeat_merge(const core::EventPtr& last_event,
                                             const core::Event& heartbeat,
                                             core::Duration pulsetime);

// Applies heartbeat_merge along `events` in the given order. Returns a new list whose first
// element is the caller's first event, moved out of `events` (which becomes one shorter); merges
// change the result's last element in place; events that start a new element are shared with
// the caller's list.
[[nodiscard]] core::EventList heartbeat_reduce(core::EventList& events, core::Duration pulsetime);

}  // namespace hl::transform
