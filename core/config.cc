/*
 * Loads a program's TOML settings over built-in defaults and saves new ones. Loading parses the
 * defaults first, then either creates a commented-out copy on disk and returns the defaults, or
 * parses the existing file and merges it into them. Saving checks the text by parsing it, then
 * writes a temporary file and renames it over the old one. Low-level helpers return an errno or
 * throw ConfigError, so callers see the reason together with the path.
 */
#include "core/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "core/dirs.h"

namespace hl::core {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) { return std::generic_category().message(error); }

// `source` is only a label for messages: a path for a file, a phrase for built-in text.
ConfigValue parse_toml(std::string_view text, const std::string& source) {
  std::istringstream stream{std::string(text)};
  try {
    return toml::parse<toml::preserve_comments, OrderedTable, std::vector>(stream, source);
  } catch (const std::exception& e) {
    throw ConfigError("Invalid TOML in " + source + ": " + e.what());
  }
}

std::string read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ConfigError("Cannot read configuration file '" + path + "': " + reason(errno));
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is tried again.
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      throw ConfigError("Cannot read configuration file '" + path + "': " + reason(error));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Writes all of `text` to `fd`; returns 0 or the errno of the failure.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than asked; dropping those written lets the next round carry on
    // with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Creates `path` holding `text`. Returns false, writing nothing, when a file appeared there in
// the meantime (another process starting at the same moment).
bool create_exclusive(const std::string& path, std::string_view text) {
  // O_EXCL makes the existence check and the creation one step, so of two processes starting
  // together just one creates the file. The umask still reduces the 0666.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A dangling symbolic link or a directory also gives EEXIST but is no regular file, so it is
    // an error and not a lost race.
    if (errno == EEXIST && fs::is_regular_file(path)) return false;
    throw ConfigError("Cannot create configuration file '" + path + "': " + reason(errno));
  }
  const int error = write_all(fd, text);
  // close comes first in the condition so that it runs even after a failed write. When the write
  // succeeded, errno below is the one close set.
  if (::close(fd) != 0 || error != 0) {
    throw ConfigError("Cannot write configuration file '" + path +
                      "': " + reason(error ? error : errno));
  }
  return true;
}

bool is_number(const ConfigValue& v) { return v.is_integer() || v.is_floating(); }

bool numbers_equal(const ConfigValue& a, const ConfigValue& b) {
  if (a.is_integer() && b.is_integer()) return a.as_integer() == b.as_integer();
  if (a.is_floating() && b.is_floating()) return a.as_floating() == b.as_floating();
  const auto i = a.is_integer() ? a.as_integer() : b.as_integer();
  const double f = a.is_floating() ? a.as_floating() : b.as_floating();
  // Exact comparison: a real equals an integer only when it is that very whole number.
  if (!std::isfinite(f) || f != std::trunc(f) || f < -9223372036854775808.0 ||
      f >= 9223372036854775808.0) {
    return false;
  }
  // The range test above makes this cast defined: it admits -2^63 but not 2^63, which a 64-bit
  // integer cannot hold. So 1 equals 1.0, while 1.5 was already turned away for its fraction.
  return static_cast<toml::integer>(f) == i;
}

}  // namespace

