// Per-user directories of the application "hourlight". Everything the suite writes lives in one
// of four base directories; each program works in a sub-directory of its own (the server uses
// "hl-server"). Every lookup creates the directory when it is missing.
//
//   std::string db_dir = hl::core::get_data_dir("hl-server");
//   // Linux: $XDG_DATA_HOME/hourlight/hl-server, by default ~/.local/share/hourlight/hl-server
//
// Base directories on Linux, following the XDG base directory rules (a variable that is unset,
// empty or not an absolute path falls back to the default in brackets):
//   data    $XDG_DATA_HOME/hourlight       [~/.local/share/hourlight]
//   config  $XDG_CONFIG_HOME/hourlight     [~/.config/hourlight]
//   cache   $XDG_CACHE_HOME/hourlight      [~/.cache/hourlight]
//   log     $XDG_STATE_HOME/hourlight/log  [~/.local/state/hourlight/log]
// On macOS: ~/Library/Application Support/hourlight, ~/Library/Preferences/hourlight,
// ~/Library/Caches/hourlight and ~/Library/Logs/hourlight.
// The home directory is $HOME, else the account's home from the password database.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace hl::core {

// A per-user directory could not be found or created. The message names the path and the
// system's reason.
class DirectoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Each returns the base directory of its kind, joined with `subpath` as one more component when
// `subpath` is not empty. On return the directory exists: it and every missing parent are created
// (new directories get mode 0700, private to the user). A directory that exists already, or that
// another thread or process creates at the same moment, is success. Reads the environment on
// every call; nothing is cached. Thread-safe.
// Throws DirectoryError when the home directory cannot be found, or when a directory cannot be
// created (no permission, a file in the way).
[[nodiscard]] std::string get_data_dir(std::string_view subpath = {});
[[nodiscard]] std::string get_cache_dir(std::string_view subpath = {});
[[nodiscard]] std::string get_config_dir(std::string_view subpath = {});
[[nodiscard]] std::string get_log_dir(std::string_view subpath = {});

// Creates `path` and every missing parent (mode 0700). Success when it exists as a directory,
// also when another thread creates it concurrently. Thread-safe.
// Throws DirectoryError naming the path when something other than a directory is in the way or
// the system refuses.
void ensure_directory(const std::string& path);

}  // namespace hl::core
