#include "watchers/common/settings.h"

#include <cmath>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

namespace hl::watch {
namespace {

constexpr double MAX_SECONDS = 24 * 3600;
constexpr double MAX_PAUSE_MINUTES = 7 * 24 * 60;

const core::ConfigValue& member(const core::Config& config, const std::string& key) {
  if (!config.is_table() || !config.contains(key)) {
    throw SettingsError(fmt::format("Missing setting '{}' in the configuration", key));
  }
  return config.at(key);
}

double number_setting(const core::Config& config, const std::string& key) {
  const auto& value = member(config, key);
  if (value.is_integer()) return static_cast<double>(value.as_integer());
  if (value.is_floating()) return value.as_floating();
  throw SettingsError(fmt::format("Setting '{}' of the configuration must be a number", key));
}

std::vector<std::string> patterns_setting(const core::Config& config, const std::string& key) {
  const auto& value = member(config, key);
  const auto bad =
      SettingsError(fmt::format("Setting '{}' of the configuration must be a list of texts", key));
  if (!value.is_array()) throw bad;
  std::vector<std::string> patterns;
  for (const auto& item : value.as_array()) {
    if (!item.is_string()) throw bad;
    patterns.push_back(item.as_string().str);
  }
  return patterns;
}

// Seconds in (0, MAX_SECONDS] as a duration.
core::Duration seconds_setting(const std::string& name, double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > MAX_SECONDS) {
    throw SettingsError(fmt::format("{} must be a number of seconds above 0 and at most {}, not {}",
                                    name, MAX_SECONDS, seconds));
  }
  return core::seconds_to_duration(seconds);
}

}  // namespace

std::string_view version() { return HL_WATCH_VERSION; }

ParseResult parse_settings(int argc, const char* const* argv, const core::Config& config,
                           std::ostream& out, std::ostream& err) {
  CLI::App app(
      "Records the focused window and the time away from the keyboard of your desktop (X11, or "
      "GNOME, KDE Plasma, sway and other wlroots compositors on Wayland) and sends them to an "
      "Hourlight server",
      std::string(APP_NAME));
  app.failure_message(CLI::FailureMessage::help);
  Settings s;
  bool show_version = false, resume = false;
  std::string host, pause_minutes;
  int port = 0;
  double poll = 0, timeout = 0;
  app.add_flag("--testing", s.testing, "Send to the testing server (port 5666)");
  app.add_flag("--verbose", s.verbose, "Be chatty.");
  app.add_flag("--version", show_version, "Print version and quit");
  app.add_option("--host", host, "The server's host name or address");
  app.add_option("--port", port, "The server's port")->check(CLI::Range(1, 65535));
  app.add_option("--poll", poll, "Seconds between heartbeats while nothing changes (default 1)");
  app.add_option("--timeout", timeout,
                 "Seconds without input before you count as away (default 180)");
  auto* pause = app.add_option("--pause", pause_minutes,
                               "Pause the recording of the running watcher, for MINUTES or until "
                               "--resume, and quit")
                    ->expected(0, 1)
                    ->type_name("[MINUTES]");
  auto* resume_flag = app.add_flag("--resume", resume, "Resume the recording and quit");
  pause->excludes(resume_flag);
  bool check = false;
  auto* check_flag = app.add_flag(
      "--check", check,
      "Say which sources this session offers for the focused window and for the time away, and "
      "quit (status 0 when both work)");
  check_flag->excludes(pause)->excludes(resume_flag);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return {std::nullopt, app.exit(e, out, err)};
  }
  if (show_version) {
    out << APP_NAME << ' ' << version() << '\n';
    return {std::nullopt, 0};
  }

  s.host = app.count("--host") > 0 ? host : [&] {
    const auto& value = member(config, "host");
    if (!value.is_string()) throw SettingsError("Setting 'host' of the configuration must be text");
    return value.as_string().str;
  }();
  const std::string port_key = s.testing ? "testing_port" : "port";
  const double configured_port = number_setting(config, port_key);
  if (configured_port != std::floor(configured_port) || configured_port < 1 ||
      configured_port > 65535) {
    throw SettingsError(
        fmt::format("Setting '{}' of the configuration is not a port number", port_key));
  }
  s.port = app.count("--port") > 0 ? port : static_cast<int>(configured_port);
  s.poll = seconds_setting("poll", app.count("--poll") > 0 ? poll : number_setting(config, "poll"));
  s.timeout = seconds_setting(
      "timeout", app.count("--timeout") > 0 ? timeout : number_setting(config, "timeout"));
  const auto& titles = member(config, "titles");
  if (!titles.is_boolean()) {
    throw SettingsError("Setting 'titles' of the configuration must be true or false");
  }
  s.privacy.titles = titles.as_boolean();
  s.privacy.exclude_title = patterns_setting(config, "exclude_title");
  s.privacy.exclude_app = patterns_setting(config, "exclude_app");

  if (resume) s.command = Command::resume;
  if (check) s.command = Command::check;
  if (pause->count() > 0) {
    s.command = Command::pause;
    if (!pause_minutes.empty()) {
      double minutes = 0;
      try {
        std::size_t used = 0;
        minutes = std::stod(pause_minutes, &used);
        if (used != pause_minutes.size()) minutes = -1;
      } catch (const std::exception&) {
        minutes = -1;
      }
      if (!std::isfinite(minutes) || minutes <= 0 || minutes > MAX_PAUSE_MINUTES) {
        throw SettingsError(fmt::format(
            "--pause MINUTES must be a number of minutes above 0 and at most {}, not {}",
            MAX_PAUSE_MINUTES, pause_minutes));
      }
      s.pause_for = core::seconds_to_duration(minutes * 60);
    }
  }
  return {std::move(s), 0};
}

}  // namespace hl::watch