std::string comment_out_defaults(std::string_view default_config) {
  std::string out;
  out.reserve(default_config.size() + 64);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = default_config.find('\n', start);
    const std::string_view line = default_config.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const std::size_t first = line.find_first_not_of(" \t\r\f\v");
    // "[server]\nport = 1\n" becomes "[server]\n#port = 1\n". Table headers stay active, so the
    // new file parses to empty tables, which change nothing when merged. The empty piece after a
    // final newline adds nothing.
    if (first != std::string_view::npos && line[first] != '[') out += '#';
    out += line;
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

bool config_values_equal(const ConfigValue& a, const ConfigValue& b) {
  // Must come before the type comparison, which would call an integer and a floating value
  // different.
  if (is_number(a) && is_number(b)) return numbers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case toml::value_t::string:
      // Compares the content only, so the quoting style of the text makes no difference.
      return a.as_string().str == b.as_string().str;
    case toml::value_t::array: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!config_values_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case toml::value_t::table: {
      const auto& x = a.as_table();
      const auto& y = b.as_table();
      // With equal sizes, finding every key of x in y proves that both hold the same keys, in
      // whatever order.
      if (x.size() != y.size()) return false;
      for (const auto& [key, value] : x) {
        auto it = y.find(key);
        if (it == y.end() || !config_values_equal(value, it->second)) return false;
      }
      return true;
    }
    case toml::value_t::boolean:
      return a.as_boolean() == b.as_boolean();
    case toml::value_t::offset_datetime:
      return a.as_offset_datetime() == b.as_offset_datetime();
    case toml::value_t::local_datetime:
      return a.as_local_datetime() == b.as_local_datetime();
    case toml::value_t::local_date:
      return a.as_local_date() == b.as_local_date();
    case toml::value_t::local_time:
      return a.as_local_time() == b.as_local_time();
    default:
      return true;  // both empty
  }
}

void merge_config(ConfigValue& defaults, const ConfigValue& file) {
  auto& target = defaults.as_table();
  for (const auto& [key, value] : file.as_table()) {
    auto it = target.find(key);
    if (it == target.end()) {
      target.emplace(key, value);
    } else if (it->second.is_table() && value.is_table()) {
      // Tables are merged in place, so defaults the file leaves out survive inside them.
      merge_config(it->second, value);
    } else if (!config_values_equal(it->second, value)) {
      it->second = value;
    }
  }
}

std::string config_file_path(std::string_view appname) {
  return (fs::path(get_config_dir(appname)) / (std::string(appname) + ".toml")).string();
}

Config load_config_toml(std::string_view appname, std::string_view default_config) {
  const std::string path = config_file_path(appname);
  Config config = parse_toml(default_config, "the default configuration");
  std::error_code ec;
  // With an error code this does not throw. A failed lookup counts as not existing below, and the
  // attempt to create the file then reports the system's reason.
  const auto status = fs::status(path, ec);
  if (!fs::exists(status)) {
    // False means another process created the file just now; control then falls through and reads
    // that file like any existing one.
    if (create_exclusive(path, comment_out_defaults(default_config))) return config;
  } else if (!fs::is_regular_file(status)) {
    throw ConfigError("Cannot create configuration file '" + path +
                      "': something other than a regular file is in the way");
  }
  const Config file = parse_toml(read_file(path), path);
  merge_config(config, file);
  return config;
}

void save_config_toml(std::string_view appname, std::string_view config) {
  const std::string path = config_file_path(appname);
  // Parsed only as a check; the text itself is written later, so its comments and layout survive.
  const Config parsed = parse_toml(config, "the configuration to save for " + std::string(appname));
  // A lone table header such as "[server]" counts as a key and passes.
  if (parsed.as_table().empty()) {
    throw ConfigError("Refusing to save a configuration without any key to '" + path + "'");
  }
  // Placed beside the target because rename cannot cross file systems. mkstemp replaces the X
  // characters in this string, which then names the file to rename or remove.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw ConfigError("Cannot write configuration file '" + path + "': " + reason(errno));
  int error = write_all(fd, config);
  // Keep the permissions of the file being replaced; a new file is readable by all.
  struct stat old {};
  // mkstemp creates the file for its owner alone, so the mode must be set. The mask drops the file
  // type bits: 0100640 becomes 0640.
  const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  // close runs whatever happened before, but the first error is the one kept. The rename needs
  // every earlier step to have succeeded, so on failure the old file stays as it was.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    throw ConfigError("Cannot write configuration file '" + path + "': " + reason(error));
  }
}

}  // namespace hl::core
