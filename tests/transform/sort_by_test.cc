/*
 * Checks the helpers that order, cut, add up and join event lists. Timestamps sort upwards and
 * durations downwards, both keeping input order among equals. Events carry a letter under "n", so
 * an expected order reads as a list of letters, and address comparisons show that results share
 * the caller's event objects instead of copying them.
 */
#include "transform/sort_by.h"

#include <gtest/gtest.h>

#include "tests/transform/span_events.h"

namespace hl::transform {
namespace {

using core::EventList;
using test::span;

// Needs a string under "n" in each event; get<std::string>() throws on another type.
std::vector<std::string> names(const EventList& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e->data()["n"].get<std::string>());
  return out;
}

TEST(SortBy, StableOrders) {
  // A and C both start at 5, so A stays ahead of C. The durations are 5, 10, 1 and 5: B leads, A
  // and D tie in input order, C is last.
  const EventList events = {span(5, 10, {{"n", "A"}}), span(0, 10, {{"n", "B"}}),
                            span(5, 6, {{"n", "C"}}), span(1, 6, {{"n", "D"}})};
  const test::Snapshot before(events);
  EXPECT_EQ(names(sort_by_timestamp(events)), (std::vector<std::string>{"B", "D", "A", "C"}));
  EXPECT_EQ(names(sort_by_duration(events)), (std::vector<std::string>{"B", "A", "D", "C"}));
  EXPECT_TRUE(before.unchanged());
  EXPECT_EQ(sort_by_timestamp(events)[0].get(), events[1].get());

  // A newest-first list, as storage reads return it.
  const EventList newest_first = {span(3, 4, {{"n", "c"}}), span(2, 3, {{"n", "b"}}),
                                  span(1, 2, {{"n", "a"}})};
  EXPECT_EQ(names(sort_by_timestamp(newest_first)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(SortBy, DurationTiesKeepInputOrder) {
  const EventList events = {span(0, 5, {{"n", "A"}}), span(0, 10, {{"n", "B"}}),
                            span(0, 5, {{"n", "C"}})};
  EXPECT_EQ(names(sort_by_duration(events)), (std::vector<std::string>{"B", "A", "C"}));
}

TEST(LimitEvents, CountsFromEitherEnd) {
  EventList events;
  for (const char* n : {"a", "b", "c", "d", "e"}) {
    events.push_back(span(0, 1, {{"n", n}}));
  }
  struct Case {
    std::int64_t count;
    std::vector<std::string> expected;
  };
  // A negative count drops events from the end: -2 of five keeps the first three, while -5 and -7
  // leave nothing. A count beyond the size keeps the whole list.
  const Case cases[] = {
      {2, {"a", "b"}}, {-2, {"a", "b", "c"}},           {-7, {}},
      {0, {}},         {10, {"a", "b", "c", "d", "e"}}, {-5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const EventList limited = limit_events(events, c.count);
    EXPECT_EQ(names(limited), c.expected);
    if (!limited.empty()) {
      EXPECT_EQ(limited[0].get(), events[0].get());
    }
  }
}

TEST(SumDurations, AddsSeconds) {
  EXPECT_EQ(sum_durations({span(0, 1.5), span(0, 2.25)}), testing::secs(3.75));
  EXPECT_EQ(sum_durations({}), core::Duration{0});
  // Negative durations count too, and a duration tick is a microsecond: -1000000 + 1 = -999999.
  EXPECT_EQ(sum_durations({span(0, -1), span(0, 0.000001)}), core::Duration{-999999});
}

TEST(Concat, KeepsBothListsInOrder) {
  const EventList a = {span(5, 6, {{"n", "a"}})};
  // The second event equals the one in the other list and must survive: joining neither sorts nor
  // removes duplicates.
  const EventList b = {span(0, 1, {{"n", "b"}}), span(5, 6, {{"n", "a"}})};
  const EventList joined = concat(a, b);
  EXPECT_EQ(names(joined), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(joined[0].get(), a[0].get());
  EXPECT_EQ(joined[2].get(), b[1].get());
  EXPECT_TRUE(concat({}, {}).empty());
}

}  // namespace
}  // namespace hl::transform
