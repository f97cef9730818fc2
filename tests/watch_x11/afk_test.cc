// Away-from-keyboard detection: the heartbeats each reading gives, and the backdating of the
// time away to the last input.
#include "watchers/x11/afk.h"

#include <gtest/gtest.h>

#include "tests/testing/testing.h"

namespace hl::watch {
namespace {

using hl::testing::secs;
using hl::testing::ts;

// One step of a scripted timeline. `expected` is the whole answer to that reading, so a surplus
// heartbeat fails the test just as a missing one does.
struct Reading {
  double at;    // seconds after T0
  double idle;  // seconds without input
  std::vector<StatusBeat> expected;
};

const core::Timestamp T0 = ts("2024-05-01T10:00:00Z");
// Negative values give moments before T0: a first reading at 0 with 30 s idle expects its beat at
// at(-30).
core::Timestamp at(double s) { return T0 + secs(s); }

TEST(AfkTracker, ReadingsGiveTheExpectedHeartbeats) {
  struct Case {
    const char* name;
    double timeout;
    std::vector<Reading> readings;
  };
  // Beats are written as start, duration, away. In the "back" case the reading at 2 with 0.3 s
  // idle puts the input at 2 - 0.3 = 1.7: the time away ends there, and the active beat starts
  // there and lasts 0.3 s.
  const Case cases[] = {
      {"active person: not-afk at every reading",
       10,
       {{0, 0.2, {{at(0), secs(0), false}}}, {1, 0.5, {{at(1), secs(0), false}}}}},
      {"away: afk backdated to the last input, lasting the idle time",
       10,
       {{0, 0, {{at(0), secs(0), false}}},
        {9, 9, {{at(9), secs(0), false}}},
        {10.4, 10.4, {{at(0), secs(10.4), true}}},
        {11.4, 11.4, {{at(11.4), secs(0), true}}}}},
      {"back: afk closed at the input, not-afk from it",
       10,
       {{0, 30, {{at(-30), secs(30), true}}},
        {1, 31, {{at(1), secs(0), true}}},
        {2, 0.3, {{at(1.7), secs(0), true}, {at(1.7), secs(0.3), false}}},
        {3, 1.3, {{at(3), secs(0), false}}}}},
      {"input between two distant readings, idle again past the timeout: still away",
       10,
       {{0, 20, {{at(-20), secs(20), true}}}, {20, 12, {{at(20), secs(0), true}}}}},
      {"idle exactly at the timeout is away", 5, {{5, 5, {{at(0), secs(5), true}}}}},
      {"negative idle reads as zero", 5, {{0, -1, {{at(0), secs(0), false}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One tracker serves all readings of a case, because what a reading gives depends on the state
    // the earlier ones left.
    AfkTracker afk(secs(c.timeout));
    for (const auto& r : c.readings) {
      SCOPED_TRACE(r.at);
      EXPECT_EQ(afk.update(at(r.at), secs(r.idle)), r.expected);
    }
  }
}

}  // namespace
}  // namespace hl::watch
