#include "transform/filter_period_intersect.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/log.h"
#include "transform/internal/periods.h"

namespace hl::transform {
namespace {

using internal::event_period;

// Walks two timestamp-sorted lists together and calls `emit(i, j, common_span)` for every
// intersecting pair (list1[i], list2[j]) met on the way. Each step leaves one event behind for
// good: once `i` has moved on, list1[i] is never read again.
template <typename Emit>
void intersecting_eventpairs(const std::vector<const core::Event*>& list1,
                             const std::vector<const core::Event*>& list2, Emit&& emit) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < list1.size() && j < list2.size()) {
    const spanlet::Spanlet p1 = event_period(*list1[i]);
    const spanlet::Spanlet p2 = event_period(*list2[j]);
    if (const auto ip = p1.intersection(p2)) {
      emit(i, j, *ip);
      if (p1.end() <= p2.end()) {
        ++i;
      } else {
        ++j;
      }
    } else if (p1.end() <= p2.start()) {
      ++i;
    } else if (p2.end() <= p1.start()) {
      ++j;
    } else {
      static const core::Logger log = core::get_logger("transform.filter_period_intersect");
      HL_ERROR(log, "Should be unreachable, skipping period");
      ++i;
      ++j;
    }
  }
}

}  // namespace

core::EventList filter_period_intersect(const core::EventList& events,
                                        const core::EventList& filterevents) {
  const auto sorted_events = internal::sorted_by_timestamp(events);
  const auto sorted_filter = internal::sorted_by_timestamp(filterevents);
  core::EventList result;
  intersecting_eventpairs(sorted_events, sorted_filter,
                          [&](std::size_t i, std::size_t, const spanlet::Spanlet& ip) {
                            result.push_back(internal::replace_event_period(*sorted_events[i], ip));
                          });
  return result;
}

core::EventList filter_period_intersect(core::EventList&& events,
                                        const core::EventList& filterevents) {
  core::EventList owned = std::move(events);
  internal::stable_sort_by_timestamp(owned);
  std::vector<const core::Event*> sorted_events;
  sorted_events.reserve(owned.size());
  for (const auto& e : owned) sorted_events.push_back(e.get());
  const auto sorted_filter = internal::sorted_by_timestamp(filterevents);

  core::EventList result;
  result.reserve(owned.size());
  // The first part of an event this list alone holds is the event itself, moved to the result
  // and cut once the walk has left it behind (the walk reads its span until then); further
  // parts are copies.
  std::optional<std::pair<core::Event*, spanlet::Spanlet>> pending;
  const auto cut_pending = [&] {
    if (!pending) return;
    pending->first->set_timestamp(pending->second.start());
    pending->first->set_duration(pending->second.duration());
    pending.reset();
  };
  std::size_t last = owned.size();  // the event of the previous part
  intersecting_eventpairs(
      sorted_events, sorted_filter, [&](std::size_t i, std::size_t, const spanlet::Spanlet& ip) {
        if (i != last && owned[i].use_count() == 1) {
          cut_pending();
          pending.emplace(owned[i].get(), ip);
          result.push_back(std::move(owned[i]));
        } else {
          result.push_back(internal::replace_event_period(*sorted_events[i], ip));
        }
        last = i;
      });
  cut_pending();
  return result;
}

core::EventList period_union(const core::EventList& events1, const core::EventList& events2) {
  core::EventList all;
  all.reserve(events1.size() + events2.size());
  all.insert(all.end(), events1.begin(), events1.end());
  all.insert(all.end(), events2.begin(), events2.end());
  const auto sorted = internal::sorted_by_timestamp(all);

  core::EventList result;
  std::optional<spanlet::Spanlet> run;  // span of the result's last element
  const auto close_run = [&] {
    result.back()->set_timestamp(run->start());
    result.back()->set_duration(run->duration());
  };
  for (const core::Event* e : sorted) {
    const spanlet::Spanlet p = event_period(*e);
    if (run && !p.gap(*run)) {
      run = run->union_with(p);
      continue;
    }
    if (run) close_run();
    // A data-less copy: the caller's event keeps its data.
    result.push_back(
        core::make_event(e->timestamp(), e->duration(), core::Json::object(), e->id()));
    run = p;
  }
  if (run) close_run();
  return result;
}

core::EventList union_events(const core::EventList& events1, const core::EventList& events2) {
  const auto by_time_then_duration = [](const core::EventPtr& a, const core::EventPtr& b) {
    if (a->timestamp() != b->timestamp()) return a->timestamp() < b->timestamp();
    return a->duration() < b->duration();
  };
  core::EventList list1 = events1;
  core::EventList list2 = events2;
  std::stable_sort(list1.begin(), list1.end(), by_time_then_duration);
  std::stable_sort(list2.begin(), list2.end(), by_time_then_duration);

  core::EventList result;
  result.reserve(list1.size() + list2.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < list1.size() && j < list2.size()) {
    const core::EventPtr& e1 = list1[i];
    const core::EventPtr& e2 = list2[j];
    if (*e1 == *e2) {
      result.push_back(e1);
      ++i;
      ++j;
    } else if (e1->timestamp() < e2->timestamp()) {
      result.push_back(e1);
      ++i;
    } else if (e1->timestamp() > e2->timestamp()) {
      result.push_back(e2);
      ++j;
    } else if (e1->duration() < e2->duration()) {
      result.push_back(e1);
      ++i;
    } else {
      result.push_back(e2);
      ++j;
    }
  }
  result.insert(result.end(), list1.begin() + static_cast<std::ptrdiff_t>(i), list1.end());
  result.insert(result.end(), list2.begin() + static_cast<std::ptrdiff_t>(j), list2.end());
  return result;
}

}  // namespace hl::transform
