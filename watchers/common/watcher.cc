#include "watchers/common/watcher.h"

#include <poll.h>
#include <time.h>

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

// How long the machine has been suspended since it started: the boot-time clock runs on
// through a suspend, the monotonic clock does not.
core::Duration time_suspended() {
  timespec boot{}, mono{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  const auto micros = [](const timespec& t) {
    return std::chrono::seconds(t.tv_sec) +
           std::chrono::duration_cast<core::Duration>(std::chrono::nanoseconds(t.tv_nsec));
  };
  return micros(boot) - micros(mono);
}

// A suspend shorter than this is taken for clock noise.
constexpr core::Duration SUSPEND_NOTICED = std::chrono::seconds(2);

}  // namespace

short wait_on_channels(const std::vector<Channel*>& channels, std::chrono::milliseconds timeout,
                       int extra_fd) {
  std::vector<pollfd> fds;
  fds.reserve(channels.size() + 1);
  for (Channel* channel : channels) {
    short events = POLLIN;
    const int fd = channel->prepare(events, timeout);
    fds.push_back({fd, events, 0});
  }
  fds.push_back({extra_fd, POLLIN, 0});  // poll() skips a negative descriptor
  ::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(timeout.count(), 0)));
  for (std::size_t i = 0; i < channels.size(); ++i) channels[i]->dispatch(fds[i].revents);
  return fds.back().revents;
}

BucketSpec window_bucket(const std::string& hostname) {
  return {"hl-watcher-window_" + hostname, "currentwindow", std::string(CLIENT_NAME), hostname};
}

BucketSpec afk_bucket(const std::string& hostname) {
  return {"hl-watcher-afk_" + hostname, "afkstatus", std::string(CLIENT_NAME), hostname};
}

Watcher::Watcher(const Settings& settings, SessionSources sources, Sender& sender,
                 const Privacy& privacy, std::string pause_path, const std::string& hostname)
    : sources_(std::move(sources)),
      sender_(sender),
      privacy_(privacy),
      poll_(settings.poll),
      pulsetime_(settings.poll + std::chrono::seconds(1)),
      window_bucket_(window_bucket(hostname).id),
      afk_bucket_(afk_bucket(hostname).id),
      pause_(std::move(pause_path)),
      afk_(settings.timeout) {}

Watcher::Ended Watcher::run(int stop_fd) {
  using Steady = std::chrono::steady_clock;
  auto next_tick = Steady::now();
  core::Duration suspended = time_suspended();
  core::Timestamp last_awake = now_utc();
  for (;;) {
    const auto timeout =
        std::max(std::chrono::ceil<std::chrono::milliseconds>(next_tick - Steady::now()),
                 std::chrono::milliseconds(0));
    const short stop_events = wait_on_channels(sources_.channels, timeout, stop_fd);
    const core::Timestamp now = now_utc();
    std::optional<core::Timestamp> slept_from;
    const core::Duration now_suspended = time_suspended();
    if (now_suspended - suspended >= SUSPEND_NOTICED) {
      HL_INFO(logger(), "The machine slept for {} s: counted as time away",
              core::duration_to_seconds(now_suspended - suspended));
      slept_from = last_awake;
    }
    suspended = now_suspended;
    last_awake = now;

    if (stop_events != 0) {
      HL_INFO(logger(), "Stopping: sending the last state");
      if (!paused(now)) poll_tick(now, slept_from);
      return Ended::stopped;
    }
    for (Channel* channel : sources_.channels) {
      if (!channel->closed()) continue;
      HL_INFO(logger(), "The {} closed: sending the last state", channel->name());
      if (!paused(now)) {
        send_window(windows_.tick(now));
        if (idle_known_) read_idle(now, slept_from);
      }
      return Ended::session_closed;
    }
    const bool focus_changed = sources_.focus != nullptr && sources_.focus->take_changes();
    const bool idle_changed = sources_.idle != nullptr && sources_.idle->take_changes();
    if (focus_changed && !paused(now)) refresh_window(now);
    if (Steady::now() >= next_tick) {
      next_tick += std::chrono::duration_cast<Steady::duration>(poll_);
      if (next_tick < Steady::now()) next_tick = Steady::now() + poll_;  // after a suspend
      if (!paused(now)) poll_tick(now, slept_from);
    } else if ((idle_changed || slept_from) && !paused(now)) {
      read_idle(now, slept_from);
    }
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
  if (sources_.focus == nullptr) return false;
  std::optional<core::Json> data;
  if (const auto window = sources_.focus->focused()) {
    data = privacy_.window_data(window->app, window->title);
  }
  const auto beats = windows_.change(now, std::move(data));
  if (beats.empty()) return false;
  HL_DEBUG(logger(), "Focus: {}", beats.back().data.dump());
  send_window(beats);
  return true;
}

void Watcher::read_idle(core::Timestamp now, std::optional<core::Timestamp> slept_from) {
  if (sources_.idle == nullptr) return;
  const auto idle = sources_.idle->idle(std::chrono::steady_clock::now());
  if (idle.has_value() != idle_known_) {
    idle_known_ = idle.has_value();
    if (idle_known_) {
      HL_INFO(logger(), "The time since the last input can be read again");
    } else {
      HL_WARNING(logger(), "The time since the last input cannot be read ({}); trying again",
                 sources_.idle->describe());
    }
  }
  if (idle) send_status(afk_.update(now, *idle, slept_from));
}

void Watcher::poll_tick(core::Timestamp now, std::optional<core::Timestamp> slept_from) {
  // A change found now is sent at `now`; otherwise the unchanged window is sent again.
  if (!refresh_window(now)) send_window(windows_.tick(now));
  read_idle(now, slept_from);
}

void Watcher::send_window(const std::vector<DataBeat>& beats) {
  for (const DataBeat& b : beats) {
    sender_.submit(
        {window_bucket_, core::Event(b.timestamp, core::Duration::zero(), b.data), pulsetime_});
  }
}

void Watcher::send_status(const std::vector<StatusBeat>& beats) {
  for (const StatusBeat& b : beats) {
    HL_DEBUG(logger(), "Status {} at {} for {} s", b.afk ? "afk" : "not-afk",
             core::format_iso(b.timestamp), core::duration_to_seconds(b.duration));
    const core::Json data = {{"status", b.afk ? "afk" : "not-afk"}};
    sender_.submit({afk_bucket_, core::Event(b.timestamp, b.duration, data), pulsetime_});
  }
}

}  // namespace hl::watch
