// Away-from-keyboard detection from the time since the last input. After `timeout` without
// input the status turns "afk", and that event is backdated to the moment of the last input, so
// the time away starts when the person left; the first input after it ends it.
//
//   AfkTracker afk(std::chrono::minutes(3));
//   for (const StatusBeat& b : afk.update(now, idle)) send(b);   // once per poll
#pragma once

#include <optional>
#include <vector>

#include "core/time.h"

namespace hl::watch {

// One heartbeat of the afkstatus bucket.
struct StatusBeat {
  core::Timestamp timestamp;
  core::Duration duration{0};
  bool afk = false;
  bool operator==(const StatusBeat&) const = default;
};

class AfkTracker {
 public:
  explicit AfkTracker(core::Duration timeout) : timeout_(timeout) {}

  // One reading: the time `now` and how long no input has come (`idle`). Returns the heartbeats
  // to send, in order:
  // - not afk, idle below the timeout: "not-afk" at now;
  // - not afk, idle reached the timeout: "afk" from the last input (now - idle) lasting `idle`;
  // - afk, no input since the last reading (idle grew), or input so long ago that it counts as
  //   away again: "afk" at now;
  // - afk, input came (idle shrank below the timeout): "afk" at the last input, closing the time
  //   away there, then "not-afk" from the last input lasting `idle`.
  [[nodiscard]] std::vector<StatusBeat> update(core::Timestamp now, core::Duration idle);
  [[nodiscard]] bool afk() const { return afk_; }

 private:
  const core::Duration timeout_;
  bool afk_ = false;
  std::optional<core::Duration> last_idle_;
};

}  // namespace hl::watch
