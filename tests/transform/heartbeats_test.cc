/*
 * Checks how a heartbeat extends the event before it, and how a whole list is reduced by doing so
 * step by step. A merge changes the last event in place and returns it, while a refusal returns
 * null and leaves it as it was. The table fixes the time window and the resulting duration, and
 * the remaining tests cover data comparison, negative durations and what reducing does to the
 * caller's list.
 */
#include "transform/heartbeats.h"

#include <gtest/gtest.h>

#include "tests/testing/testing.h"

namespace hl::transform {
namespace {

using core::Json;
using testing::ev;
using testing::LogCapture;
using testing::secs;

TEST(HeartbeatMerge, PulseWindowTable) {
  struct Case {
    const char* name;
    double last_duration;
    const char* hb_time;
    double hb_duration;
    Json hb_data;
    double pulsetime;
    bool merged;
    double new_duration;
  };
  const Json d = {{"app", "x"}};
  // A heartbeat may start anywhere from the last event's start to its end plus the pulse time,
  // both limits included: with 1 s and a pulse time of 5 the window closes at 10:00:06. The new
  // duration is the larger of the old one and the heartbeat's end measured from the start. One at
  // second 2 lasting 10 s gives 12, while one at second 2 lasting 1 s ends at 3 and leaves 10.
  const Case cases[] = {
      {"three seconds later", 0, "10:00:03", 0, d, 5, true, 3},
      {"at the start", 0, "10:00:00", 2, d, 5, true, 2},
      {"at the start, shorter", 4, "10:00:00", 2, d, 5, true, 4},
      {"at the window end", 1, "10:00:06", 0, d, 5, true, 6},
      {"a millisecond past the window", 1, "10:00:06.001", 0, d, 5, false, 1},
      {"a millisecond before the start", 1, "09:59:59.999", 0, d, 5, false, 1},
      {"pulse 0 inside", 5, "10:00:05", 0, d, 0, true, 5},
      {"pulse 0 just outside", 5, "10:00:05.001", 0, d, 0, false, 5},
      {"inside, ends earlier", 10, "10:00:02", 1, d, 5, true, 10},
      {"longer heartbeat", 5, "10:00:02", 10, d, 5, true, 12},
      {"int vs real data", 0, "10:00:01", 0, {{"app", "x"}, {"n", 1}}, 5, false, 0},
      {"different data", 0, "10:00:01", 0, {{"app", "y"}}, 5, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto last = ev("2021-01-01T10:00:00Z", c.last_duration, d);
    const auto hb = ev(std::string("2021-01-01T") + c.hb_time + "Z", c.hb_duration, c.hb_data);
    const core::Event hb_before = *hb;
    const auto result = heartbeat_merge(last, *hb, secs(c.pulsetime));
    EXPECT_EQ(result != nullptr, c.merged);
    if (result) {
      EXPECT_EQ(result.get(), last.get()) << "merges in place";
    }
    // Checked for refusals too, where the expected value is the old duration.
    EXPECT_EQ(last->duration(), secs(c.new_duration));
    EXPECT_EQ(last->timestamp(), testing::ts("2021-01-01T10:00:00Z"));
    EXPECT_EQ(*hb, hb_before);
  }
}

TEST(HeartbeatMerge, NumbersCompareByValue) {
  auto last = ev("2021-01-01T10:00:00Z", 0, {{"n", 1}});
  EXPECT_NE(heartbeat_merge(last, *ev("2021-01-01T10:00:01Z", 0, {{"n", 1.0}}), secs(5)), nullptr);
  // The merge above stretched `last` to 1 s, so second 2 is well inside the window. The refusal
  // comes from the extra key alone: a null value is not the same as no key.
  EXPECT_EQ(
      heartbeat_merge(last, *ev("2021-01-01T10:00:02Z", 0, {{"n", 1}, {"x", nullptr}}), secs(5)),
      nullptr);
}

TEST(HeartbeatMerge, NegativeDurationIsRefusedWithWarning) {
  LogCapture logs;
  // The event ends at 09:59:59, so with equal data and 5 s of pulse time the heartbeat is inside
  // the window. Just the negative duration stands in the way.
  auto last = ev("2021-01-01T10:00:00Z", -1, {{"a", 1}});
  EXPECT_EQ(heartbeat_merge(last, *ev("2021-01-01T10:00:00Z", 0, {{"a", 1}}), secs(5)), nullptr);
  EXPECT_EQ(last->duration(), secs(-1));
  EXPECT_EQ(
      logs.count("Merging heartbeats would result in a negative duration, refusing to merge."), 1);
}

TEST(HeartbeatReduce, MergesAlongTheListAndTakesTheFirstEvent) {
  core::EventList empty;
  EXPECT_TRUE(heartbeat_reduce(empty, secs(5)).empty());

  core::EventList events = {
      ev("2021-01-01T10:00:00Z", 0, {{"a", 1}}), ev("2021-01-01T10:00:01Z", 0, {{"a", 1}}),
      ev("2021-01-01T10:00:02Z", 0, {{"a", 1}}), ev("2021-01-01T10:00:03Z", 0, {{"a", 2}})};
  // Kept from before the call, because reducing removes the first element and shifts the indices
  // of `events`.
  const auto first = events[0];
  const auto fourth = events[3];
  const auto reduced = heartbeat_reduce(events, secs(5));
  ASSERT_EQ(reduced.size(), 2u);
  EXPECT_EQ(reduced[0].get(), first.get());
  // The heartbeats at seconds 1 and 2 were merged into the first event itself. The one at second 3
  // has other data, so it starts a new entry as the same object.
  EXPECT_EQ(first->duration(), secs(2));
  EXPECT_EQ(reduced[1].get(), fourth.get());
  EXPECT_EQ(events.size(), 3u) << "the caller's list lost its first element";
}

}  // namespace
}  // namespace hl::transform
