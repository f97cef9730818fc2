#include "transform/internal/periods.h"

#include <algorithm>

namespace hl::transform::internal {

core::EventPtr replace_event_period(const core::Event& e, const spanlet::Spanlet& period) {
  auto copy = core::copy_event(e);
  copy->set_timestamp(period.start());
  copy->set_duration(period.duration());
  return copy;
}

namespace {

const core::Event& deref(const core::Event* e) { return *e; }
const core::Event& deref(const core::EventPtr& e) { return *e; }

// The order a list is in: sorted (oldest first, ties in any order), strictly newest first, or
// neither. `visit(i)` is called for each element first, so that one walk may do more.
struct Order {
  bool sorted = true;
  bool strictly_newest_first = true;
};

template <typename List, typename Visit>
Order order_of(List& list, Visit&& visit) {
  Order order;
  for (std::size_t i = 0; i < list.size(); ++i) {
    visit(i);
    if (i == 0) continue;
    const core::Timestamp before = deref(list[i - 1]).timestamp();
    const core::Timestamp t = deref(list[i]).timestamp();
    if (t < before) order.sorted = false;
    if (t >= before) order.strictly_newest_first = false;
  }
  return order;
}

// Stable sort by timestamp of a list in `order`. Storage reads come newest first: reversing a
// strictly newest-first list is a stable sort of it, in linear time.
template <typename List>
void sort_in_order(List& list, Order order) {
  if (order.sorted) return;
  if (order.strictly_newest_first) {
    std::reverse(list.begin(), list.end());
    return;
  }
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return deref(a).timestamp() < deref(b).timestamp();
  });
}

template <typename List>
void stable_sort_list(List& list) {
  sort_in_order(list, order_of(list, [](std::size_t) {}));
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

void own_and_sort_by_timestamp(core::EventList& events) {
  const Order order = order_of(events, [&](std::size_t i) {
    if (events[i].use_count() != 1) events[i] = core::copy_event(*events[i]);
  });
  sort_in_order(events, order);
}

}  // namespace hl::transform::internal
