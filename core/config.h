// Configuration files of the suite's programs: a TOML file per program in its per-user
// configuration directory, read over built-in defaults. On the first start the file is created
// with every default present but commented out, so users see what they can change.
//
//   const hl::core::Config config = hl::core::load_config_toml("hl-server", defaults_text);
//   const hl::core::ConfigValue& server = config.at("server");
//   if (server.at("port").is_string()) { ... server.at("port").as_string().str ... }
//   std::int64_t n = server.at("port").as_integer();              // when it is an integer
//   std::string host = toml::find<std::string>(config, "server", "host");
//   for (const auto& [name, path] : server.at("custom_static").as_table()) { ... }
//
// Reading a document: `Config` is a toml11 value (tables, keys, strings, integers, ...).
// - `v.at("key")` (const or not) returns the member; throws std::out_of_range naming the key
//   when it is missing, and toml::type_error when `v` is not a table.
// - `v["key"]` on a non-const document does the same but inserts a missing key.
// - `v.contains("key")`, `v.is_string()`, `v.is_integer()`, `v.is_table()` ... test;
//   `v.as_string().str`, `v.as_integer()`, `v.as_floating()`, `v.as_boolean()`, `v.as_table()`
//   read (toml::type_error on the wrong kind); `toml::find<T>(v, "a", "b")` reads and converts.
// - Tables iterate in document order (defaults first, then keys only the file has).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <toml.hpp>

#include "core/ordered_table.h"

namespace hl::core {

// One value of a configuration document; a document is a table value. Comments of the default
// text are kept on its values; tables keep key order.
using ConfigValue = toml::basic_value<toml::preserve_comments, OrderedTable, std::vector>;
using Config = ConfigValue;

// A configuration file could not be read, parsed, created or written. The message names the
// file and gives the reason (for a parse error, the TOML reader's message with line and column).
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The path of the configuration file of `appname`: <get_config_dir(appname)>/<appname>.toml.
// Creates the directory. Throws DirectoryError when it cannot be created.
[[nodiscard]] std::string config_file_path(std::string_view appname);

// Loads the configuration of `appname` over the defaults in `default_config` (TOML text).
// When no regular file exists at config_file_path(appname), writes the commented-out form of the
// defaults there (exactly, no newline added) and returns the defaults. An existing file is never
// rewritten. Merge of the file into the defaults, recursively by table, in the file's key order:
// a key only the file has is appended; two tables are merged; two equal values keep the default
// (numbers by value, 1 == 1.0; text never equals a number; booleans equal only booleans); any
// other pair takes the file's value whatever its kind (a file table replaces a default value and
// the other way round). Returns a new document; the caller owns it.
// Throws ConfigError when the defaults or the file do not parse (the file is left untouched),
// when the file cannot be read, or when it cannot be created (for example because a directory of
// that name is in the way); DirectoryError when the directory cannot be created.
// Not meant for concurrent use on the same program's file (start-up only).
[[nodiscard]] Config load_config_toml(std::string_view appname, std::string_view default_config);

// Replaces the whole content of the configuration file of `appname` with `config` (TOML text),
// written exactly. The file is replaced in one step (a temporary file renamed over it).
// Throws ConfigError, writing nothing, when the text does not parse or holds no key at all
// (nothing but blanks and comments), or when the file cannot be written.
void save_config_toml(std::string_view appname, std::string_view config);

// The commented-out form of a default text: every line that holds something other than white
// space and does not start (after white space) with "[" gets "#" in front; other lines stay.
// Lines are split and joined at "\n" only.
[[nodiscard]] std::string comment_out_defaults(std::string_view default_config);

// Merges `file` into `defaults` as load_config_toml describes. Both must be tables.
void merge_config(ConfigValue& defaults, const ConfigValue& file);

// Equality used by the merge: numbers by value across integer and floating point, text exactly,
// tables and arrays member by member. Values of different kinds are otherwise unequal.
[[nodiscard]] bool config_values_equal(const ConfigValue& a, const ConfigValue& b);

}  // namespace hl::core
