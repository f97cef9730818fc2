// Settings from the configuration and the command line, without starting anything.
#include "server/config.h"

#include <sstream>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "server/api/api.h"

namespace hl::server {
namespace {

// Checks how default settings, configuration text and command-line arguments combine. Each run
// parses the default text, merges the case's own text over it, and gives the result to the
// settings parser with an argument list and two string streams for its output. Success comes back
// as settings; help, version and malformed options come back as an exit code without settings. A
// value that parses as text but cannot be used surfaces as an exception. The last test covers the
// name=path list parser by itself.
core::Config config_from(std::string_view defaults, std::string_view file = "") {
  std::istringstream d{std::string(defaults)};
  core::Config config = toml::parse<toml::preserve_comments, core::OrderedTable, std::vector>(d);
  // An empty text means there is no second layer, and the defaults stand as parsed.
  if (!file.empty()) {
    std::istringstream f{std::string(file)};
    // The second text is merged into the first, so its values win: a file with port = "5601" gives
    // 5601 in place of the default 5600.
    core::merge_config(config,
                       toml::parse<toml::preserve_comments, core::OrderedTable, std::vector>(f));
  }
  return config;
}

ParseResult parse(std::vector<std::string> args, const core::Config& config,
                  std::string* out = nullptr, std::string* err = nullptr) {
  // The first argument slot holds the program name, as in a real argv, so the case's own options
  // start at index 1.
  args.insert(args.begin(), "hl-server");
  std::vector<const char*> argv;
  // These pointers refer to the strings inside args, so they are taken only after the insert
  // above; growing args later could leave them dangling.
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream o, e;
  // The configuration is supplied by a callable that returns a copy, so the caller's object stays
  // as it was.
  auto result = parse_settings(
      static_cast<int>(argv.size()), argv.data(), [&] { return config; }, o, e);
  // The strings are assigned, not appended to, so a test can pass the same pair to several calls
  // and see only the latest output.
  if (out) *out = o.str();
  if (err) *err = e.str();
  return result;
}

TEST(ParseSettings, DefaultsSectionsAndOverrides) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string file;
    std::string host;
    int port;
    std::string storage;
    std::vector<std::string> origins;
    CustomStaticMap pages;
  };
  // The ports show which layer won: 5600 is the default, 5666 the default under --testing, 5601
  // and 5602 come from the file, and 5700 from the option. In the last case the file sets port 1
  // in [server], but --testing reads another section, so 5666 stays.
  const std::vector<Case> cases = {
      {"defaults", {}, "", "localhost", 5600, "orm", {}, {}},
      {"testing section", {"--testing"}, "", "localhost", 5666, "orm", {}, {}},
      {"configured port text", {}, "[server]\nport = \"5601\"\n", "localhost", 5601, "orm", {}, {}},
      {"configured port integer", {}, "[server]\nport = 5602\n", "localhost", 5602, "orm", {}, {}},
      {"option beats configuration",
       {"--port", "5700"},
       "[server]\nport = \"5601\"\n",
       "localhost",
       5700,
       "orm",
       {},
       {}},
      {"host and storage",
       {"--host", "0.0.0.0", "--storage", "memory"},
       "",
       "0.0.0.0",
       5600,
       "memory",
       {},
       {}},
      {"origins split, empty pieces dropped, blanks kept",
       {"--cors-origins", "a,, b,"},
       "",
       "localhost",
       5600,
       "orm",
       {"a", " b"},
       {}},
      {"configured origins",
       {},
       "[server]\ncors_origins = \"x,y\"\n",
       "localhost",
       5600,
       "orm",
       {"x", "y"},
       {}},
      {"configured pages",
       {},
       "[server.custom_static]\nw = \"/p\"\n",
       "localhost",
       5600,
       "orm",
       {},
       {{"w", "/p"}}},
      {"option pages replace configured ones",
       {"--custom-static", "one=/p,two=/q"},
       "[server.custom_static]\nw = \"/p\"\n",
       "localhost",
       5600,
       "orm",
       {},
       {{"one", "/p"}, {"two", "/q"}}},
      {"testing section ignores the other",
       {"--testing"},
       "[server]\nport = \"1\"\n",
       "localhost",
       5666,
       "orm",
       {},
       {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto result = parse(tc.args, config_from(default_config(), tc.file));
    // An assertion rather than an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(result.settings);
    const Settings& s = result.settings->settings;
    EXPECT_EQ(s.host, tc.host);
    EXPECT_EQ(s.port, tc.port);
    EXPECT_EQ(s.storage, tc.storage);
    // The storage method that was looked up must carry the same id as the configured name, so the
    // two cannot drift apart.
    EXPECT_EQ(result.settings->storage_method.sid, tc.storage);
    EXPECT_EQ(s.cors_origins, tc.origins);
    EXPECT_EQ(s.custom_static, tc.pages);
  }
}

// Both states are checked: without the options the three flags are false rather than left unset,
// and with them all three turn true.
TEST(ParseSettings, FlagsAlwaysSetTheirFields) {
  const auto none = parse({}, config_from(default_config()));
  ASSERT_TRUE(none.settings);
  EXPECT_FALSE(none.settings->settings.testing);
  EXPECT_FALSE(none.settings->settings.verbose);
  EXPECT_FALSE(none.settings->settings.log_json);
  const auto all = parse({"--testing", "--verbose", "--log-json"}, config_from(default_config()));
  ASSERT_TRUE(all.settings);
  EXPECT_TRUE(all.settings->settings.testing);
  EXPECT_TRUE(all.settings->settings.verbose);
  EXPECT_TRUE(all.settings->settings.log_json);
}

// These outcomes are reported by exit code, not by exception: version and help end with 0 and
// write to the output stream, while bad options end with a non-zero code and write the usage to
// the error stream.
TEST(ParseSettings, StopsWithoutSettings) {
  std::string out, err;
  auto version = parse({"--version"}, config_from(default_config()), &out, &err);
  EXPECT_FALSE(version.settings);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(out, std::string(server_version()) + "\n");
  auto help = parse({"--help"}, config_from(default_config()), &out, &err);
  EXPECT_FALSE(help.settings);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(out.find("Starts an Hourlight server"), std::string::npos);
  // 70000 is a valid integer but above 65535, the highest TCP port, so the range is checked as
  // well as the syntax.
  for (const auto& bad :
       std::vector<std::vector<std::string>>{{"--port", "abc"}, {"--bogus"}, {"--port", "70000"}}) {
    SCOPED_TRACE(bad[0]);
    auto result = parse(bad, config_from(default_config()), &out, &err);
    EXPECT_FALSE(result.settings);
    EXPECT_NE(result.exit_code, 0);
    EXPECT_NE(err.find("Usage"), std::string::npos) << err;
  }
}

// An unknown storage name passes option parsing and fails later, at the lookup, with its own error
// type. Bad configuration values throw SettingsError, unlike a bad --port on the command line,
// which only yields an exit code.
TEST(ParseSettings, UnusableValuesThrow) {
  EXPECT_THROW(parse({"--storage", "other"}, config_from(default_config())), core::NotFoundError);
  EXPECT_THROW(parse({}, config_from(default_config(), "[server]\nport = \"x\"\n")), SettingsError);
  EXPECT_THROW(parse({}, config_from(default_config(), "[server]\nport = -1\n")), SettingsError);
  EXPECT_THROW(parse({}, config_from(default_config(), "[server]\ncors_origins = [1]\n")),
               SettingsError);
  EXPECT_THROW(parse({}, config_from(default_config(), "[server.custom_static]\nw = 1\n")),
               SettingsError);
}

TEST(ParseSettings, BackupCountAndBackupFile) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string file;
    int backups;
    std::optional<std::string> backup_file;
  };
  // Zero is a valid count and is kept, not replaced by the default 7. A single backup file leaves
  // the count alone.
  for (const auto& tc : std::vector<Case>{
           {"default", {}, "", 7, std::nullopt},
           {"configured off", {}, "[server]\nbackups = 0\n", 0, std::nullopt},
           {"testing section", {"--testing"}, "[server-testing]\nbackups = 3\n", 3, std::nullopt},
           {"one copy", {"--backup", "/tmp/copy.db"}, "", 7, "/tmp/copy.db"},
       }) {
    SCOPED_TRACE(tc.name);
    const auto result = parse(tc.args, config_from(default_config(), tc.file));
    ASSERT_TRUE(result.settings);
    EXPECT_EQ(result.settings->settings.backups, tc.backups);
    EXPECT_EQ(result.settings->settings.backup_file, tc.backup_file);
  }
  // The count is stricter than the port: the text "7" is refused here, although a port may be
  // written as text.
  for (const char* bad : {"[server]\nbackups = -1\n", "[server]\nbackups = \"7\"\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse({}, config_from(default_config(), bad)), SettingsError);
  }
}

TEST(PairList, ParsesAndRefuses) {
  // A repeated key keeps its last value, so a ends up as /z.
  EXPECT_EQ(parse_str_to_dict("a=/x,b=/y,a=/z"), (CustomStaticMap{{"a", "/z"}, {"b", "/y"}}));
  // Blanks are part of the key and the value; nothing is trimmed.
  EXPECT_EQ(parse_str_to_dict(" a = /x"), (CustomStaticMap{{" a ", " /x"}}));
  struct Case {
    std::string text, message;
  };
  // The message quotes just the failing piece. "one=/p," splits into "one=/p" and an empty piece,
  // so the message ends after the colon; "one=/p=q" fails because it has two equals signs.
  for (const auto& tc : std::vector<Case>{
           {"one=/p=q", "Cannot parse key value pair: one=/p=q"},
           {"one=/p,", "Cannot parse key value pair: "},
           {"", "Cannot parse key value pair: "},
           {"noequals", "Cannot parse key value pair: noequals"},
       }) {
    SCOPED_TRACE(tc.text);
    try {
      (void)parse_str_to_dict(tc.text);
      // Reached only when nothing was thrown. It records a failure without throwing, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      EXPECT_EQ(std::string(e.what()), tc.message);
    }
  }
}

}  // namespace
}  // namespace hl::server
