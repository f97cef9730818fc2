/*
 * Checks two filters that pick events by what they hold under one key: one by equality with a list
 * of values, the other by searching text with a regular expression. Expected results are indices
 * into the input, which picked() recovers by comparing object addresses, so these checks cover
 * order and identity as well as content. Snapshots taken before the calls show that filtering
 * leaves the input events as they were. The later tests cover events that share data objects, and
 * the errors for bad patterns and values that are not text.
 */
#include "transform/filter_keyvals.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/transform/span_events.h"
#include "transform/errors.h"

namespace hl::transform {
namespace {

using core::EventList;
using core::Json;
using test::span;

// The indices (into `events`) of the events in `result`, checking they are the same objects.
std::vector<int> picked(const EventList& events, const EventList& result) {
  // Walks the results in their own order, so a filter that reordered events would give indices
  // that differ from the expected list.
  std::vector<int> out;
  for (const auto& r : result) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].get() == r.get()) out.push_back(static_cast<int>(i));
    }
  }
  // A copied event matches no address and adds no index, which leaves `out` shorter than `result`.
  // The same object listed twice in `events` would add two indices, so callers keep the objects
  // distinct.
  EXPECT_EQ(out.size(), result.size()) << "every result is one of the caller's events";
  return out;
}

TEST(FilterKeyvals, KeepsOrDropsByValue) {
  // Indices 0 to 2 hold 1, 1.0 and true, which count as the same value, while index 3 holds the
  // text "1", which does not. Index 4 lacks the key and index 7 has it with null, so the two
  // situations can be told apart.
  const EventList events = {
      span(0, 1, {{"v", 1}}),   span(1, 2, {{"v", 1.0}}),     span(2, 3, {{"v", true}}),
      span(3, 4, {{"v", "1"}}), span(4, 5, {{"other", 1}}),   span(5, 6, {{"v", {1, 2}}}),
      span(6, 7, {{"v", "x"}}), span(7, 8, {{"v", nullptr}}),
  };
  struct Case {
    const char* name;
    Json vals;
    bool exclude;
    std::vector<int> expected;
  };
  // Looking for null finds index 7 but not index 4: a missing key is not read as null. Excluding
  // "x" drops just index 6 and keeps index 4, since an event without the key cannot hold an
  // excluded value.
  const Case cases[] = {
      {"numbers by value", {1}, false, {0, 1, 2}},
      {"text exactly", {"1"}, false, {3}},
      {"a list value", Json::array({Json::array({1, 2})}), false, {5}},
      {"two values", {"x", "1"}, false, {3, 6}},
      {"null", Json::array({nullptr}), false, {7}},
      {"nothing", Json::array(), false, {}},
      {"exclude keeps events without the key", {"x"}, true, {0, 1, 2, 3, 4, 5, 7}},
      {"exclude nothing", Json::array(), true, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Snapshot before(events);
    EXPECT_EQ(picked(events, filter_keyvals(events, "v", c.vals, c.exclude)), c.expected);
    EXPECT_TRUE(before.unchanged());
  }
}

TEST(FilterKeyvalsRegex, KeepsEventsWhoseTextMatches) {
  const EventList events = {span(0, 1, {{"t", "abc"}}), span(1, 2, {{"t", "xabcx"}}),
                            span(2, 3, {{"t", "ABC"}}), span(3, 4, {{"other", "abc"}}),
                            span(4, 5, {{"t", ""}})};
  struct Case {
    const char* name;
    const char* regex;
    std::vector<int> expected;
  };
  // The pattern is searched for inside the text: "a.c" is found in "xabcx" (index 1) until "^abc$"
  // anchors it. "z*" can match zero characters, so it is found in any text, yet index 3 is still
  // dropped because it has no "t" at all.
  const Case cases[] = {
      {"anywhere, case-sensitive", "a.c", {0, 1}},
      {"anchored", "^abc$", {0}},
      {"empty pattern keeps every event with the key", "", {0, 1, 2, 4}},
      {"pattern matching empty text", "z*", {0, 1, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::Snapshot before(events);
    EXPECT_EQ(picked(events, filter_keyvals_regex(events, "t", c.regex)), c.expected);
    EXPECT_TRUE(before.unchanged());
  }
}

// Events read from storage share their data objects, and a list may mix them with events whose
// data is their own (equal or not): each event still gets the answer its own data gives.
TEST(FilterKeyvals, EventsSharingDataObjects) {
  const core::SharedData firefox = std::make_shared<const Json>(Json{{"t", "firefox"}});
  const core::SharedData code = std::make_shared<const Json>(Json{{"t", "code"}});
  const core::SharedData number = std::make_shared<const Json>(Json{{"t", 7}});
  // Builds a one-second event that starts `a` seconds after the origin and holds the given data
  // object itself.
  const auto sharing = [](double a, const core::SharedData& data) {
    return core::make_event(
        core::Event::with_shared_data(test::origin() + testing::secs(a), testing::secs(1), data));
  };
  // Indices 0, 2 and 6 share one object and 1 and 4 another, while 3 and 5 own equal data. An
  // answer remembered per object must therefore not be applied to a neighbour just because it came
  // before.
  const EventList events = {sharing(0, firefox), sharing(1, code),
                            sharing(2, firefox), span(3, 4, {{"t", "code"}}),
                            sharing(4, code),    span(5, 6, {{"t", "firefox"}}),
                            sharing(6, firefox)};
  const test::Snapshot before(events);
  EXPECT_EQ(picked(events, filter_keyvals_regex(events, "t", "^fire")),
            (std::vector<int>{0, 2, 5, 6}));
  EXPECT_EQ(picked(events, filter_keyvals(events, "t", {"code"}, false)),
            (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(picked(events, filter_keyvals(events, "t", {"code"}, true)),
            (std::vector<int>{0, 2, 5, 6}));
  EXPECT_TRUE(before.unchanged());
  // A shared object that cannot be read as text fails wherever it first appears.
  const EventList late_number = {sharing(0, code), sharing(1, code), sharing(2, number)};
  // "o" is found in "code", so the first two events pass and the error has to come from the third.
  EXPECT_THROW((void)filter_keyvals_regex(late_number, "t", "o"), core::TypeError);
}

TEST(FilterKeyvalsRegex, Failures) {
  const EventList numbers = {span(0, 1, {{"count", 1}})};
  EXPECT_THROW((void)filter_keyvals_regex(numbers, "count", "1"), core::TypeError);
  // The value is a number here too, yet the bad pattern is what gets reported, so the pattern must
  // be compiled before a value is read as text.
  EXPECT_THROW((void)filter_keyvals_regex(numbers, "count", "["), RegexError);
  // An event without the key is skipped before its text is needed, so the result is empty and
  // nothing is thrown.
  EXPECT_TRUE(filter_keyvals_regex(numbers, "missing", "1").empty());
}

}  // namespace
}  // namespace hl::transform
