// Chunking by key: joins runs of neighbouring events that hold the same value under one data
// key into chunks that list the events they are made of.
//
//   // Browser visits grouped into runs per domain:
//   auto chunks = chunk_events_by_key(web_events, "$domain");
#pragma once

#include <chrono>
#include <string>

#include "core/models.h"

namespace hl::transform {

inline constexpr core::Duration CHUNK_DEFAULT_PULSETIME = std::chrono::seconds{5};

// New chunk events, one per run of events (in the order given, no sorting) with equal values
// (core::data_equal) under `key`. Changes nothing in place.
//
// An event joins the last chunk when its value equals the chunk's and the time between the
// chunk's last joined event and it (from the end of the earlier of the two to the start of the
// later) is less than `pulsetime`; so the result is the same for oldest-first and newest-first
// input. A chunk has no id, the timestamp of its first event, the sum of its events' durations,
// and data {key: the first event's value, "subevents": [the JSON object forms of its events, in
// input order]}. The first event whose data lack `key` ends the walk: it and all events after
// it are ignored. Throws nothing.
[[nodiscard]] core::EventList chunk_events_by_key(
    const core::EventList& events, const std::string& key,
    core::Duration pulsetime = CHUNK_DEFAULT_PULSETIME);

}  // namespace hl::transform
