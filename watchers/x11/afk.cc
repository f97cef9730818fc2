#include "watchers/x11/afk.h"

namespace hl::watch {

std::vector<StatusBeat> AfkTracker::update(core::Timestamp now, core::Duration idle) {
  if (idle < core::Duration::zero()) idle = core::Duration::zero();
  const core::Timestamp last_input = now - idle;
  const bool input_came = last_idle_.has_value() && idle < *last_idle_;
  last_idle_ = idle;
  if (!afk_) {
    if (idle < timeout_) return {{now, core::Duration::zero(), false}};
    afk_ = true;
    return {{last_input, idle, true}};
  }
  // Input long enough ago to count as away again (a long gap between readings) changes nothing.
  if (!input_came || idle >= timeout_) return {{now, core::Duration::zero(), true}};
  afk_ = false;
  return {{last_input, core::Duration::zero(), true}, {last_input, idle, false}};
}

}  // namespace hl::watch
