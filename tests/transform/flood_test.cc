/*
 * Checks flood, which closes short gaps between neighbouring events, settles slight overlaps and
 * joins neighbours with equal data. A table of spans covers the rules and their limits, running
 * each case both on a list the caller keeps and on one it gives up. Further tests follow object
 * identity when a list is given up, count the warnings logged for larger overlaps, and check
 * number comparison and ids.
 */
#include "transform/flood.h"

#include <gtest/gtest.h>

#include "tests/transform/span_events.h"

namespace hl::transform {
namespace {

using core::EventList;
using core::Json;
using test::span;
using test::Spans;
using test::spans_of;

const char* const MERGED_WARNING = "Gap was of negative duration but could be safely merged";
const char* const UNMERGED_WARNING = "Gap was of negative duration and could NOT be safely merged";

TEST(Flood, FillsGapsAndMergesNeighbours) {
  struct Case {
    const char* name;
    Spans input;
    bool same_data;
    double pulsetime;
    Spans expected;
  };
  // The longer neighbour takes the change: [0, 10] grows to 12 to meet [12, 15], but [3, 10] grows
  // back to 2 to meet [0, 2]. The same holds for a small overlap, where the longer event gives up
  // the shared part. On equal durations the earlier one changes. A gap equal to the pulse time is
  // still filled, while an overlap of exactly 0.1 s is already too large to settle. In the chain,
  // [4, 5] is longer than the emptied [3, 3] and grows back to 3, and the empty event is then
  // dropped.
  const Case cases[] = {
      {"longer earlier event grows", {{0, 10}, {12, 15}}, false, 5, {{0, 12}, {12, 15}}},
      {"longer later event grows backwards", {{0, 2}, {3, 10}}, false, 5, {{0, 2}, {2, 10}}},
      {"equal data, earlier swallows", {{0, 10}, {12, 15}}, true, 5, {{0, 15}}},
      {"equal data, later swallows", {{0, 2}, {3, 10}}, true, 5, {{0, 10}}},
      {"equal durations go to the earlier", {{0, 5}, {6, 11}}, false, 5, {{0, 6}, {6, 11}}},
      {"gap of exactly the pulse time", {{0, 10}, {15, 20}}, false, 5, {{0, 15}, {15, 20}}},
      {"gap just past the pulse time", {{0, 10}, {15.001, 20}}, false, 5, {{0, 10}, {15.001, 20}}},
      {"small overlap, later event moves",
       {{0, 10}, {9.95, 20.05}},
       false,
       5,
       {{0, 10}, {10, 20.05}}},
      {"small overlap, earlier event shrinks",
       {{0, 10.1}, {10.05, 12}},
       false,
       5,
       {{0, 10.05}, {10.05, 12}}},
      {"overlap of exactly 0.1 s stays", {{0, 10}, {9.9, 12}}, false, 5, {{0, 10}, {9.9, 12}}},
      {"large overlap, different data", {{0, 10}, {8, 20}}, false, 5, {{0, 10}, {8, 20}}},
      {"large overlap, equal data", {{0, 10}, {8, 20}}, true, 5, {{0, 20}}},
      {"touching events stay", {{0, 10}, {10, 20}}, false, 5, {{0, 10}, {10, 20}}},
      {"lone zero-length event goes",
       {{0, 10}, {100, 100}, {200, 210}},
       false,
       5,
       {{0, 10}, {200, 210}}},
      {"single event", {{3, 4}}, false, 5, {{3, 4}}},
      {"empty", {}, false, 5, {}},
      {"unsorted input", {{12, 15}, {0, 10}}, false, 5, {{0, 12}, {12, 15}}},
      {"larger pulse time", {{0, 10}, {18, 20}}, false, 10, {{0, 18}, {18, 20}}},
      // The second pair starts from the emptied [3, 3] that the first pair left behind.
      {"chain of equal data", {{0, 1}, {2, 3}, {4, 5}}, true, 5, {{0, 3}, {3, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventList events;
    int n = 0;
    for (const auto& [a, b] : c.input) {
      // Without equal data, the counter gives each event its own number, so no two neighbours can
      // be joined by accident.
      events.push_back(span(a, b, c.same_data ? Json{{"app", "x"}} : Json{{"app", n++}}));
    }
    const test::Snapshot before(events);
    const EventList result = flood(events, testing::secs(c.pulsetime));
    EXPECT_EQ(spans_of(result), c.expected);
    for (const auto& e : result) {
      // With a list the caller keeps, even events whose span did not change come back as new
      // objects.
      for (const auto& original : events) EXPECT_NE(e.get(), original.get());
    }
    EXPECT_TRUE(before.unchanged());

    const EventList given = test::given_up(events, [&](EventList&& list) {
      return flood(std::move(list), testing::secs(c.pulsetime));
    });
    EXPECT_EQ(spans_of(given), c.expected);
  }
}

// A list the caller gives up: its own events are changed in place and make up the result; one
// that another list holds as well is copied and stays as it was.
TEST(Flood, ListGivenUpIsChangedInPlace) {
  EventList events = {span(30, 40, {{"app", "c"}}), span(12, 15, {{"app", "b"}}),
                      span(0, 10, {{"app", "a"}})};
  // The middle event gets a second holder, so it must be copied although flooding leaves its span
  // at [12, 15].
  const EventList elsewhere = {events[1]};
  const test::Snapshot before(elsewhere);
  // Plain pointers, because shared ones would count as further holders and force copies of these
  // events as well.
  const core::Event* first = events[2].get();
  const core::Event* last = events[0].get();

  // Uses the default pulse time, which fills the 2-second gap before 12 and leaves the 15-second
  // gap before 30 alone.
  const EventList result = flood(std::move(events));
  EXPECT_EQ(spans_of(result), (Spans{{0, 12}, {12, 15}, {30, 40}}));
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[0].get(), first);
  EXPECT_NE(result[1].get(), elsewhere[0].get());
  EXPECT_EQ(result[2].get(), last);
  EXPECT_TRUE(before.unchanged());
}

TEST(Flood, WarnsOncePerCallForEachKindOfOverlap) {
  struct Case {
    const char* name;
    EventList input;
    int merged;
    int unmerged;
    const char* text;
  };
  // In "twice each" the first two overlaps, of 0.5 s and 1 s, have different data, and the last
  // two, of 1 s each, have equal data. Each kind is still logged once, and the text shows the
  // first gap met, -0.5 s, for the kind that could not be merged. An overlap of exactly 0.1 s is
  // left in place without a warning.
  const Case cases[] = {
      {"different data", {span(0, 10, {{"a", 1}}), span(8, 20, {{"a", 2}})}, 0, 1, "(-2.0s)"},
      {"equal data", {span(0, 10, {{"a", 1}}), span(8, 20, {{"a", 1}})}, 1, 0, "(-2.0s)"},
      {"twice each",
       {span(0, 10, {{"a", 1}}), span(9.5, 20, {{"a", 2}}), span(19, 30, {{"a", 3}}),
        span(40, 50, {{"a", 4}}), span(49, 60, {{"a", 4}}), span(59, 70, {{"a", 4}})},
       1,
       1,
       "(-0.5s)"},
      {"exactly -0.1 s", {span(0, 10, {{"a", 1}}), span(9.9, 20, {{"a", 2}})}, 0, 0, ""},
      {"no overlap", {span(0, 10, {{"a", 1}}), span(11, 20, {{"a", 2}})}, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so the counts belong to a single call.
    testing::LogCapture logs;
    (void)flood(c.input);
    EXPECT_EQ(logs.count(MERGED_WARNING), c.merged);
    EXPECT_EQ(logs.count(UNMERGED_WARNING), c.unmerged);
    if (*c.text) {
      EXPECT_EQ(logs.count(c.text), 1);
    }
  }
}

TEST(Flood, NumbersCompareByValueAndIdsStay) {
  // Since 1 equals 1.0 the events join. The earlier one is longer, so it swallows the later and
  // the result has its id, 7.
  const EventList events = {span(0, 10, {{"n", 1}}, 7), span(12, 15, {{"n", 1.0}}, 8)};
  const EventList result = flood(events);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0]->id(), 7);
  EXPECT_EQ(spans_of(result), (Spans{{0, 15}}));
}

}  // namespace
}  // namespace hl::transform
