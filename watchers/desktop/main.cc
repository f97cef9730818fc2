// hl-watch-desktop: records the focused window and the time away from the keyboard of the
// desktop session it runs in (X11, or GNOME, KDE Plasma, sway and other wlroots compositors on
// Wayland) and sends them to an Hourlight server; with --pause or --resume, tells the running
// watcher to stop or start recording and quits; with --check, says which sources it finds.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <iostream>

#include "core/config.h"
#include "core/dirs.h"
#include "core/log.h"
#include "watchers/common/pause.h"
#include "watchers/common/settings.h"
#include "watchers/common/watcher.h"
#include "watchers/desktop/probe.h"
#include "watchers/desktop/takeover.h"

namespace {

using namespace hl;
using namespace hl::watch;

std::string host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
  return name;
}

std::string pause_path() { return core::get_data_dir(APP_NAME) + "/pause"; }

int pause_or_resume(const Settings& s) {
  if (s.command == Command::resume) {
    std::cout << (clear_pause(pause_path()) ? "Recording resumed." : "Recording was not paused.")
              << std::endl;
    return 0;
  }
  if (s.pause_for) {
    const auto until =
        std::chrono::time_point_cast<core::Duration>(std::chrono::system_clock::now()) +
        *s.pause_for;
    write_pause(pause_path(), until);
    std::cout << "Recording paused until " << core::format_log(until)
              << " UTC (hl-watch-desktop --resume resumes it sooner)." << std::endl;
  } else {
    write_pause(pause_path(), std::nullopt);
    std::cout << "Recording paused until hl-watch-desktop --resume." << std::endl;
  }
  return 0;
}

// A descriptor that becomes readable on SIGTERM or SIGINT, which no longer end the process.
int stop_signal_fd() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signalfd(-1, &signals, SFD_CLOEXEC);
}

// How long --check and the start wait for a source that reports once it has started.
constexpr std::chrono::milliseconds READY_PATIENCE{3000};

void log_sources(const core::Logger& log, const Probe& probe) {
  HL_INFO(log, "Session: {}", probe.session);
  if (probe.focus) {
    HL_INFO(log, "Focused window from {}", probe.focus->describe());
  } else {
    HL_WARNING(log, "No source for the focused window: only the time away is recorded");
  }
  for (const auto& why : probe.focus_not_found)
    HL_INFO(log, "Focused window not read from {}", why);
  if (probe.idle) {
    HL_INFO(log, "Time away from {}", probe.idle->describe());
  } else {
    HL_WARNING(log, "No source for the time away: it is not recorded");
  }
  for (const auto& why : probe.idle_not_found) HL_INFO(log, "Time away not read from {}", why);
}

// Where WAYLAND_DISPLAY names the compositor's socket.
std::string wayland_socket_path() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (display == nullptr || *display == '\0') return {};
  if (display[0] == '/') return display;
  return std::string(runtime != nullptr ? runtime : "") + "/" + display;
}

// How long a compositor that restarts (KWin replacing itself keeps its socket and drops its
// clients) may take before the end of its connection counts as the end of the session.
constexpr std::chrono::milliseconds RESTART_PATIENCE{3000};
constexpr std::chrono::milliseconds RESTART_RETRY{200};

// After the Wayland connection closed: the session probed again once the compositor accepts
// connections on its socket and offers at least the sources `old` had; null when it does not
// within RESTART_PATIENCE, when its socket is gone (the session ended) or a stop signal came.
// `old` is given up: its sources go before their connections.
std::unique_ptr<Probe> reconnect(Probe& old, core::Duration resolution, int stop_fd) {
  const bool had_focus = old.focus != nullptr, had_idle = old.idle != nullptr;
  const std::string socket = wayland_socket_path();
  old.idle.reset();
  old.focus.reset();
  old.bus.reset();
  old.wayland.reset();
  const auto deadline = std::chrono::steady_clock::now() + RESTART_PATIENCE;
  while (std::chrono::steady_clock::now() < deadline && ::access(socket.c_str(), F_OK) == 0) {
    pollfd stop{stop_fd, POLLIN, 0};
    if (::poll(&stop, 1, static_cast<int>(RESTART_RETRY.count())) > 0) return nullptr;
    auto next = std::make_unique<Probe>(probe_session(resolution));
    if (next->wayland && (next->focus || !had_focus) && (next->idle || !had_idle)) return next;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread starts, so that every thread inherits the mask.
  const int stop_fd = stop_signal_fd();
  std::optional<Settings> settings;
  std::string old_config;
  try {
    old_config = take_over_configuration();
    const core::Config config = core::load_config_toml(APP_NAME, DEFAULT_CONFIG);
    ParseResult parsed = parse_settings(argc, argv, config, std::cout, std::cerr);
    if (!parsed.settings) return parsed.exit_code;
    settings = std::move(parsed.settings);
    if (settings->command == Command::pause || settings->command == Command::resume) {
      return pause_or_resume(*settings);
    }
  } catch (const std::exception& e) {
    std::cerr << APP_NAME << ": " << e.what() << std::endl;
    return 1;
  }

  if (settings->command == Command::check) {
    Probe probe = probe_session(settings->poll);
    wait_until_ready(probe, READY_PATIENCE);
    const CheckReport report = check_report(probe);
    std::cout << APP_NAME << ' ' << version() << '\n' << report.text << std::flush;
    return report.works ? 0 : 1;
  }

  auto probe = std::make_unique<Probe>(probe_session(settings->poll));
  if (!probe->focus && !probe->idle) {
    std::string why;
    for (const auto& r : probe->focus_not_found) why += (why.empty() ? "" : "; ") + r;
    std::cerr << APP_NAME << ": found nothing to record in this session: " << why
              << " (hl-watch-desktop --check tells more)" << std::endl;
    return 1;
  }
  core::setup_logging(std::string(APP_NAME), settings->testing, settings->verbose,
                      /*log_stderr=*/true, /*log_file=*/true);

  return core::run_main([&] {
    const auto log = core::get_logger("main");
    const Settings& s = *settings;
    const Privacy privacy(s.privacy);
    const std::string hostname = host_name();
    const std::string spool =
        core::get_data_dir(APP_NAME) + (s.testing ? "/spool-testing.sqlite" : "/spool.sqlite");
    HL_INFO(log, "hl-watch-desktop {} sending to http://{}:{} as host {} (poll {} s, timeout {} s)",
            version(), s.host, s.port, hostname, core::duration_to_seconds(s.poll),
            core::duration_to_seconds(s.timeout));
    if (!old_config.empty()) HL_INFO(log, "Took over the settings of {}", old_config);
    take_over_pause(pause_path());
    {
      Spool taken(spool);
      take_over_spool(taken, s.testing);
    }
    log_sources(log, *probe);
    Sender sender({.host = s.host, .port = s.port, .spool_path = spool},
                  {window_bucket(hostname), afk_bucket(hostname)});
    for (;;) {
      Watcher watcher(s, probe->sources(), sender, privacy, pause_path(), hostname);
      if (watcher.run(stop_fd) == Watcher::Ended::stopped) break;
      if (!probe->wayland || !(probe = reconnect(*probe, s.poll, stop_fd))) {
        HL_INFO(log, "The session ended");
        break;
      }
      HL_INFO(log, "The compositor restarted: recording again");
      log_sources(log, *probe);
    }
    sender.stop(std::chrono::seconds(3));
    HL_INFO(log, "Stopped");
    return 0;
  });
}
