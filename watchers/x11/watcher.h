// The watcher's main loop: waits for X events, the poll tick and the stop signal, turns what it
// sees into heartbeats of the window and afk buckets, and hands them to the sender. Privacy
// settings and the pause are applied here, before anything is handed on.
//
//   Watcher watcher(settings, *desktop, sender, privacy, pause_path, hostname);
//   return watcher.run(signal_fd);
#pragma once

#include <string>

#include "watchers/x11/afk.h"
#include "watchers/x11/desktop.h"
#include "watchers/x11/heartbeat.h"
#include "watchers/x11/pause.h"
#include "watchers/x11/privacy.h"
#include "watchers/x11/sender.h"
#include "watchers/x11/settings.h"
#include "watchers/x11/window.h"

namespace hl::watch {

inline constexpr std::string_view CLIENT_NAME = "hl-watch-x11";

// The watcher's two buckets on `hostname`: hl-watcher-window_<hostname> (currentwindow) and
// hl-watcher-afk_<hostname> (afkstatus).
[[nodiscard]] BucketSpec window_bucket(const std::string& hostname);
[[nodiscard]] BucketSpec afk_bucket(const std::string& hostname);

class Watcher {
 public:
  // Keeps references to `desktop`, `sender` and `privacy`, which must outlive it.
  Watcher(const Settings& settings, Desktop& desktop, Sender& sender, const Privacy& privacy,
          std::string pause_path, const std::string& hostname);

  // Records until `stop_fd` becomes readable (a stop signal) or the X connection is lost, then
  // hands on the last state. Returns the exit status: 0 after a stop signal, 1 after a lost
  // connection.
  [[nodiscard]] int run(int stop_fd);

 private:
  // Re-reads the focused window and hands on what changed; false when nothing was.
  bool refresh_window(core::Timestamp now);
  void poll_tick(core::Timestamp now);
  void send_window(const std::vector<DataBeat>& beats);
  void send_status(const std::vector<StatusBeat>& beats);
  // Checks the pause file, logging when the recording stops or starts again.
  bool paused(core::Timestamp now);

  Desktop& desktop_;
  Sender& sender_;
  const Privacy& privacy_;
  const core::Duration poll_;
  const core::Duration pulsetime_;
  const std::string window_bucket_;
  const std::string afk_bucket_;
  PauseWatch pause_;
  bool paused_ = false;
  bool warned_no_idle_ = false;
  WindowTracker windows_;
  AfkTracker afk_;
};

}  // namespace hl::watch
