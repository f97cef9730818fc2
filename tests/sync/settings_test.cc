// The sync settings: sync_folder and sync_interval from both sections, --sync-folder over them,
// and the values refused at start-up.
#include <sstream>

#include <gtest/gtest.h>

#include "server/config.h"

namespace hl::server {
namespace {

// The defaults are parsed first and the text of `file` is merged over them, so an empty `file`
// leaves the defaults as they are. parse_settings gets the merged result through a callback and
// applies the command line from `args` itself.
ParseResult parse(std::vector<std::string> args, std::string_view file) {
  std::istringstream d{default_config()};
  core::Config config = toml::parse<toml::preserve_comments, core::OrderedTable, std::vector>(d);
  std::istringstream f{std::string(file)};
  core::merge_config(config,
                     toml::parse<toml::preserve_comments, core::OrderedTable, std::vector>(f));
  // argv[0] is the program name, so the options start at index 1. The pointers collected below
  // point into the strings of `args`, which must not change after that loop.
  args.insert(args.begin(), "hl-server");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  return parse_settings(
      static_cast<int>(argv.size()), argv.data(), [&] { return config; }, out, err);
}

TEST(SyncSettings, FromEitherSectionAndTheCommandLine) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* file;
    std::string folder;
    int interval;
  };
  const Case cases[] = {
      {"off by default", {}, "", "", 60},
      {"configured", {}, "[server]\nsync_folder = \"/s\"\nsync_interval = 5\n", "/s", 5},
      {"testing section", {"--testing"}, "[server-testing]\nsync_folder = \"/t\"\n", "/t", 60},
      {"the other section does not count", {}, "[server-testing]\nsync_folder = \"/t\"\n", "", 60},
      {"option over configuration",
       {"--sync-folder", "/o"},
       "[server]\nsync_folder = \"/s\"\n",
       "/o",
       60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ParseResult r = parse(c.args, c.file);
    ASSERT_TRUE(r.settings);
    EXPECT_EQ(r.settings->settings.sync_folder, c.folder);
    EXPECT_EQ(r.settings->settings.sync_interval, c.interval);
  }
}

TEST(SyncSettings, IntervalsThatAreNoWholeSecondsAreRefused) {
  // Each value is pasted in as TOML text: 0 and -1 are not positive, 86401 is one second more than
  // a day, the quoted 60 is a string and 1.5 is a float.
  for (const char* value : {"0", "-1", "86401", "\"60\"", "1.5"}) {
    SCOPED_TRACE(value);
    EXPECT_THROW(parse({}, std::string("[server]\nsync_interval = ") + value + "\n"),
                 SettingsError);
  }
  EXPECT_THROW(parse({}, "[server]\nsync_folder = 3\n"), SettingsError);
}

}  // namespace
}  // namespace hl::server
