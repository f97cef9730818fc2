/*
 * Builds the server's settings from built-in defaults, one section of the configuration and the
 * command line, where the later source wins. The command line is parsed first, because it decides
 * which section is read and whether the configuration is needed at all. Small helpers then read
 * one setting each and throw SettingsError naming the setting and its section. The options that
 * were given are applied last, and the storage method is looked up from the final name. The
 * default configuration text must keep to the names and kinds that these helpers accept.
 */
#include "server/config.h"

#include <charconv>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "server/api/api.h"

namespace hl::server {
namespace {

// Yields one piece more than there are separators, empty ones included: "a,,b" gives "a", "" and
// "b", and empty text gives one empty piece. The pieces are views into `text`, which must outlive
// them.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(sep, start);
    // An `end` of npos passed as the length takes the rest of the text.
    pieces.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

// Also covers a section that is not a table, which is reported as the missing key. The result
// refers into `table`.
const core::ConfigValue& member(const core::ConfigValue& table, const std::string& section,
                                const std::string& key) {
  if (!table.is_table() || !table.contains(key)) {
    throw SettingsError(
        fmt::format("Missing setting '{}' in section [{}] of the configuration", key, section));
  }
  return table.at(key);
}

std::string text_setting(const core::ConfigValue& table, const std::string& section,
                         const std::string& key) {
  const auto& value = member(table, section, key);
  if (!value.is_string()) {
    throw SettingsError(fmt::format(
        "Setting '{}' in section [{}] of the configuration must be text", key, section));
  }
  return value.as_string().str;
}

// Accepts an integer or text, as the default configuration writes the port in quotes. -1 marks a
// value of another kind or unreadable text, so all bad values end in the one range check below.
int port_setting(const core::ConfigValue& table, const std::string& section) {
  const auto& value = member(table, section, "port");
  std::int64_t port = -1;
  if (value.is_integer()) {
    port = value.as_integer();
  } else if (value.is_string()) {
    const std::string& text = value.as_string().str;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole text must be digits of a number: for "5600x" from_chars succeeds but stops at the
    // "x", so `end` falls short and the value is refused.
    if (ec != std::errc() || end != text.data() + text.size()) port = -1;
  }
  if (port < 0 || port > 65535) {
    throw SettingsError(
        fmt::format("Setting 'port' in section [{}] of the configuration is not a port number: {}",
                    section, toml::format(value)));
  }
  return static_cast<int>(port);
}

// `table` must already be known to be a table, because unlike its neighbours this does not test
// it; parse_settings reads the required text settings first, and those throw otherwise. An absent
// setting means no pages.
CustomStaticMap custom_static_setting(const core::ConfigValue& table, const std::string& section) {
  CustomStaticMap pages;
  if (!table.contains("custom_static")) return pages;
  const auto& value = table.at("custom_static");
  if (!value.is_table()) {
    throw SettingsError(fmt::format(
        "Setting 'custom_static' in section [{}] of the configuration must be a table", section));
  }
  for (const auto& [name, path] : value.as_table()) {
    if (!path.is_string()) {
      throw SettingsError(fmt::format(
          "Custom static page '{}' in section [{}] of the configuration must be a path (text)",
          name, section));
    }
    pages.emplace_back(name, path.as_string().str);
  }
  return pages;
}

// A count of copies: a whole number from 0 (absent: the default).
int backups_setting(const core::ConfigValue& table, const std::string& section, int fallback) {
  if (!table.is_table() || !table.contains("backups")) return fallback;
  const auto& value = table.at("backups");
  // The kind is tested first, since as_integer() is only valid on an integer. The upper bound also
  // makes the cast to int below lossless.
  if (!value.is_integer() || value.as_integer() < 0 || value.as_integer() > 100000) {
    throw SettingsError(fmt::format(
        "Setting 'backups' in section [{}] of the configuration must be a whole number of copies "
        "to keep (0 turns automatic backups off): {}",
        section, toml::format(value)));
  }
  return static_cast<int>(value.as_integer());
}

// Seconds between two rounds of sync: a whole number from 1 (absent: the default).
int sync_interval_setting(const core::ConfigValue& table, const std::string& section,
                          int fallback) {
  if (!table.is_table() || !table.contains("sync_interval")) return fallback;
  const auto& value = table.at("sync_interval");
  // Unlike the port, a number in quotes is refused here. The bounds run from one second to one
  // day, so 0 cannot turn sync off.
  if (!value.is_integer() || value.as_integer() < 1 || value.as_integer() > 86400) {
    throw SettingsError(fmt::format(
        "Setting 'sync_interval' in section [{}] of the configuration must be a whole number of "
        "seconds from 1 to 86400: {}",
        section, toml::format(value)));
  }
  return static_cast<int>(value.as_integer());
}

}  // namespace

// fmt fills {0} in both sections, so any literal brace added to this text must be doubled. The
// custom_static tables come after the plain keys of their section, because in TOML the keys that
// follow a table header belong to that table.
std::string default_config() {
  return fmt::format(R"([server]
host = "localhost"
port = "5600"
storage = "{0}"
cors_origins = ""
backups = 7
sync_folder = ""
sync_interval = 60

[server.custom_static]

[server-testing]
host = "localhost"
port = "5666"
storage = "{0}"
cors_origins = ""
backups = 7
sync_folder = ""
sync_interval = 60

[server-testing.custom_static])",
                     DEFAULT_STORAGE_METHOD);
}

