/*
 * Checks the merge of two event lists in which the first keeps its events whole and the second
 * fills only the time left over, and the cutting of a single event at an instant. Each input event
 * carries its list's letter and an id, so a piece in the result can be traced to its source.
 * Snapshots and address comparisons show that the merge returns new objects and leaves both inputs
 * as they were.
 */
#include "transform/union_no_overlap.h"

#include <gtest/gtest.h>

#include "tests/transform/span_events.h"

namespace hl::transform {
namespace {

using core::EventList;
using core::Json;
using test::span;
using test::Spans;

// Result spans tagged with the list they came from ("A" or "B").
using Tagged = std::vector<std::tuple<std::string, double, double>>;

TEST(UnionNoOverlap, FirstListTakesPrecedence) {
  struct Case {
    const char* name;
    Spans a;
    Spans b;
    Tagged expected;
  };
  // In "interleaved", B's 2 to 6 loses 2 to 4 under A's 1 to 4 and keeps 4 to 6; B's 11 to 17
  // stops at 15, where the next A starts. With one list empty the other comes back in its given
  // order, even when unsorted.
  const Case cases[] = {
      {"interleaved",
       {{1, 4}, {8, 10}, {15, 18}},
       {{2, 6}, {11, 17}, {20, 22}},
       {{"A", 1, 4}, {"B", 4, 6}, {"A", 8, 10}, {"B", 11, 15}, {"A", 15, 18}, {"B", 20, 22}}},
      {"A inside B", {{2, 4}}, {{0, 10}}, {{"B", 0, 2}, {"A", 2, 4}, {"B", 4, 10}}},
      {"two A inside B",
       {{2, 3}, {5, 6}},
       {{0, 10}},
       {{"B", 0, 2}, {"A", 2, 3}, {"B", 3, 5}, {"A", 5, 6}, {"B", 6, 10}}},
      {"B inside A", {{0, 10}}, {{2, 5}}, {{"A", 0, 10}}},
      {"same start", {{0, 3}}, {{0, 5}}, {{"A", 0, 3}, {"B", 3, 5}}},
      {"touching", {{0, 5}}, {{5, 10}}, {{"A", 0, 5}, {"B", 5, 10}}},
      {"zero-length A at B's end", {{10, 10}}, {{5, 10}}, {{"B", 5, 10}, {"A", 10, 10}}},
      {"zero-length A at B's start keeps B whole",
       {{5, 5}},
       {{5, 10}},
       {{"A", 5, 5}, {"B", 5, 10}}},
      {"A empty", {}, {{3, 4}, {0, 1}}, {{"B", 3, 4}, {"B", 0, 1}}},
      {"B empty", {{3, 4}, {0, 1}}, {}, {{"A", 3, 4}, {"A", 0, 1}}},
      {"B covered by two A", {{0, 5}, {5, 10}}, {{2, 8}}, {{"A", 0, 5}, {"A", 5, 10}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventList a;
    for (const auto& [s, e] : c.a) a.push_back(span(s, e, {{"list", "A"}}, 1));
    EventList b;
    for (const auto& [s, e] : c.b) b.push_back(span(s, e, {{"list", "B"}}, 2));
    const test::Snapshot a_before(a);
    const test::Snapshot b_before(b);

    const EventList result = union_no_overlap(a, b);
    Tagged got;
    for (const auto& [s, e] : test::spans_of(result)) {
      // got grows by one per span, so its size before the insertion is the index of the matching
      // result event.
      got.emplace_back(result[got.size()]->data()["list"].get<std::string>(), s, e);
    }
    EXPECT_EQ(got, c.expected);
    for (const auto& e : result) {
      EXPECT_EQ(e->id(), e->data()["list"] == "A" ? 1 : 2) << "pieces keep their id";
      // Events that needed no cutting must be copies as well.
      for (const auto& original : a) EXPECT_NE(e.get(), original.get());
      for (const auto& original : b) EXPECT_NE(e.get(), original.get());
    }
    EXPECT_TRUE(a_before.unchanged());
    EXPECT_TRUE(b_before.unchanged());
  }
}

TEST(SplitEvent, SplitsOnlyStrictlyInside) {
  const auto e = span(0, 10, {{"k", {1, 2}}}, 5);
  const auto [head, tail] = split_event(e, test::origin() + testing::secs(4));
  // Fatal, because the next lines dereference the tail.
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(test::spans_of({head, tail}), (Spans{{0, 4}, {4, 10}}));
  EXPECT_NE(head.get(), e.get());
  EXPECT_EQ(tail->id(), 5);
  EXPECT_EQ(tail->data(), e->data());
  EXPECT_EQ(test::spans_of({e}), (Spans{{0, 10}}));

  // Both ends and points outside the event cut nothing: the same pointer comes back with a null
  // tail, so no zero-length piece arises.
  for (double at : {0.0, 10.0, 12.0, -1.0}) {
    SCOPED_TRACE(at);
    const auto [same, none] = split_event(e, test::origin() + testing::secs(at));
    EXPECT_EQ(same.get(), e.get());
    EXPECT_EQ(none, nullptr);
  }
}

}  // namespace
}  // namespace hl::transform
