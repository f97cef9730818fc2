#include "transform/union_no_overlap.h"

#include "transform/internal/periods.h"

namespace hl::transform {

std::pair<core::EventPtr, core::EventPtr> split_event(const core::EventPtr& e, core::Timestamp t) {
  const core::Timestamp end = e->end();
  if (!(e->timestamp() < t && t < end)) return {e, nullptr};
  auto head = core::copy_event(*e);
  head->set_duration(t - e->timestamp());
  auto tail = core::copy_event(*e);
  tail->set_timestamp(t);
  tail->set_duration(end - t);
  return {head, tail};
}

core::EventList union_no_overlap(const core::EventList& events1, const core::EventList& events2) {
  const core::EventList list1 = core::deep_copy(events1);
  const core::EventList list2 = core::deep_copy(events2);
  core::EventList result;
  result.reserve(list1.size() + list2.size());

  // The second list's current event may be a piece cut from its event, so it is held apart
  // from the index of the next event still to come.
  std::size_t i = 0;
  std::size_t next2 = 0;
  core::EventPtr current2 = next2 < list2.size() ? list2[next2++] : nullptr;
  const auto advance2 = [&] { current2 = next2 < list2.size() ? list2[next2++] : nullptr; };

  while (i < list1.size() && current2) {
    const core::EventPtr& e1 = list1[i];
    const core::EventPtr e2 = current2;
    const bool intersects = internal::event_period(*e1).intersects(internal::event_period(*e2));
    if (intersects && e1->timestamp() <= e2->timestamp()) {
      result.push_back(e1);
      ++i;
      const core::Timestamp e1_end = e1->end();
      if (e1_end >= e2->end()) {
        advance2();  // e2 lies within e1
      } else if (auto [head, tail] = split_event(e2, e1_end); tail) {
        current2 = tail;
      }
      // Otherwise e1 is a zero-length event at e2's start: e2 stays whole.
    } else if (intersects) {
      auto [head, tail] = split_event(e2, e1->timestamp());
      result.push_back(head);
      if (tail) {
        current2 = tail;  // the tail comes before the next event of the second list
      } else {
        advance2();
      }
    } else if (e1->timestamp() <= e2->timestamp()) {
      result.push_back(e1);
      ++i;
    } else {
      result.push_back(e2);
      advance2();
    }
  }
  result.insert(result.end(), list1.begin() + static_cast<std::ptrdiff_t>(i), list1.end());
  if (current2) result.push_back(current2);
  result.insert(result.end(), list2.begin() + static_cast<std::ptrdiff_t>(next2), list2.end());
  return result;
}

}  // namespace hl::transform
