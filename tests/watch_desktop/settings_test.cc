// Settings: the configuration file's values with the command line over them, and the values
// that cannot be used.
#include "watchers/common/settings.h"

#include <sstream>

#include <gtest/gtest.h>

#include "tests/testing/testing.h"

namespace hl::watch {
namespace {

using hl::testing::secs;

// The defaults with `file` (TOML text) merged over them, as load_config_toml does.
core::Config config_with(const std::string& file) {
  std::istringstream defaults_in{std::string(DEFAULT_CONFIG)};
  auto config = toml::parse<toml::preserve_comments, core::OrderedTable, std::vector>(defaults_in,
                                                                                      "defaults");
  std::istringstream file_in(file);
  core::merge_config(config, toml::parse<toml::preserve_comments, core::OrderedTable, std::vector>(
                                 file_in, "file"));
  return config;
}

ParseResult parse(const std::vector<std::string>& args, const std::string& file,
                  std::string* out = nullptr) {
  std::vector<const char*> argv = {"hl-watch-desktop"};
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream o, e;
  auto result = parse_settings(static_cast<int>(argv.size()), argv.data(), config_with(file), o, e);
  if (out) *out = o.str() + e.str();
  return result;
}

TEST(Settings, FileThenCommandLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string file;
    std::string host;
    int port;
    double poll, timeout;
  };
  const Case cases[] = {
      {"defaults", {}, "", "localhost", 5600, 1, 180},
      {"testing port", {"--testing"}, "", "localhost", 5666, 1, 180},
      {"file",
       {},
       "host = \"127.0.0.1\"\nport = 5700\npoll = 2\ntimeout = 60.5\n",
       "127.0.0.1",
       5700,
       2,
       60.5},
      {"options over the file",
       {"--host", "::1", "--port", "5800", "--poll", "0.5", "--timeout", "3"},
       "host = \"127.0.0.1\"\nport = 5700\n",
       "::1",
       5800,
       0.5,
       3},
      {"--port over testing", {"--testing", "--port", "6000"}, "", "localhost", 6000, 1, 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse(c.args, c.file);
    ASSERT_TRUE(parsed.settings);
    EXPECT_EQ(parsed.settings->host, c.host);
    EXPECT_EQ(parsed.settings->port, c.port);
    EXPECT_EQ(parsed.settings->poll, secs(c.poll));
    EXPECT_EQ(parsed.settings->timeout, secs(c.timeout));
    EXPECT_EQ(parsed.settings->command, Command::watch);
  }
}

TEST(Settings, PrivacyAndPauseCommands) {
  auto parsed =
      parse({}, "titles = false\nexclude_title = [\"a\", \"b\"]\nexclude_app = [\"c\"]\n");
  ASSERT_TRUE(parsed.settings);
  EXPECT_FALSE(parsed.settings->privacy.titles);
  EXPECT_EQ(parsed.settings->privacy.exclude_title, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(parsed.settings->privacy.exclude_app, (std::vector<std::string>{"c"}));

  parsed = parse({"--pause"}, "");
  ASSERT_TRUE(parsed.settings);
  EXPECT_EQ(parsed.settings->command, Command::pause);
  EXPECT_FALSE(parsed.settings->pause_for);
  parsed = parse({"--pause", "1.5"}, "");
  ASSERT_TRUE(parsed.settings);
  EXPECT_EQ(parsed.settings->pause_for, secs(90));
  parsed = parse({"--resume"}, "");
  ASSERT_TRUE(parsed.settings);
  EXPECT_EQ(parsed.settings->command, Command::resume);
}

TEST(Settings, UnusableValuesAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {"port text", {}, "port = \"x\"\n", "Setting 'port' of the configuration must be a number"},
      {"port out of range", {}, "port = 70000\n", "is not a port number"},
      {"poll zero", {"--poll", "0"}, "", "poll must be a number of seconds above 0"},
      {"timeout negative", {}, "timeout = -1\n", "timeout must be a number of seconds above 0"},
      {"titles text",
       {},
       "titles = \"no\"\n",
       "'titles' of the configuration must be true or false"},
      {"pattern list of numbers", {}, "exclude_title = [1]\n", "must be a list of texts"},
      {"pattern not a list", {}, "exclude_app = \"x\"\n", "must be a list of texts"},
      {"pause minutes not a number", {"--pause", "soon"}, "", "--pause MINUTES must be a number"},
      {"pause minutes zero", {"--pause", "0"}, "", "--pause MINUTES must be a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)parse(c.args, c.file);
      ADD_FAILURE() << "accepted";
    } catch (const SettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Settings, HelpVersionAndUsageErrorsExit) {
  std::string out;
  auto parsed = parse({"--version"}, "", &out);
  EXPECT_FALSE(parsed.settings);
  EXPECT_EQ(parsed.exit_code, 0);
  EXPECT_EQ(out.rfind("hl-watch-desktop v", 0), 0u) << out;
  parsed = parse({"--help"}, "", &out);
  EXPECT_FALSE(parsed.settings);
  EXPECT_EQ(parsed.exit_code, 0);
  EXPECT_NE(out.find("--pause"), std::string::npos);
  parsed = parse({"--pause", "--resume"}, "", &out);
  EXPECT_FALSE(parsed.settings);
  EXPECT_NE(parsed.exit_code, 0);
  parsed = parse({"--bogus"}, "", &out);
  EXPECT_NE(parsed.exit_code, 0);
}

}  // namespace
}  // namespace hl::watch
