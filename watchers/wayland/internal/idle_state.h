// The idle time as a notification-based idle source knows it (ext-idle-notify-v1,
// org_kde_kwin_idle): the compositor says "idled" once no input came for `resolution`, and
// "resumed" at the next input. Between the two the time since the last input is the time since
// "idled" plus `resolution`; otherwise it is zero (also while an idle inhibitor holds "idled"
// back, so a video playing counts as presence).
//
//   IdleState state(std::chrono::seconds(1));
//   state.idled(t);             // at t the last input was one second ago
//   state.idle(t + 4s);         // 5 s
//   state.resumed();            // input again: 0 s, and take_changes() is true once
#pragma once

#include <chrono>
#include <optional>

#include "core/time.h"

namespace hl::watch::wayland {

class IdleState {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit IdleState(core::Duration resolution) : resolution_(resolution) {}

  // The compositor said "idled" at `now`. A second "idled" without "resumed" keeps the first.
  void idled(TimePoint now);
  // The compositor said "resumed" (input came). Without an earlier "idled" nothing changes.
  void resumed();
  // The time since the last input at `now`: zero while not idled; never negative.
  [[nodiscard]] core::Duration idle(TimePoint now) const;
  // True once after each change of state ("idled" or "resumed").
  [[nodiscard]] bool take_changes();

 private:
  const core::Duration resolution_;
  std::optional<TimePoint> idled_at_;
  bool changed_ = false;
};

}  // namespace hl::watch::wayland
