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
  std::vector<int> out;
  for (const auto& r : result) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].get() == r.get()) out.push_back(static_cast<int>(i));
    }
  }
  EXPECT_EQ(out.size(), result.size()) << "every result is one of the caller's events";
  return out;
}

TEST(FilterKeyvals, KeepsOrDropsByValue) {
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

TEST(FilterKeyvalsRegex, Failures) {
  const EventList numbers = {span(0, 1, {{"count", 1}})};
  EXPECT_THROW((void)filter_keyvals_regex(numbers, "count", "1"), core::TypeError);
  EXPECT_THROW((void)filter_keyvals_regex(numbers, "count", "["), RegexError);
  EXPECT_TRUE(filter_keyvals_regex(numbers, "missing", "1").empty());
}

}  // namespace
}  // namespace hl::transform
