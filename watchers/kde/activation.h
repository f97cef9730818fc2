// The focus as the KWin script reports it, without the false "no focus" that KWin sends just
// before each real activation: an empty report counts only once `grace` has passed without a
// window being reported, and otherwise the window in between goes on as focused.
//
//   ActivationFilter filter(std::chrono::milliseconds(500));
//   filter.report(std::nullopt, now);                // held back
//   filter.report(WindowText{"b", "beta"}, now);     // the empty report is dropped
//   if (filter.take_changes(now)) show(filter.focused(now));
//
// Not thread-safe.
#pragma once

#include <chrono>
#include <optional>

#include "watchers/common/source.h"

namespace hl::watch::kde {

class ActivationFilter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit ActivationFilter(std::chrono::milliseconds grace) : grace_(grace) {}

  // A report at `now`: the active window, or none. The first report makes the focus known.
  void report(std::optional<WindowText> window, TimePoint now);
  // The focus is no longer known (KWin went away, the script is being loaded again).
  void forget();

  // True once a report has come since the last forget().
  [[nodiscard]] bool known() const { return known_; }
  // The focused window at `now`: absent when none, or while the focus is not known.
  [[nodiscard]] std::optional<WindowText> focused(TimePoint now);
  // True once after each change of focused() (an empty report once its grace has passed).
  [[nodiscard]] bool take_changes(TimePoint now);

 private:
  // Applies an empty report whose grace has passed by `now`.
  void settle(TimePoint now);

  const std::chrono::milliseconds grace_;
  bool known_ = false;
  std::optional<WindowText> current_;
  std::optional<TimePoint> empty_since_;  // an empty report held back
  bool changed_ = false;
};

}  // namespace hl::watch::kde
