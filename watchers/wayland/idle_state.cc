#include "watchers/wayland/internal/idle_state.h"

#include <algorithm>
#include <utility>

namespace hl::watch::wayland {

void IdleState::idled(TimePoint now) {
  if (idled_at_) return;
  idled_at_ = now;
  changed_ = true;
}

void IdleState::resumed() {
  if (!idled_at_) return;
  idled_at_.reset();
  changed_ = true;
}

core::Duration IdleState::idle(TimePoint now) const {
  if (!idled_at_) return core::Duration::zero();
  return std::max(core::Duration::zero(),
                  std::chrono::duration_cast<core::Duration>(now - *idled_at_) + resolution_);
}

bool IdleState::take_changes() { return std::exchange(changed_, false); }

}  // namespace hl::watch::wayland
