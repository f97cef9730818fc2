/*
 * Checks three ways to combine two event lists: cutting one list to the periods of the other,
 * joining the periods of both into spans without data, and uniting both lists while cancelling
 * equal events. Most cases are written as pairs of seconds, turned into events, and compared with
 * the spans of the result. Beyond the spans, the tests pin down ownership: lists passed as const
 * keep their events untouched, while a list moved into the cut may have its own events reused.
 * They also fix which id, which object and which order survive.
 */
#include "transform/filter_period_intersect.h"

#include <gtest/gtest.h>

#include "tests/transform/span_events.h"

namespace hl::transform {
namespace {

using core::EventList;
using core::Json;
using test::span;
using test::Spans;
using test::spans_of;

TEST(FilterPeriodIntersect, CutsEventsToFilterPeriods) {
  struct Case {
    const char* name;
    Spans events;
    Spans filter;
    Spans expected;
  };
  // Touching spans such as [0, 10] and [10, 20] share just a point and give nothing, but a
  // zero-length event or filter event lying in the other's span, its end included, gives a
  // zero-length result. In the unsorted case both lists are put in time order first: [0, 3] meets
  // [2, 4] and gives [2, 3], then [5, 9] meets [6, 20] and gives [6, 9]. In the last case [2, 3]
  // is absent although [2, 12] overlaps [1, 3].
  const Case cases[] = {
      {"two filter events inside one event", {{0, 10}}, {{2, 4}, {6, 8}}, {{2, 4}, {6, 8}}},
      {"one filter event across two events", {{0, 3}, {5, 9}}, {{2, 6}}, {{2, 3}, {5, 6}}},
      {"zero-length filter event at the end", {{0, 10}}, {{10, 10}}, {{10, 10}}},
      {"zero-length event inside the filter", {{4, 4}}, {{0, 10}}, {{4, 4}}},
      {"touching spans", {{0, 10}}, {{10, 20}}, {}},
      {"no events", {}, {{0, 10}}, {}},
      {"no filter events", {{0, 10}}, {}, {}},
      {"unsorted input", {{5, 9}, {0, 3}}, {{6, 20}, {2, 4}}, {{2, 3}, {6, 9}}},
      {"filter covers the event", {{3, 5}}, {{0, 10}}, {{3, 5}}},
      // The walk leaves the filter event [1, 3] behind after the first event, so the second
      // event, which overlaps the first, never meets it.
      {"overlapping events in one list",
       {{0, 10}, {2, 12}},
       {{1, 3}, {11, 12}},
       {{1, 3}, {11, 12}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventList events;
    for (const auto& [a, b] : c.events) events.push_back(span(a, b, {{"app", "x"}}));
    EventList filter;
    // The filter events carry different data from the events, so the data check below proves that
    // results take theirs from `events`.
    for (const auto& [a, b] : c.filter) filter.push_back(span(a, b, {{"status", "not-afk"}}));
    const test::Snapshot events_before(events);
    const test::Snapshot filter_before(filter);

    const EventList result = filter_period_intersect(events, filter);
    EXPECT_EQ(spans_of(result), c.expected);
    for (const auto& e : result) {
      EXPECT_EQ(e->data(), Json({{"app", "x"}}));
      // Holds even when the filter covers the whole event and nothing needs cutting: the result is
      // still a new object.
      for (const auto& original : events) EXPECT_NE(e.get(), original.get());
    }
    EXPECT_TRUE(events_before.unchanged());
    EXPECT_TRUE(filter_before.unchanged());

    // Runs the same case with the list handed over as an rvalue. The spans must not depend on how
    // the list was passed, and the filter list stays the caller's in both runs.
    const EventList given = test::given_up(
        events, [&](EventList&& list) { return filter_period_intersect(std::move(list), filter); });
    EXPECT_EQ(spans_of(given), c.expected);
    EXPECT_TRUE(filter_before.unchanged());
  }
}

// A list the caller gives up: the first part of each of its own events is that event, cut; a
// second part is a copy, cut from the event's span before the first cut; an event that another
// list holds as well is only copied.
TEST(FilterPeriodIntersect, ListGivenUpIsCutInPlace) {
  EventList events = {span(20, 30, {{"app", "b"}}, 2), span(0, 10, {{"app", "a"}}, 1),
                      span(40, 50, {{"app", "c"}}, 3)};
  // Gives the third event a second holder, which is what forbids cutting it in place.
  const EventList elsewhere = {events[2]};
  const test::Snapshot before(elsewhere);
  // Plain pointers, taken before the move. A shared pointer kept here would make the test itself
  // another holder, and the events would then be copied instead of cut.
  const core::Event* a = events[1].get();
  const core::Event* b = events[0].get();
  const EventList filter = {span(2, 4), span(6, 25), span(28, 45)};

  const EventList result = filter_period_intersect(std::move(events), filter);
  // Event a, [0, 10], meets [2, 4] and [6, 25] and gives [2, 4] and [6, 10]. Event b, [20, 30],
  // gives [20, 25] and [28, 30], and the shared event [40, 50] gives [40, 45].
  EXPECT_EQ(spans_of(result), (Spans{{2, 4}, {6, 10}, {20, 25}, {28, 30}, {40, 45}}));
  ASSERT_EQ(result.size(), 5u);
  EXPECT_EQ(result[0].get(), a);
  // The second part needs a's original end of 10. Taken from a after its cut to [2, 4], it would
  // have no overlap with [6, 25] left.
  EXPECT_NE(result[1].get(), a);
  EXPECT_EQ(result[1]->id(), 1);
  EXPECT_EQ(result[2].get(), b);
  EXPECT_NE(result[3].get(), b);
  EXPECT_EQ(result[3]->data(), Json({{"app", "b"}}));
  EXPECT_NE(result[4].get(), elsewhere[0].get());
  EXPECT_TRUE(before.unchanged());
}

TEST(FilterPeriodIntersect, CopiesKeepIdAndOwnTheirData) {
  EventList events = {span(0, 10, {{"app", "x"}, {"nested", {{"k", 1}}}}, 42)};
  const EventList filter = {span(2, 4), span(6, 8)};
  const EventList result = filter_period_intersect(events, filter);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0]->id(), 42);
  EXPECT_EQ(result[1]->id(), 42);
  // Writes deep inside one part. Neither the source event nor the sibling part cut from it may see
  // the change, which a data object shared without copying on write would let through.
  result[0]->mutable_data()["nested"]["k"] = 2;
  EXPECT_EQ(events[0]->data()["nested"]["k"], 1);
  EXPECT_EQ(result[1]->data()["nested"]["k"], 1);
}

TEST(PeriodUnion, JoinsTouchingAndOverlappingPeriods) {
  struct Case {
    const char* name;
    Spans events1;
    Spans events2;
    Spans expected;
  };
  // The chain case in time order is [0, 2], [1, 5], [4, 6], [8, 9]: the run grows to 5, then to 6,
  // and the gap before 8 ends it. In the contained case the run must keep its end at 10 when [2,
  // 3] joins, so the end is the larger of the two and not simply the latest.
  const Case cases[] = {
      {"touching", {{0, 5}}, {{5, 8}}, {{0, 8}}},
      {"apart", {{0, 5}}, {{6, 8}}, {{0, 5}, {6, 8}}},
      {"both empty", {}, {}, {}},
      {"one empty", {{3, 4}, {0, 1}}, {}, {{0, 1}, {3, 4}}},
      {"contained", {{0, 10}}, {{2, 3}}, {{0, 10}}},
      {"chain across the lists", {{0, 2}, {4, 6}}, {{1, 5}, {8, 9}}, {{0, 6}, {8, 9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventList events1;
    for (const auto& [a, b] : c.events1) events1.push_back(span(a, b, {{"a", 1}}));
    EventList events2;
    for (const auto& [a, b] : c.events2) events2.push_back(span(a, b, {{"b", 2}}));
    const test::Snapshot before1(events1);
    const test::Snapshot before2(events2);

    const EventList result = period_union(events1, events2);
    EXPECT_EQ(spans_of(result), c.expected);
    for (const auto& e : result) {
      // The inputs hold data under "a" and "b", and neither reaches the joined periods.
      EXPECT_EQ(e->data(), Json::object());
      for (const auto& original : events1) EXPECT_NE(e.get(), original.get());
      for (const auto& original : events2) EXPECT_NE(e.get(), original.get());
    }
    // Another holder of the same events (a query variable) keeps their data.
    EXPECT_TRUE(before1.unchanged());
    EXPECT_TRUE(before2.unchanged());
  }
}

TEST(PeriodUnion, RunKeepsTheIdOfItsFirstEvent) {
  // First means earliest in time, not first in the list: [0, 5] with id 1 stands second here, yet
  // it starts the run [0, 6] and gives it its id.
  const EventList events1 = {span(4, 6, {}, 2), span(0, 5, {}, 1)};
  const EventList events2 = {span(10, 11, {}, 3)};
  const EventList result = period_union(events1, events2);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0]->id(), 1);
  EXPECT_EQ(result[1]->id(), 3);
}

TEST(UnionEvents, DropsEventsThatOccurInBoth) {
  const auto a = span(0, 1, {{"k", "a"}}, 1);
  const auto b = span(2, 3, {{"k", "b"}}, 2);
  // Same time, duration and data as b but another id, so dropping it shows that ids play no part
  // in the comparison.
  const auto b_again = span(2, 3, {{"k", "b"}}, 99);
  const auto c = span(4, 5, {{"k", "c"}}, 3);
  const EventList events1 = {b, a};
  const EventList events2 = {c, b_again};
  const test::Snapshot before1(events1);
  const test::Snapshot before2(events2);

  const EventList result = union_events(events1, events2);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[0].get(), a.get());
  EXPECT_EQ(result[1].get(), b.get()) << "the events1 object is kept";
  EXPECT_EQ(result[2].get(), c.get());
  EXPECT_TRUE(before1.unchanged());
  EXPECT_TRUE(before2.unchanged());
}

TEST(UnionEvents, OrdersByTimestampThenDuration) {
  // Both events start at 0, so the 3-second one comes before the 5-second one although it is in
  // the second list.
  const auto long1 = span(0, 5, {{"k", 1}});
  const auto short2 = span(0, 3, {{"k", 2}});
  EventList result = union_events({long1}, {short2});
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].get(), short2.get());
  EXPECT_EQ(result[1].get(), long1.get());

  // Equal timestamps and durations, different data: the events2 event comes first.
  const auto x = span(0, 5, {{"k", "x"}});
  const auto y = span(0, 5, {{"k", "y"}});
  result = union_events({x}, {y});
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].get(), y.get());
  EXPECT_EQ(result[1].get(), x.get());
}

TEST(UnionEvents, EachEventCancelsAtMostOneEqualEvent) {
  // The values 1, 1.0 and true are equal, so the three events are equal too. One pair cancels, and
  // 2 + 1 - 1 leaves two events in either argument order. If one event cancelled all its equals,
  // the second call could leave just one.
  const EventList events1 = {span(0, 1, {{"k", 1}}), span(0, 1, {{"k", 1.0}})};
  const EventList events2 = {span(0, 1, {{"k", true}})};
  EXPECT_EQ(union_events(events1, events2).size(), 2u);
  EXPECT_EQ(union_events(events2, events1).size(), 2u);
}

}  // namespace
}  // namespace hl::transform
