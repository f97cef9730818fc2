// Away-from-keyboard detection from the time since the last input. The "not-afk" event never
// runs past the last input: while the person is present it is extended to each new input, so a
// pause shorter than `timeout` stays part of it (the next input extends it over the pause), and
// after `timeout` without input the "afk" event begins exactly where "not-afk" ends, at the last
// input. The first input after that closes "afk" at that input and starts a new "not-afk". A
// sleep of the machine counts as away from the last input before it, however short the timeout.
//
// Heartbeats are stamped at the start of the event they extend, with the duration up to its
// end, so each one merges into the bucket's last event however late a reading comes.
//
//   AfkTracker afk(std::chrono::minutes(3));
//   for (const StatusBeat& b : afk.update(now, idle)) send(b);   // on each reading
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

  // One reading at `now` (wall clock): no input has come for `idle`. `slept_from`, when set,
  // says that the machine was asleep from that time until about `now`; the last input then lies
  // before it. Returns the heartbeats to send, in order (empty when nothing changed):
  // - present, idle below the timeout: "not-afk" from its start up to the last input;
  // - present, idle reached the timeout, or a sleep: "not-afk" closed at the last input, then
  //   "afk" from the last input up to now (after a sleep, only input after this reading counts,
  //   since an idle counter may stand still while the machine sleeps);
  // - away, no new input (or input only before the timeout was reached): "afk" up to now;
  // - away, input came: "afk" closed at that input, then "not-afk" starting there.
  // Times are taken to the millisecond, as the server keeps them.
  [[nodiscard]] std::vector<StatusBeat> update(core::Timestamp now, core::Duration idle,
                                               std::optional<core::Timestamp> slept_from = {});
  [[nodiscard]] bool afk() const { return afk_; }

 private:
  // Away since the last input: closes "not-afk" there (when present) and sends "afk" from
  // there up to `now`.
  void go_away(std::vector<StatusBeat>& beats, core::Timestamp now);
  [[nodiscard]] StatusBeat beat(core::Timestamp end) const { return {start_, end - start_, afk_}; }

  const core::Duration timeout_;
  bool started_ = false;
  bool afk_ = false;
  core::Timestamp start_{};       // where the current event began
  core::Timestamp last_input_{};  // the latest input known
  core::Timestamp sent_end_{};    // how far the current event was sent
  core::Timestamp not_before_{};  // input only counts after this (the reading after a sleep)
};

}  // namespace hl::watch