// Each piece needs exactly one '=', so empty text, a trailing comma or a path containing '='
// throws. A repeated name keeps its first place but takes the last path: "a=/x,b=/y,a=/z" gives
// a=/z, then b=/y.
CustomStaticMap parse_str_to_dict(std::string_view text) {
  CustomStaticMap map;
  for (const auto piece : split(text, ',')) {
    const auto parts = split(piece, '=');
    if (parts.size() != 2) {
      throw SettingsError(fmt::format("Cannot parse key value pair: {}", piece));
    }
    std::string name(parts[0]);
    std::string path(parts[1]);
    auto it = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == name; });
    if (it != map.end()) {
      it->second = std::move(path);
    } else {
      map.emplace_back(std::move(name), std::move(path));
    }
  }
  return map;
}

// Empty pieces are dropped, so "a,,b" gives two origins. Spaces are kept: "a, b" gives "a" and "
// b".
std::vector<std::string> split_cors_origins(std::string_view text) {
  std::vector<std::string> origins;
  for (const auto piece : split(text, ',')) {
    if (!piece.empty()) origins.emplace_back(piece);
  }
  return origins;
}

// Returns either settings with code 0, or no settings and the exit code for the process. Problems
// in the configuration or in the custom static pairs are thrown as SettingsError instead, and what
// load_config throws passes through.
ParseResult parse_settings(int argc, const char* const* argv,
                           const std::function<core::Config()>& load_config, std::ostream& out,
                           std::ostream& err) {
  CLI::App app("Starts an Hourlight server", "hl-server");
  app.failure_message(CLI::FailureMessage::help);
  Settings s;
  // Values with a counterpart in the configuration wait in these locals, because the configuration
  // is read later and would overwrite them in `s`. The plain flags go straight into `s`.
  std::string host, storage, cors_origins, custom_static, backup_file, restore_file, sync_folder;
  int port = 0;
  app.add_flag("--testing", s.testing,
               "Run hl-server in testing mode using different ports and database");
  app.add_flag("--verbose", s.verbose, "Be chatty.");
  app.add_flag("--version", s.version, "Print version and quit");
  app.add_flag("--log-json", s.log_json, "Output the logs in JSON format");
  app.add_option("--host", host, "Which host address to bind the server to");
  app.add_option("--port", port, "Which port to run the server on")->check(CLI::Range(0, 65535));
  app.add_option("--storage", storage,
                 "The method to use for storing data. Some storage methods need additional "
                 "packages to be installed. Available: orm, memory, sqlite.");
  app.add_option("--cors-origins", cors_origins,
                 "CORS origins to allow (as a comma separated list)");
  app.add_option(
      "--custom-static", custom_static,
      "The custom static directories. Format: watcher_name=path,watcher_name2=path2,...");
  app.add_option("--backup", backup_file,
                 "Write a copy of the database to this file and quit (safe while another "
                 "hl-server runs; honours --testing and --storage)");
  app.add_option("--restore", restore_file,
                 "Put this backup (.db.zst or .db) back in place of the database after checking "
                 "it, keeping the replaced file aside, and quit (refused while an hl-server runs "
                 "on that database; honours --testing and --storage)")
      ->excludes("--backup");
  app.add_option("--sync-folder", sync_folder,
                 "Sync with other devices through this folder (kept in step by Syncthing or any "
                 "file-sync tool)");
  try {
    // A request for help also arrives as a ParseError; app.exit prints the help and returns 0 for
    // it, and a nonzero code for real errors.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return {std::nullopt, app.exit(e, out, err)};
  }
  // Answered before the configuration is loaded, so a missing or broken one cannot prevent it.
  if (s.version) {
    out << server_version() << '\n';
    return {std::nullopt, 0};
  }

  const core::Config config = load_config();
  const std::string section_name = s.testing ? "server-testing" : "server";
  if (!config.is_table() || !config.contains(section_name)) {
    throw SettingsError(fmt::format("Missing section [{}] in the configuration", section_name));
  }
  const auto& section = config.at(section_name);
  // The section is checked in full even where an option will replace the value: a bad port in the
  // configuration throws although --port was given.
  s.host = text_setting(section, section_name, "host");
  s.port = port_setting(section, section_name);
  s.storage = text_setting(section, section_name, "storage");
  std::string origins_text = text_setting(section, section_name, "cors_origins");
  s.custom_static = custom_static_setting(section, section_name);
  s.backups = backups_setting(section, section_name, s.backups);
  // May be absent, unlike the text settings above; the default in `s` then stays.
  if (section.is_table() && section.contains("sync_folder")) {
    s.sync_folder = text_setting(section, section_name, "sync_folder");
  }
  s.sync_interval = sync_interval_setting(section, section_name, s.sync_interval);

  // The count tells whether an option was given, which its value cannot: --port 0 must replace the
  // configured port, yet 0 is also what the local starts with.
  if (app.count("--host") > 0) s.host = host;
  if (app.count("--port") > 0) s.port = port;
  if (app.count("--storage") > 0) s.storage = storage;
  if (app.count("--cors-origins") > 0) origins_text = cors_origins;
  if (app.count("--custom-static") > 0) s.custom_static = parse_str_to_dict(custom_static);
  if (app.count("--backup") > 0) s.backup_file = backup_file;
  if (app.count("--restore") > 0) s.restore_file = restore_file;
  if (app.count("--sync-folder") > 0) s.sync_folder = sync_folder;
  // Split only now, so that the text from either source goes through the same rules.
  s.cors_origins = split_cors_origins(origins_text);

  // Looked up after the overrides, and before `s` is moved from in the next statement.
  auto method = datastore::find_storage_method(s.storage);
  return {ParsedSettings{std::move(s), std::move(method)}, 0};
}

}  // namespace hl::server
