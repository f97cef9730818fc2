#include "core/dirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace hl::core {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view APP_NAME = "hourlight";

fs::path home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  // getpwuid_r keeps the lookup thread-safe.
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  throw DirectoryError("Cannot find the home directory: HOME is not set to an absolute path");
}

// An XDG variable counts only when it holds an absolute path.
fs::path xdg_or(const char* variable, const fs::path& fallback_under_home) {
  if (const char* value = std::getenv(variable); value != nullptr && *value == '/') return value;
  return home_dir() / fallback_under_home;
}

enum class Kind { data, config, cache, log };

fs::path base_dir(Kind kind) {
#ifdef __APPLE__
  switch (kind) {
    case Kind::data:
      return home_dir() / "Library/Application Support" / APP_NAME;
    case Kind::config:
      return home_dir() / "Library/Preferences" / APP_NAME;
    case Kind::cache:
      return home_dir() / "Library/Caches" / APP_NAME;
    case Kind::log:
      return home_dir() / "Library/Logs" / APP_NAME;
  }
#else
  switch (kind) {
    case Kind::data:
      return xdg_or("XDG_DATA_HOME", ".local/share") / APP_NAME;
    case Kind::config:
      return xdg_or("XDG_CONFIG_HOME", ".config") / APP_NAME;
    case Kind::cache:
      return xdg_or("XDG_CACHE_HOME", ".cache") / APP_NAME;
    case Kind::log:
      return xdg_or("XDG_STATE_HOME", ".local/state") / APP_NAME / "log";
  }
#endif
  throw DirectoryError("Unknown directory kind");
}

std::string lookup(Kind kind, std::string_view subpath) {
  fs::path path = base_dir(kind);
  // The sub-path always stays below the base, even when it starts with "/".
  if (!subpath.empty()) path /= fs::path(subpath).relative_path();
  std::string text = path.string();
  ensure_directory(text);
  return text;
}

}  // namespace

void ensure_directory(const std::string& path) {
  // Walk down from the root, creating each missing component. EEXIST for a directory means that
  // it was there already or that someone else just created it: both are fine. Other errors on
  // an existing directory (no write permission on its parent, a read-only file system) are
  // fine too.
  fs::path current;
  for (const auto& part : fs::path(path)) {
    current /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    const int error = errno;
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (error == EEXIST) {
      throw DirectoryError("Cannot create directory '" + path + "': '" + current.string() +
                           "' exists and is not a directory");
    }
    throw DirectoryError("Cannot create directory '" + current.string() +
                         "': " + std::generic_category().message(error));
  }
}

std::string get_data_dir(std::string_view subpath) { return lookup(Kind::data, subpath); }
std::string get_cache_dir(std::string_view subpath) { return lookup(Kind::cache, subpath); }
std::string get_config_dir(std::string_view subpath) { return lookup(Kind::config, subpath); }
std::string get_log_dir(std::string_view subpath) { return lookup(Kind::log, subpath); }

}  // namespace hl::core
