#include "transform/internal/periods.h"

#include <algorithm>

namespace hl::transform::internal {

core::EventPtr replace_event_period(const core::Event& e, const spanlet::Spanlet& period) {
  auto copy = core::copy_event(e);
  copy->set_timestamp(period.start());
  copy->set_duration(period.duration());
  return copy;
}

void own_events(core::EventList& events) {
  for (auto& e : events) {
    if (e.use_count() != 1) e = core::copy_event(*e);
  }
}

namespace {

const core::Event& deref(const core::Event* e) { return *e; }
const core::Event& deref(const core::EventPtr& e) { return *e; }

// Stable sort by timestamp. Storage reads come newest first: reversing a strictly newest-first
// list is a stable sort of it, in linear time.
template <typename List>
void stable_sort_list(List& list) {
  const auto earlier = [](const auto& a, const auto& b) {
    return deref(a).timestamp() < deref(b).timestamp();
  };
  if (std::is_sorted(list.begin(), list.end(), earlier)) return;
  const bool strictly_newest_first =
      std::adjacent_find(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return deref(a).timestamp() <= deref(b).timestamp();
      }) == list.end();
  if (strictly_newest_first) {
    std::reverse(list.begin(), list.end());
  } else {
    std::stable_sort(list.begin(), list.end(), earlier);
  }
}

}  // namespace

std::vector<const core::Event*> sorted_by_timestamp(const core::EventList& events) {
  std::vector<const core::Event*> sorted;
  sorted.reserve(events.size());
  for (const auto& e : events) sorted.push_back(e.get());
  stable_sort_list(sorted);
  return sorted;
}

void stable_sort_by_timestamp(core::EventList& events) { stable_sort_list(events); }

}  // namespace hl::transform::internal
