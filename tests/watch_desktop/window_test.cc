// The window heartbeats: a change closes the previous window at that moment; no focused window
// sends nothing.
#include "watchers/common/window.h"

#include <gtest/gtest.h>

#include "tests/testing/testing.h"

namespace hl::watch {
namespace {

using hl::testing::ts;

TEST(WindowTracker, ChangesTicksAndMomentsWithoutFocus) {
  const auto t = [](int s) { return ts("2024-05-01T10:00:00Z") + std::chrono::seconds(s); };
  const core::Json a = {{"app", "A"}, {"title", "one"}};
  const core::Json b = {{"app", "B"}, {"title", "two"}};
  using Beats = std::vector<DataBeat>;
  WindowTracker w;
  EXPECT_EQ(w.tick(t(0)), Beats{});
  EXPECT_EQ(w.change(t(1), a), (Beats{{t(1), a}}));
  EXPECT_EQ(w.change(t(1), a), Beats{}) << "the same data again is no change";
  EXPECT_EQ(w.tick(t(2)), (Beats{{t(2), a}}));
  EXPECT_EQ(w.change(t(3), b), (Beats{{t(3), a}, {t(3), b}}));
  // 0x0 between switches: nothing until the next window, which takes over from B directly.
  EXPECT_EQ(w.change(t(4), std::nullopt), Beats{});
  EXPECT_EQ(w.change(t(5), a), (Beats{{t(5), b}, {t(5), a}}));
  // 0x0 and back to the same window: nothing to send, the ticks go on.
  EXPECT_EQ(w.change(t(6), std::nullopt), Beats{});
  EXPECT_EQ(w.change(t(6), a), Beats{});
  EXPECT_EQ(w.tick(t(7)), (Beats{{t(7), a}}));
  // No focus still at the tick: A closes where the focus left it, then silence.
  EXPECT_EQ(w.change(t(8), std::nullopt), Beats{});
  EXPECT_EQ(w.change(t(9), std::nullopt), Beats{});
  EXPECT_EQ(w.tick(t(10)), (Beats{{t(8), a}}));
  EXPECT_EQ(w.tick(t(11)), Beats{});
  EXPECT_EQ(w.change(t(12), b), (Beats{{t(12), b}}));
  w.forget();
  EXPECT_EQ(w.tick(t(13)), Beats{});
  EXPECT_EQ(w.change(t(14), b), (Beats{{t(14), b}}));
}

}  // namespace
}  // namespace hl::watch
