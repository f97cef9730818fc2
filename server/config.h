// Start-up settings of hl-server: the built-in configuration text, the settings record made from
// the configuration file and the command line, and the parsing of both.
//
//   ParseResult parsed = parse_settings(
//       argc, argv, [] { return core::load_config_toml("hl-server", default_config()); },
//       std::cout, std::cerr);
//   if (!parsed.settings) return parsed.exit_code;      // --help, --version, usage errors
//   run(parsed.settings->settings, parsed.settings->storage_method);
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "datastore/storages/registry.h"
#include "server/http/custom_static.h"

namespace hl::server {

// The storage method that the built-in configuration names, in both sections.
inline constexpr std::string_view DEFAULT_STORAGE_METHOD = "orm";
// The defaults that the configuration file is merged over (ports are TOML strings).
[[nodiscard]] std::string default_config();

// A setting that cannot be used: a pair list that does not parse, a configured port that is not
// an integer, a configured value of the wrong kind. The message says which and why.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Settings {
  std::string host;
  int port = 0;
  std::string storage;
  std::vector<std::string> cors_origins;
  CustomStaticMap custom_static;
  bool testing = false;
  bool verbose = false;
  bool version = false;
  bool log_json = false;
  int backups = 7;                          // daily backups kept; 0: none
  std::optional<std::string> backup_file;   // --backup: write one copy there and quit
  std::optional<std::string> restore_file;  // --restore: put this copy back and quit
  std::string sync_folder;                  // sync through this folder; empty: off
  int sync_interval = 60;                   // seconds between two rounds of sync
};

// Splits "name=path,name2=path2" at every "," and each piece at every "="; a later name
// replaces an earlier one (keeping the earlier position). Nothing is trimmed. Throws
// SettingsError "Cannot parse key value pair: {piece}" for a piece without exactly one "="
// (an empty piece too, as a trailing comma leaves).
[[nodiscard]] CustomStaticMap parse_str_to_dict(std::string_view text);

// Splits at every "," and drops empty pieces; pieces are not trimmed.
[[nodiscard]] std::vector<std::string> split_cors_origins(std::string_view text);

struct ParsedSettings {
  Settings settings;
  datastore::StorageMethod storage_method;
};

struct ParseResult {
  std::optional<ParsedSettings> settings;  // absent: stop with exit_code
  int exit_code = 0;
};

// Parses the command line over the configuration that `load_config` gives: the section
// "server-testing" with --testing, else "server"; options that were given override the
// section's values; --custom-static replaces the whole configured map. --help and --version
// print to `out` and give no settings and exit code 0; an unknown option or a --port that is
// not an integer prints the usage and the error to `err` and gives the parser's non-zero exit
// code. In these three cases `load_config` is not called, so nothing is read or written.
// Throws what `load_config` throws, SettingsError (pair list, configured port or other values
// of the wrong kind) and core::NotFoundError "No storage method called '{id}'" for an unknown
// storage id.
[[nodiscard]] ParseResult parse_settings(int argc, const char* const* argv,
                                         const std::function<core::Config()>& load_config,
                                         std::ostream& out, std::ostream& err);

}  // namespace hl::server
