// Away-from-keyboard detection: the heartbeats each reading gives, and what the server makes of
// them: "not-afk" ends at the last input, "afk" starts there, and the two never overlap.
#include "watchers/common/afk.h"

#include <gtest/gtest.h>

#include <random>

#include "core/json.h"
#include "tests/testing/testing.h"
#include "transform/heartbeats.h"

namespace hl::watch {
namespace {

using hl::testing::secs;
using hl::testing::ts;

const core::Timestamp T0 = ts("2024-05-01T10:00:00Z");
core::Timestamp at(double s) { return T0 + secs(s); }

struct Reading {
  double at;    // seconds after T0
  double idle;  // seconds without input
  std::vector<StatusBeat> expected;
  std::optional<double> slept_from = {};  // the machine slept from then until `at`
};

TEST(AfkTracker, ReadingsGiveTheExpectedHeartbeats) {
  struct Case {
    const char* name;
    double timeout;
    std::vector<Reading> readings;
  };
  const Case cases[] = {
      {"present: not-afk grows to each new input, never to the time of the reading",
       10,
       {{0, 0.2, {{at(-0.2), secs(0), false}}},
        {1, 0.5, {{at(-0.2), secs(0.7), false}}},
        {2, 1.5, {}},
        {3, 0, {{at(-0.2), secs(3.2), false}}}}},
      {"a pause shorter than the timeout stays part of not-afk",
       10,
       {{0, 0, {{at(0), secs(0), false}}}, {9, 9, {}}, {10, 0.5, {{at(0), secs(9.5), false}}}}},
      {"a longer pause: afk from the last input, where not-afk ends",
       10,
       {{0, 0, {{at(0), secs(0), false}}},
        {1, 0, {{at(0), secs(1), false}}},
        {9, 8, {}},
        {11.4, 10.4, {{at(0), secs(1), false}, {at(1), secs(10.4), true}}},
        {12.4, 11.4, {{at(1), secs(11.4), true}}}}},
      {"idle exactly at the timeout is away",
       5,
       {{0, 0, {{at(0), secs(0), false}}},
        {5, 5, {{at(0), secs(0), false}, {at(0), secs(5), true}}}}},
      {"back: afk closed at the input, not-afk starting there",
       10,
       {{0, 30, {{at(-30), secs(30), true}}},
        {1, 31, {{at(-30), secs(31), true}}},
        {2, 0.3, {{at(-30), secs(31.7), true}, {at(1.7), secs(0), false}}},
        {3, 0.1, {{at(1.7), secs(1.2), false}}}}},
      {"input between two distant readings, idle again past the timeout: still away",
       10,
       {{0, 20, {{at(-20), secs(20), true}}}, {20, 12, {{at(-20), secs(40), true}}}}},
      {"a late reading after a long silence still closes not-afk at the last input",
       10,
       {{0, 0, {{at(0), secs(0), false}}},
        {2, 0, {{at(0), secs(2), false}}},
        {60, 58, {{at(0), secs(2), false}, {at(2), secs(58), true}}}}},
      {"a sleep is away from the last input before it, however short",
       180,
       {{0, 0, {{at(0), secs(0), false}}},
        {1, 0.5, {{at(0), secs(0.5), false}}},
        {90, 0, {{at(0), secs(0.5), false}, {at(0.5), secs(89.5), true}}, 1.5},
        {91, 0.2, {{at(0.5), secs(90.3), true}, {at(90.8), secs(0), false}}}}},
      {"an idle counter that stood still through the sleep: away until input after waking",
       10,
       {{0, 0, {{at(0), secs(0), false}}},
        {1, 0, {{at(0), secs(1), false}}},
        {100, 1, {{at(0), secs(1), false}, {at(1), secs(99), true}}, 1},
        {101, 2, {{at(1), secs(100), true}}},
        {102, 0.2, {{at(1), secs(100.8), true}, {at(101.8), secs(0), false}}}}},
      {"a sleep while away extends the time away",
       10,
       {{0, 30, {{at(-30), secs(30), true}}}, {50, 1, {{at(-30), secs(80), true}}, 2}}},
      {"the wall clock set back: no input is invented",
       10,
       {{0, 0, {{at(0), secs(0), false}}}, {1, 0, {{at(0), secs(1), false}}}, {-5, 0, {}}}},
      {"negative idle reads as zero", 5, {{0, -1, {{at(0), secs(0), false}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AfkTracker afk(secs(c.timeout));
    for (const auto& r : c.readings) {
      SCOPED_TRACE(r.at);
      std::optional<core::Timestamp> slept;
      if (r.slept_from) slept = at(*r.slept_from);
      EXPECT_EQ(afk.update(at(r.at), secs(r.idle), slept), r.expected);
    }
  }
}

// A person typing in bursts with pauses of every length, read once a second (sometimes late):
// the heartbeats, merged as the server merges them, give alternating events in which "not-afk"
// ends at an input, "afk" covers every pause of at least the timeout from its first moment, and
// no two events overlap.
TEST(AfkTracker, MergedEventsFollowTheInputExactly) {
  const core::Duration timeout = secs(5);
  std::mt19937 random(7);
  std::vector<core::Timestamp> inputs;
  core::Timestamp t = T0;
  for (int i = 0; i < 400; ++i) {
    const int kind = static_cast<int>(random() % 10);
    const double gap = kind < 6 ? 0.1 * (random() % 20) : kind < 9 ? 1 + random() % 12 : 30;
    t += secs(gap);
    inputs.push_back(std::chrono::floor<std::chrono::milliseconds>(t));
  }
  AfkTracker afk(timeout);
  core::EventList events;
  const auto pulsetime = secs(2);
  std::size_t next = 0;
  for (core::Timestamp now = T0; now < inputs.back() + secs(20);) {
    while (next < inputs.size() && inputs[next] <= now) ++next;
    const core::Duration idle = next == 0 ? core::Duration::zero() : now - inputs[next - 1];
    for (const StatusBeat& b : afk.update(now, idle)) {
      const core::Event beat(b.timestamp, b.duration,
                             core::Json{{"status", b.afk ? "afk" : "not-afk"}});
      if (events.empty() || !transform::heartbeat_merge(events.back(), beat, pulsetime)) {
        events.push_back(std::make_shared<core::Event>(beat));
      }
    }
    now += secs(random() % 7 == 0 ? 3.3 : 1);  // now and then a late reading
  }
  ASSERT_GT(events.size(), 10u);
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const core::Event& a = *events[i];
    const core::Event& b = *events[i + 1];
    SCOPED_TRACE(core::format_iso(a.timestamp()));
    EXPECT_NE(a.data()["status"], b.data()["status"]);
    EXPECT_EQ(a.timestamp() + a.duration(), b.timestamp());  // end to end: no gap, no overlap
    const core::Timestamp end = a.timestamp() + a.duration();
    if (a.data()["status"] == "not-afk") {
      EXPECT_TRUE(std::binary_search(inputs.begin(), inputs.end(), end));
      // It ended because the next input, if any, came too late.
      const auto later = std::upper_bound(inputs.begin(), inputs.end(), end);
      if (later != inputs.end()) {
        EXPECT_GE(*later - end, timeout);
      }
    } else {
      EXPECT_TRUE(std::binary_search(inputs.begin(), inputs.end(), end));  // back at an input
    }
  }
  // Every pause that some reading saw past the timeout is away from its first moment.
  const core::Duration longest_reading_gap = secs(3.3);
  for (std::size_t k = 0; k + 1 < inputs.size(); ++k) {
    if (inputs[k + 1] - inputs[k] < timeout + longest_reading_gap) continue;
    SCOPED_TRACE(core::format_iso(inputs[k]));
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const core::EventPtr& e) {
      return e->timestamp() == inputs[k] && e->data()["status"] == "afk" &&
             e->timestamp() + e->duration() >= inputs[k + 1] &&
             e->timestamp() + e->duration() <= inputs[k + 1] + longest_reading_gap;
    }));
  }
}

}  // namespace
}  // namespace hl::watch
