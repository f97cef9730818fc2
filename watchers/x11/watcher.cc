#include "watchers/x11/watcher.h"

#include <poll.h>

#include "core/log.h"

namespace hl::watch {
namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("watcher");
  return log;
}

core::Timestamp now_utc() {
  return std::chrono::time_point_cast<core::Duration>(std::chrono::system_clock::now());
}

}  // namespace

BucketSpec window_bucket(const std::string& hostname) {
  return {"hl-watcher-window_" + hostname, "currentwindow", std::string(CLIENT_NAME), hostname};
}

BucketSpec afk_bucket(const std::string& hostname) {
  return {"hl-watcher-afk_" + hostname, "afkstatus", std::string(CLIENT_NAME), hostname};
}

Watcher::Watcher(const Settings& settings, Desktop& desktop, Sender& sender, const Privacy& privacy,
                 std::string pause_path, const std::string& hostname)
    : desktop_(desktop),
      sender_(sender),
      privacy_(privacy),
      poll_(settings.poll),
      pulsetime_(settings.poll + std::chrono::seconds(1)),
      window_bucket_(window_bucket(hostname).id),
      afk_bucket_(afk_bucket(hostname).id),
      pause_(std::move(pause_path)),
      afk_(settings.timeout) {}

int Watcher::run(int stop_fd) {
  using Steady = std::chrono::steady_clock;
  auto next_tick = Steady::now();
  bool pending = false;  // events already read off the connection wait to be handled
  for (;;) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next_tick - Steady::now());
    pollfd fds[2] = {{desktop_.fd(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    ::poll(fds, 2, pending ? 0 : static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
    const core::Timestamp now = now_utc();
    if (fds[1].revents != 0) {
      HL_INFO(logger(), "Stopping: sending the last state");
      if (!paused(now)) poll_tick(now);
      return 0;
    }
    if (desktop_.broken()) {
      HL_ERROR(logger(), "Lost the connection to the X server; stopping");
      if (!paused(now)) send_window(windows_.tick(now));
      return 1;
    }
    if ((desktop_.take_changes() || pending) && !paused(now)) refresh_window(now);
    if (Steady::now() >= next_tick) {
      next_tick += std::chrono::duration_cast<Steady::duration>(poll_);
      if (next_tick < Steady::now()) next_tick = Steady::now() + poll_;  // after a suspend
      if (!paused(now)) poll_tick(now);
    }
    // Replies read while handling may have brought events along; xcb keeps them queued, where
    // poll() cannot see them.
    pending = desktop_.take_changes();
  }
}

bool Watcher::paused(core::Timestamp now) {
  const bool paused = pause_.paused(now);
  if (paused != paused_) {
    HL_INFO(logger(), paused ? "Recording paused" : "Recording resumed");
    if (paused) windows_.forget();
    paused_ = paused;
  }
  return paused;
}

bool Watcher::refresh_window(core::Timestamp now) {
  std::optional<core::Json> data;
  if (const auto window = desktop_.active_window()) {
    desktop_.follow(*window);
    const WindowText text = desktop_.read(*window);
    // Neither class nor title: the window is gone already (or never said what it is).
    if (!text.app.empty() || !text.title.empty()) {
      data = privacy_.window_data(text.app, text.title);
    }
  }
  const auto beats = windows_.change(now, std::move(data));
  if (beats.empty()) return false;
  HL_DEBUG(logger(), "Focus: {}", beats.back().data.dump());
  send_window(beats);
  return true;
}

void Watcher::poll_tick(core::Timestamp now) {
  // A change found now is sent at `now`; otherwise the unchanged window is sent again.
  if (!refresh_window(now)) send_window(windows_.tick(now));
  if (const auto idle = desktop_.idle()) {
    send_status(afk_.update(now, *idle));
  } else if (!warned_no_idle_) {
    warned_no_idle_ = true;
    HL_WARNING(logger(),
               "The X server has no MIT-SCREEN-SAVER extension: time away is not recorded");
  }
}

void Watcher::send_window(const std::vector<DataBeat>& beats) {
  for (const DataBeat& b : beats) {
    sender_.submit(
        {window_bucket_, core::Event(b.timestamp, core::Duration::zero(), b.data), pulsetime_});
  }
}

void Watcher::send_status(const std::vector<StatusBeat>& beats) {
  for (const StatusBeat& b : beats) {
    HL_DEBUG(logger(), "Status {} at {}", b.afk ? "afk" : "not-afk", core::format_iso(b.timestamp));
    const core::Json data = {{"status", b.afk ? "afk" : "not-afk"}};
    sender_.submit({afk_bucket_, core::Event(b.timestamp, b.duration, data), pulsetime_});
  }
}

}  // namespace hl::watch
