#include "transform/sort_by.h"

#include <algorithm>

#include "transform/internal/periods.h"

namespace hl::transform {

core::EventList sort_by_timestamp(const core::EventList& events) {
  core::EventList sorted = events;
  internal::stable_sort_by_timestamp(sorted);
  return sorted;
}

core::EventList sort_by_duration(const core::EventList& events) {
  core::EventList sorted = events;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a->duration() > b->duration(); });
  return sorted;
}

core::EventList limit_events(const core::EventList& events, std::int64_t count) {
  const auto size = static_cast<std::int64_t>(events.size());
  const std::int64_t end =
      count >= 0 ? std::min(count, size) : std::max<std::int64_t>(size + count, 0);
  return core::EventList(events.begin(), events.begin() + end);
}

core::Duration sum_durations(const core::EventList& events) {
  double seconds = 0.0;
  for (const auto& event : events) seconds += core::duration_to_seconds(event->duration());
  return core::seconds_to_duration(seconds);
}

core::EventList concat(const core::EventList& events1, const core::EventList& events2) {
  core::EventList joined;
  joined.reserve(events1.size() + events2.size());
  joined.insert(joined.end(), events1.begin(), events1.end());
  joined.insert(joined.end(), events2.begin(), events2.end());
  return joined;
}

}  // namespace hl::transform
