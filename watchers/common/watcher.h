// The watcher's main loop: waits on the session's connections, the poll tick and the stop
// signal in one poll(), turns what the focus and idle sources report into heartbeats of the
// window and afk buckets, and hands them to the sender. Privacy settings and the pause are
// applied here, before anything is handed on. A suspend of the machine (the boot-time clock ran
// on while the monotonic clock stood still) counts as time away from the last input before it.
//
//   Watcher watcher(settings, {channels, focus, idle}, sender, privacy, pause_path, hostname);
//   return watcher.run(signal_fd);
#pragma once

#include <string>
#include <vector>

#include "watchers/common/afk.h"
#include "watchers/common/heartbeat.h"
#include "watchers/common/pause.h"
#include "watchers/common/privacy.h"
#include "watchers/common/sender.h"
#include "watchers/common/settings.h"
#include "watchers/common/source.h"
#include "watchers/common/window.h"

namespace hl::watch {

inline constexpr std::string_view CLIENT_NAME = "hl-watch-desktop";

// The watcher's two buckets on `hostname`: hl-watcher-window_<hostname> (currentwindow) and
// hl-watcher-afk_<hostname> (afkstatus).
[[nodiscard]] BucketSpec window_bucket(const std::string& hostname);
[[nodiscard]] BucketSpec afk_bucket(const std::string& hostname);

// Waits once, at most `timeout` (which a channel may lower), for `channels` and for `extra_fd`
// (skipped when negative), then lets every channel handle what arrived. Returns what poll() saw
// on `extra_fd`.
short wait_on_channels(const std::vector<Channel*>& channels, std::chrono::milliseconds timeout,
                       int extra_fd = -1);

// What a session offers the watcher; the objects belong to the caller and outlive the Watcher.
struct SessionSources {
  std::vector<Channel*> channels;  // every connection the sources read
  FocusSource* focus = nullptr;    // absent: only the time away is recorded
  IdleSource* idle = nullptr;      // absent: only the focused window is recorded
};

class Watcher {
 public:
  // Keeps references to `sender`, `privacy` and the sources, which must outlive it.
  Watcher(const Settings& settings, SessionSources sources, Sender& sender, const Privacy& privacy,
          std::string pause_path, const std::string& hostname);

  enum class Ended {
    stopped,         // a stop signal came
    session_closed,  // a connection of the session closed: the session ended, or the
                     // compositor restarts
  };
  // Records until `stop_fd` becomes readable (a stop signal) or a connection of the session
  // closes, then hands on the last state and says which of the two ended it.
  [[nodiscard]] Ended run(int stop_fd);

 private:
  // Re-reads the focused window and hands on what changed; false when nothing was.
  bool refresh_window(core::Timestamp now);
  void read_idle(core::Timestamp now, std::optional<core::Timestamp> slept_from);
  void poll_tick(core::Timestamp now, std::optional<core::Timestamp> slept_from);
  void send_window(const std::vector<DataBeat>& beats);
  void send_status(const std::vector<StatusBeat>& beats);
  // Checks the pause file, logging when the recording stops or starts again.
  bool paused(core::Timestamp now);

  const SessionSources sources_;
  Sender& sender_;
  const Privacy& privacy_;
  const core::Duration poll_;
  const core::Duration pulsetime_;
  const std::string window_bucket_;
  const std::string afk_bucket_;
  PauseWatch pause_;
  bool paused_ = false;
  bool idle_known_ = true;
  WindowTracker windows_;
  AfkTracker afk_;
};

}  // namespace hl::watch
