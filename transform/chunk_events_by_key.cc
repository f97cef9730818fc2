/*
 * Folds runs of neighbouring events that have equal data under one key into chunks, each listing
 * its source events under "subevents". A different value or a gap of at least `pulsetime` starts a
 * new chunk.
 */
#include "transform/chunk_events_by_key.h"

#include "core/data_equal.h"

namespace hl::transform {
namespace {

// The time from the end of the earlier event to the start of the later one (negative when they
// overlap).
core::Duration distance(const core::Event& a, const core::Event& b) {
  return a.timestamp() <= b.timestamp() ? b.timestamp() - a.end() : a.timestamp() - b.end();
}

}  // namespace

core::EventList chunk_events_by_key(const core::EventList& events, const std::string& key,
                                    core::Duration pulsetime) {
  core::EventList chunks;
  const core::Event* last_joined = nullptr;
  for (const auto& event : events) {
    const core::Json& data = event->data();
    if (!data.is_object()) break;
    const auto value = data.find(key);
    if (value == data.end()) break;

    if (!chunks.empty()) {
      core::Event& chunk = *chunks.back();
      // The gap is measured from the last event joined, as a chunk's duration leaves gaps out:
      // events at 0-10 and 12-15 give 13, so the chunk's own end would be 13, not 15.
      if (core::data_equal(chunk.data().find(key).value(), *value) &&
          distance(*last_joined, *event) < pulsetime) {
        chunk.set_duration(chunk.duration() + event->duration());
        chunk.mutable_data()["subevents"].push_back(event->to_json_dict());
        last_joined = event.get();
        continue;
      }
    }
    core::Json chunk_data = core::Json::object();
    chunk_data[key] = *value;
    chunk_data["subevents"] = core::Json::array({event->to_json_dict()});
    // A chunk takes its timestamp from its first event.
    chunks.push_back(
        core::make_event(event->timestamp(), event->duration(), std::move(chunk_data)));
    last_joined = event.get();
  }
  return chunks;
}

}  // namespace hl::transform
