// hl-watch-x11: records the focused window and the time away from the keyboard of an X11
// desktop and sends them to an Hourlight server; with --pause or --resume, tells the running
// watcher to stop or start recording and quits.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <iostream>

#include "core/config.h"
#include "core/dirs.h"
#include "core/log.h"
#include "watchers/x11/pause.h"
#include "watchers/x11/settings.h"
#include "watchers/x11/watcher.h"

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
              << " UTC (hl-watch-x11 --resume resumes it sooner)." << std::endl;
  } else {
    write_pause(pause_path(), std::nullopt);
    std::cout << "Recording paused until hl-watch-x11 --resume." << std::endl;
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

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread starts, so that every thread inherits the mask.
  const int stop_fd = stop_signal_fd();
  std::optional<Settings> settings;
  std::unique_ptr<Desktop> desktop;
  try {
    const core::Config config = core::load_config_toml(APP_NAME, DEFAULT_CONFIG);
    ParseResult parsed = parse_settings(argc, argv, config, std::cout, std::cerr);
    if (!parsed.settings) return parsed.exit_code;
    settings = std::move(parsed.settings);
    if (settings->command != Command::watch) return pause_or_resume(*settings);
    desktop = Desktop::connect();
    core::setup_logging(std::string(APP_NAME), settings->testing, settings->verbose,
                        /*log_stderr=*/true, /*log_file=*/true);
  } catch (const NoDisplay& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << APP_NAME << ": " << e.what() << std::endl;
    return 1;
  }

  return core::run_main([&] {
    const auto log = core::get_logger("main");
    const Settings& s = *settings;
    const Privacy privacy(s.privacy);
    const std::string hostname = host_name();
    const std::string spool =
        core::get_data_dir(APP_NAME) + (s.testing ? "/spool-testing.sqlite" : "/spool.sqlite");
    if (const char* session = std::getenv("XDG_SESSION_TYPE");
        session != nullptr && std::string_view(session) == "wayland") {
      HL_WARNING(log, "This is a Wayland session: only the windows of X11 programs are seen");
    }
    HL_INFO(log, "hl-watch-x11 {} sending to http://{}:{} as host {} (poll {} s, timeout {} s)",
            version(), s.host, s.port, hostname, core::duration_to_seconds(s.poll),
            core::duration_to_seconds(s.timeout));
    Sender sender({.host = s.host, .port = s.port, .spool_path = spool},
                  {window_bucket(hostname), afk_bucket(hostname)});
    Watcher watcher(s, *desktop, sender, privacy, pause_path(), hostname);
    const int status = watcher.run(stop_fd);
    sender.stop(std::chrono::seconds(3));
    HL_INFO(log, "Stopped");
    return status;
  });
}
