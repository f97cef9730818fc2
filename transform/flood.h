// Flooding: fills short empty stretches between neighbouring events, merges neighbours with
// equal data and trims very small overlaps.
//
//   auto filled = flood(afk_events);             // pulse time 5 s
//   auto wider = flood(afk_events, 10s);
#pragma once

#include <chrono>

#include "core/models.h"

namespace hl::transform {

inline constexpr core::Duration FLOOD_DEFAULT_PULSETIME = std::chrono::seconds{5};
// Overlaps between events with different data up to this size are trimmed.
inline constexpr core::Duration FLOOD_NEGATIVE_GAP_TRIM = std::chrono::milliseconds{100};

// New events: deep copies of `events`, sorted by timestamp (stable), with every gap of at most
// `pulsetime` between neighbours filled by extending one of them (the longer one; the earlier on
// a tie), neighbours with equal data (core::data_equal) joined, overlaps of less than 0.1 s
// between different data trimmed, and events left without positive duration removed. Changes
// nothing in place.
//
// Logs at most one warning per call for overlaps that could be merged and at most one for
// overlaps that could not. Throws nothing. Thread-safe when no other thread changes the events.
[[nodiscard]] core::EventList flood(const core::EventList& events,
                                    core::Duration pulsetime = FLOOD_DEFAULT_PULSETIME);

// The same result from a list the caller gives up: an event that this list alone holds (use
// count 1) is changed in place and may be part of the result instead of a copy of it; an event
// held anywhere else too is copied first, so no other holder sees a change. For a list nothing
// else can reach any more (a storage read passed straight on), this saves a copy per event.
[[nodiscard]] core::EventList flood(core::EventList&& events,
                                    core::Duration pulsetime = FLOOD_DEFAULT_PULSETIME);

}  // namespace hl::transform
