#include "watchers/common/afk.h"

#include <algorithm>

namespace hl::watch {
namespace {

core::Timestamp to_millis(core::Timestamp t) {
  return std::chrono::floor<std::chrono::milliseconds>(t);
}

}  // namespace

void AfkTracker::go_away(std::vector<StatusBeat>& beats, core::Timestamp now) {
  if (!afk_) {
    beats.push_back(beat(last_input_));
    afk_ = true;
    start_ = last_input_;
  }
  sent_end_ = now;
  beats.push_back(beat(now));
}

std::vector<StatusBeat> AfkTracker::update(core::Timestamp now, core::Duration idle,
                                           std::optional<core::Timestamp> slept_from) {
  now = to_millis(now);
  idle = std::max(idle, core::Duration::zero());
  const core::Timestamp input = to_millis(now - idle);
  if (!started_) {
    started_ = true;
    afk_ = idle >= timeout_ || slept_from.has_value();
    start_ = last_input_ = input;
    sent_end_ = afk_ ? now : input;
    if (slept_from) not_before_ = now;
    return {beat(sent_end_)};
  }
  std::vector<StatusBeat> beats;
  if (slept_from) {
    // Away since the last input before the sleep. An idle counter may have stood still during
    // the sleep, so only input after this reading brings the person back.
    not_before_ = now;
    go_away(beats, now);
    return beats;
  }
  // Input is only ever learnt later, never undone: a reading that places the last input
  // earlier than one already seen (a coarse clock, a wall clock set back) changes nothing.
  const bool new_input = input > last_input_ && input > not_before_;
  if (!afk_) {
    if (new_input) last_input_ = input;
    if (now - last_input_ < timeout_) {
      if (last_input_ == sent_end_) return {};
      sent_end_ = last_input_;
      return {beat(last_input_)};
    }
    go_away(beats, now);
    return beats;
  }
  if (!new_input || now - input >= timeout_) {
    sent_end_ = now;
    return {beat(now)};
  }
  last_input_ = input;
  beats.push_back(beat(input));
  afk_ = false;
  start_ = sent_end_ = input;
  beats.push_back(beat(input));
  return beats;
}

}  // namespace hl::watch
