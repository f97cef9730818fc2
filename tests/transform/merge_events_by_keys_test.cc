/*
 * Checks the grouping of events by their values under chosen keys, where a group becomes one new
 * event with the summed duration. Results are turned into plain records of data, length and start,
 * which are compared in order, so the order of groups matters as well as their content. Tables
 * cover what counts as the same value and which values cannot be grouped at all. The last test
 * builds a large pseudo-random list and compares grouping in two stages with grouping once.
 */
#include "transform/merge_events_by_keys.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/shared_data.h"
#include "tests/transform/span_events.h"
#include "transform/sort_by.h"

namespace hl::transform {
namespace {

using core::EventList;
using core::Json;
using test::span;

// A group reduced to what the tests compare, with the start given in seconds after the test
// origin.
struct Merged {
  Json data;
  double seconds;
  double start;
};

std::vector<Merged> merged_of(const EventList& events) {
  std::vector<Merged> out;
  for (const auto& e : events) {
    out.push_back({e->data(), core::duration_to_seconds(e->duration()),
                   core::duration_to_seconds(e->timestamp() - test::origin())});
  }
  return out;
}

void expect_merged(const EventList& got, const std::vector<Merged>& expected) {
  const auto actual = merged_of(got);
  // Ends this helper on a size mismatch, so the loop below cannot index past the shorter list.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    // Compares the printed form, in which 1 and true differ although they group together. This
    // pins down that a group shows the value of its first event.
    EXPECT_EQ(actual[i].data.dump(), expected[i].data.dump());
    EXPECT_DOUBLE_EQ(actual[i].seconds, expected[i].seconds);
    EXPECT_DOUBLE_EQ(actual[i].start, expected[i].start);
  }
}

TEST(MergeEventsByKeys, GroupsByTheValuesUnderTheKeys) {
  struct Case {
    const char* name;
    EventList events;
    Json keys;
    std::vector<Merged> expected;
  };
  // In "one key" the two "a" events last 10 s and 3 s and give 13 s from the first start, 0, and
  // the title is dropped because it is not a key. Events lacking the key form a group of their own
  // with empty data, 1 + 3 = 4 s. In "same value under different keys" the values alone decide:
  // "x" under "a" and "x" under "b" become one group of 3 s that shows the first event's key.
  // False equals 0.0, giving 2 + 1 = 3 s, but null stays apart.
  const Case cases[] = {
      {"one key",
       {span(0, 10, {{"app", "a"}, {"title", "t1"}}), span(10, 15, {{"app", "b"}}),
        span(20, 23, {{"app", "a"}, {"title", "t2"}})},
       {"app"},
       {{{{"app", "a"}}, 13, 0}, {{{"app", "b"}}, 5, 10}}},
      {"two keys",
       {span(0, 10, {{"title", "t1"}, {"app", "a"}, {"x", 1}}),
        span(10, 15, {{"app", "a"}, {"title", "t2"}}),
        span(20, 23, {{"app", "a"}, {"title", "t1"}})},
       {"app", "title"},
       {{{{"app", "a"}, {"title", "t1"}}, 13, 0}, {{{"app", "a"}, {"title", "t2"}}, 5, 10}}},
      {"event without the keys",
       {span(0, 1, {{"other", 1}}), span(1, 3, {{"app", "a"}}), span(3, 6, Json::object())},
       {"app"},
       {{Json::object(), 4, 0}, {{{"app", "a"}}, 2, 1}}},
      {"numbers by value",
       {span(0, 1, {{"n", 1}}), span(1, 3, {{"n", 1.0}}), span(3, 6, {{"n", true}}),
        span(6, 10, {{"n", "1"}})},
       {"n"},
       {{{{"n", 1}}, 6, 0}, {{{"n", "1"}}, 4, 6}}},
      {"list values",
       {span(0, 1, {{"l", {1, 2}}}), span(1, 3, {{"l", {1, 2}}}), span(3, 6, {{"l", {2, 1}}})},
       {"l"},
       {{{{"l", {1, 2}}}, 3, 0}, {{{"l", {2, 1}}}, 3, 3}}},
      {"same value under different keys",
       {span(0, 1, {{"a", "x"}}), span(1, 3, {{"b", "x"}})},
       {"a", "b"},
       {{{{"a", "x"}}, 3, 0}}},
      {"null and false differ",
       {span(0, 1, {{"v", nullptr}}), span(1, 3, {{"v", false}}), span(3, 4, {{"v", 0.0}})},
       {"v"},
       {{{{"v", nullptr}}, 1, 0}, {{{"v", false}}, 3, 1}}},
      {"a key that is no text names no key",
       {span(0, 1, {{"app", "a"}}), span(1, 3, {{"app", "b"}})},
       {5},
       {{Json::object(), 3, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Snapshot before(c.events);
    const EventList result = merge_events_by_keys(c.events, c.keys);
    expect_merged(result, c.expected);
    for (const auto& e : result) {
      // A group stands for possibly several events, so it takes over none of their ids, even when
      // it has a single member.
      EXPECT_TRUE(e->id().is_null());
      for (const auto& original : c.events) EXPECT_NE(e.get(), original.get());
    }
    EXPECT_TRUE(before.unchanged());
  }
}

TEST(MergeEventsByKeys, EmptyKeysGiveTheSameList) {
  const EventList events = {span(0, 1, {{"app", "a"}}), span(1, 2, {{"app", "a"}})};
  // With no keys nothing is grouped: the result holds the caller's own event objects, although
  // their data is equal and grouping by "app" would give one event.
  const EventList result = merge_events_by_keys(events, Json::array());
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].get(), events[0].get());
  EXPECT_EQ(result[1].get(), events[1].get());
  EXPECT_EQ(merge_events_by_keys(events, std::vector<std::string>{}).size(), 2u);
  EXPECT_EQ(merge_events_by_keys(events, std::vector<std::string>{"app"}).size(), 1u);
}

TEST(MergeEventsByKeys, UnhashableValuesAreTypeErrors) {
  struct Case {
    const char* name;
    EventList events;
    Json keys;
    bool throws;
  };
  // A flat list can be grouped on, as the table above shows, but an object, or a list holding a
  // list or an object, cannot. The check happens while events are read, so a bad key passes when
  // there are no events, and an object under a key that was not asked for is never looked at.
  const Case cases[] = {
      {"object value", {span(0, 1, {{"v", {{"a", 1}}}})}, {"v"}, true},
      {"list of lists", {span(0, 1, {{"v", Json::array({Json::array({1})})}})}, {"v"}, true},
      {"list of objects", {span(0, 1, {{"v", Json::array({Json::object()})}})}, {"v"}, true},
      {"list key", {span(0, 1, {{"v", 1}})}, Json::array({Json::array({"v"})}), true},
      {"object key", {span(0, 1, {{"v", 1}})}, Json::array({Json::object()}), true},
      {"list key without events", {}, Json::array({Json::array({"v"})}), false},
      {"object value under another key", {span(0, 1, {{"v", {{"a", 1}}}})}, {"w"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.throws) {
      EXPECT_THROW((void)merge_events_by_keys(c.events, c.keys), core::TypeError);
    } else {
      EXPECT_NO_THROW((void)merge_events_by_keys(c.events, c.keys));
    }
  }
}

// The dashboard groups a period's window events once by application, title and category and
// takes its totals per application, per title and per category from those groups. That holds
// only while grouping keeps each group's first timestamp, its first-seen order and exact sums:
// regrouping the groups must give what grouping the events gives. The events share their data
// objects as stored events do, so the per-object shortcut is taken too.
TEST(MergeEventsByKeys, GroupingTheGroupsAgainGivesWhatGroupingTheEventsGives) {
  core::DataInterner interner;
  EventList events;
  // A fixed start value keeps the sequence of drawn numbers the same from run to run, so a failure
  // can be repeated.
  unsigned seed = 7;
  // A linear congruential generator that relies on unsigned wrap-around and gives values from 0 to
  // n - 1. It uses the high bits because the low bits of such a generator repeat in short cycles.
  const auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 600; ++i) {
    const std::string app = "app" + std::to_string(next(6));
    const std::string title = "title" + std::to_string(next(25));
    const std::string category = next(3) == 0 ? R"(["Work", "Code"])" : R"(["Media"])";
    const auto data = interner.intern(R"({"app": ")" + app + R"(", "title": ")" + title +
                                      R"(", "$category": )" + category + "}");
    // Out of time order, with durations in odd microseconds, as flooded and cut events have.
    const double start = 10.0 * next(500);
    // The parts below a second make the totals sensitive to rounding, so a sum that is not exact
    // can show up below.
    events.push_back(std::make_shared<core::Event>(core::Event::with_shared_data(
        test::origin() + testing::secs(start),
        testing::secs(1 + next(20)) + core::Duration{next(999'999)}, data)));
  }
  const EventList groups = merge_events_by_keys(events, Json{"app", "title", "$category"});
  // There are at most 6 * 25 * 2 = 300 combinations for 600 events, so some groups must hold
  // several events. Otherwise the regrouping below would prove little.
  ASSERT_LT(groups.size(), events.size());
  EXPECT_EQ(sum_durations(groups), sum_durations(events));
  // These key sets are taken from the three keys grouped on above. A group keeps data just for
  // those keys, so regrouping by another one would find nothing.
  for (const Json& keys : {Json{"app"}, Json{"app", "title"}, Json{"$category"}}) {
    SCOPED_TRACE(keys.dump());
    // The expected side is computed directly from the events, so first starts, group order and
    // sums are compared in one go.
    expect_merged(merge_events_by_keys(groups, keys),
                  merged_of(merge_events_by_keys(events, keys)));
  }
}

}  // namespace
}  // namespace hl::transform
