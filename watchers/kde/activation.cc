#include "watchers/kde/activation.h"

#include <utility>

namespace hl::watch::kde {

void ActivationFilter::report(std::optional<WindowText> window, TimePoint now) {
  if (!window && known_ && current_) {
    if (!empty_since_) empty_since_ = now;
    return;
  }
  empty_since_.reset();
  if (!known_ || current_ != window) {
    current_ = std::move(window);
    changed_ = true;
  }
  known_ = true;
}

void ActivationFilter::forget() {
  if (known_) changed_ = true;
  known_ = false;
  current_.reset();
  empty_since_.reset();
}

void ActivationFilter::settle(TimePoint now) {
  if (empty_since_ && now - *empty_since_ >= grace_) {
    empty_since_.reset();
    current_.reset();
    changed_ = true;
  }
}

std::optional<WindowText> ActivationFilter::focused(TimePoint now) {
  settle(now);
  return current_;
}

bool ActivationFilter::take_changes(TimePoint now) {
  settle(now);
  return std::exchange(changed_, false);
}

}  // namespace hl::watch::kde
