// Privacy settings: exclusion by app and title, titles off, bad patterns.
#include "watchers/common/privacy.h"

#include <gtest/gtest.h>

namespace hl::watch {
namespace {

TEST(Privacy, WindowDataFollowsTheSettings) {
  struct Case {
    const char* name;
    PrivacySettings settings;
    std::string app, title;
    core::Json expected;
  };
  const Case cases[] = {
      {"nothing set", {}, "Firefox", "News", {{"app", "Firefox"}, {"title", "News"}}},
      {"title found anywhere",
       {.exclude_title = {"Bank"}},
       "Firefox",
       "My Bank - Firefox",
       {{"app", "Firefox"}, {"title", "excluded"}}},
      {"case counts by default",
       {.exclude_title = {"bank"}},
       "Firefox",
       "My Bank",
       {{"app", "Firefox"}, {"title", "My Bank"}}},
      {"(?i) ignores case, also beyond ASCII",
       {.exclude_title = {"(?i)ÉTÉ"}},
       "Gimp",
       "photos été",
       {{"app", "Gimp"}, {"title", "excluded"}}},
      {"any of several patterns",
       {.exclude_title = {"^x$", "secret"}},
       "Code",
       "top secret.txt",
       {{"app", "Code"}, {"title", "excluded"}}},
      {"app excluded hides both",
       {.exclude_app = {"^KeePass"}},
       "KeePassXC",
       "db.kdbx",
       {{"app", "excluded"}, {"title", "excluded"}}},
      {"app pattern does not look at the title",
       {.exclude_app = {"KeePass"}},
       "Firefox",
       "KeePass download",
       {{"app", "Firefox"}, {"title", "KeePass download"}}},
      {"titles off", {.titles = false}, "Firefox", "Anything", {{"app", "Firefox"}, {"title", ""}}},
      {"titles off, app still excluded",
       {.titles = false, .exclude_app = {"Firefox"}},
       "Firefox",
       "Anything",
       {{"app", "excluded"}, {"title", "excluded"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Privacy(c.settings).window_data(c.app, c.title), c.expected);
  }
}

TEST(Privacy, BadPatternNamesSettingAndPattern) {
  try {
    Privacy privacy({.exclude_app = {"ok", "(unclosed"}});
    FAIL() << "no error";
  } catch (const PatternError& e) {
    EXPECT_NE(std::string(e.what()).find("exclude_app: the pattern '(unclosed'"), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace hl::watch
