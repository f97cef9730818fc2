// The watcher's settings: the configuration file (hl-watch-desktop.toml in the per-user
// configuration directory, written with every setting commented out on the first start) with
// the command line over it.
//
//   const core::Config config = core::load_config_toml("hl-watch-desktop", DEFAULT_CONFIG);
//   ParseResult parsed = parse_settings(argc, argv, config, std::cout, std::cerr);
//   if (!parsed.settings) return parsed.exit_code;   // --help, --version, usage errors
#pragma once

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/time.h"
#include "watchers/common/privacy.h"

namespace hl::watch {

inline constexpr std::string_view APP_NAME = "hl-watch-desktop";
// The program this one replaces: its configuration and spool are taken over on the first start.
inline constexpr std::string_view OLD_APP_NAME = "hl-watch-x11";

// The defaults that the configuration file is merged over. Top-level keys only.
inline constexpr std::string_view DEFAULT_CONFIG =
    R"toml(# The server to send to (--testing uses testing_port).
host = "localhost"
port = 5600
testing_port = 5666
# Seconds between heartbeats while nothing changes.
poll = 1.0
# Seconds without keyboard or mouse input before you count as away.
timeout = 180.0
# false: send no window titles at all.
titles = true
# Regular expressions (PCRE2, found anywhere in the text; "(?i)" ignores case). A window whose
# title matches is sent with the title "excluded"; one whose app (its Wayland app_id, or the
# class of its X11 WM_CLASS) matches, with app and title "excluded".
# For example: exclude_title = ["(?i)private browsing", "bank"]
exclude_title = []
exclude_app = []
)toml";

// A setting that cannot be used (wrong kind, out of range, a bad pattern). The message says
// which and why.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Command {
  watch,   // record until stopped
  pause,   // write the pause file and exit
  resume,  // remove the pause file and exit
  check,   // say which sources the session offers and exit
};

struct Settings {
  std::string host;
  int port = 0;
  core::Duration poll{0};
  core::Duration timeout{0};
  PrivacySettings privacy;
  bool testing = false;
  bool verbose = false;
  Command command = Command::watch;
  std::optional<core::Duration> pause_for;  // --pause MINUTES; absent: until --resume
};

struct ParseResult {
  std::optional<Settings> settings;  // absent when the program should exit with exit_code
  int exit_code = 0;
};

// The program's version text.
[[nodiscard]] std::string_view version();

// Parses the command line over `config`. --help and --version print to `out`, usage errors to
// `err`; both leave `settings` absent. Throws SettingsError for an unusable configured value or
// option value.
[[nodiscard]] ParseResult parse_settings(int argc, const char* const* argv,
                                         const core::Config& config, std::ostream& out,
                                         std::ostream& err);

}  // namespace hl::watch
