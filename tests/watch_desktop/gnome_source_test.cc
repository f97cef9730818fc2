// The GNOME sources without GNOME Shell, on a private dbus-daemon: the companion extension's
// generated variants run under gjs with stand-ins for the Shell's global.display and windows,
// read by the real focus source; GNOME Shell's extension interface, the notification service
// and Mutter's idle monitor played by in-process stand-ins.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>

#include <gtest/gtest.h>

#include "tests/testing/server_fixture.h"
#include "tests/testing/testing.h"
#include "tests/watch_desktop/gnome_fakes.h"
#include "watchers/gnome/extension.h"
#include "watchers/gnome/focus.h"
#include "watchers/gnome/idle.h"

namespace hl::watch::gnome {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ExtensionDriver;
using testing_support::FakeGnome;
using testing_support::PrivateBus;

const WindowText ALPHA{"AlphaApp", "alpha one"};
const WindowText ALPHA_TWO{"AlphaApp", "alpha two"};
const WindowText BETA{"BetaApp", "beta one"};
const WindowText BETA_TWO{"BetaApp", "beta two"};

std::string text_of(const std::optional<WindowText>& w) {
  return w ? w->app + "|" + w->title : "(none)";
}

TEST(GnomeExtensionBuild, WritesBothVariantsWithTheUuidAndTheirShellVersions) {
  struct Case {
    const char* variant;
    const char* versions;
    const char* entry;  // what GNOME Shell of that version calls
  };
  const Case cases[] = {
      {"43", R"("shell-version": ["43", "44"])", "function init()"},
      {"45", R"("shell-version": ["45", )", "export default class"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    const fs::path dir = testing_support::extension_dir(c.variant);
    const std::string metadata = hl::testing::read_file(dir / "metadata.json");
    EXPECT_NE(metadata.find(std::string(R"("uuid": ")") + EXTENSION_UUID + "\""), std::string::npos)
        << metadata;
    EXPECT_NE(metadata.find(c.versions), std::string::npos) << metadata;
    const std::string script = hl::testing::read_file(dir / "extension.js");
    EXPECT_NE(script.find(c.entry), std::string::npos);
    EXPECT_NE(script.find("class FocusExport"), std::string::npos) << "the shared part is in";
  }
}

// Each variant of the extension under gjs, read by find_focus's source.
class GnomeExtensionFocus : public ::testing::TestWithParam<std::string> {};

TEST_P(GnomeExtensionFocus, FollowsFocusTitlesAndAnExtensionThatRestarts) {
  PrivateBus bus_daemon;
  ExtensionDriver extension(bus_daemon.address(), GetParam());
  extension.run("enable");
  extension.run("focus\tAlphaApp\talpha one");
  dbus::Bus bus(sdbus::createSessionBusConnectionWithAddress(bus_daemon.address()));
  Found<FocusSource> found = find_focus(bus);
  ASSERT_TRUE(found.source) << found.why_not;
  FocusSource& source = *found.source;
  ASSERT_TRUE(testing_support::pump(bus, [&] { return source.ready(); }));
  EXPECT_EQ(text_of(source.focused()), text_of(ALPHA));
  EXPECT_TRUE(source.take_changes());
  EXPECT_FALSE(source.take_changes());

  struct Step {
    const char* command;
    std::optional<WindowText> focused;  // what the source reports after it
  };
  const Step steps[] = {
      {"title\tAlphaApp\talpha two", ALPHA_TWO},
      {"focus\tBetaApp\tbeta one", BETA},
      {"none", std::nullopt},
      {"focus\tAlphaApp\tignored: the window is known", ALPHA_TWO},
      {"disable", std::nullopt},
      // While disabled, nothing is exported; enabled again, the source asks anew.
      {"focus\tBetaApp\tbeta one", std::nullopt},
      {"enable", BETA},
      {"title\tBetaApp\tbeta two", BETA_TWO},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    extension.run(step.command);
    bool changed = false;
    EXPECT_TRUE(testing_support::pump(bus,
                                      [&] {
                                        changed = source.take_changes() || changed;
                                        return text_of(source.focused()) == text_of(step.focused);
                                      }))
        << "focused: " << text_of(source.focused());
    // A step that leaves the focus as it was (while disabled) need not be announced.
    if (std::string(step.command).rfind("focus\tBetaApp", 0) != 0 || step.focused) {
      EXPECT_TRUE(changed);
    }
  }
  EXPECT_TRUE(source.ready());
  EXPECT_EQ(extension.errors(), "");
}

INSTANTIATE_TEST_SUITE_P(Variants, GnomeExtensionFocus, ::testing::Values("43", "45"),
                         [](const auto& info) { return "gnome" + info.param; });

// find_focus when the extension does not run yet, against a stand-in Shell.
TEST(GnomeFindFocus, EnablesTheExtensionOrSaysOnceWhatToDo) {
  struct Case {
    const char* name;
    FakeGnome::Setup setup;
    bool on_disk;       // a copy in XDG_DATA_HOME/gnome-shell/extensions
    bool source;        // find_focus gives a source
    const char* why;    // part of why_not, when there is none
    std::size_t notes;  // desktop notifications sent
    int enables;        // EnableExtension calls
  };
  using S = FakeGnome::Setup;
  const Case cases[] = {
      {"no GNOME Shell", S{.shell = false}, false, false, "GNOME Shell is not running", 0, 0},
      {"known and not enabled yet", S{.state = 6, .enable_starts = true}, true, true, "", 0, 1},
      {"disabled by the person", S{.state = 2, .enable_starts = true}, true, true, "", 0, 1},
      {"not known and not installed", S{}, false, false,
       "is not installed: install the hourlight-watch-desktop package", 1, 0},
      {"not known but installed after the session began", S{}, true, false,
       "was installed after this session began", 1, 0},
      {"enabling does not start it", S{.state = 6}, true, false,
       "did not start the Hourlight GNOME Shell extension (focus@hourlight) when asked to", 1, 1},
      {"made for another GNOME", S{.state = 4}, true, false, "not made for this GNOME Shell (43.9)",
       1, 0},
      {"failed to load", S{.state = 3, .error = "SyntaxError: bad"}, true, false,
       "could not start the Hourlight GNOME Shell extension (focus@hourlight) (SyntaxError: bad)",
       1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateBus bus_daemon;
    hl::testing::TempDir data;
    testing_support::ScopedEnv data_home("XDG_DATA_HOME", (data.path() / "home").string());
    testing_support::ScopedEnv data_dirs("XDG_DATA_DIRS", (data.path() / "system").string());
    if (c.on_disk) {
      const fs::path metadata =
          data.path() / "home/gnome-shell/extensions" / EXTENSION_UUID / "metadata.json";
      fs::create_directories(metadata.parent_path());
      std::ofstream(metadata) << "{}\n";
    }
    FakeGnome gnome(bus_daemon.address(), c.setup);
    dbus::Bus bus(sdbus::createSessionBusConnectionWithAddress(bus_daemon.address()));
    const Found<FocusSource> found = find_focus(bus);
    EXPECT_EQ(found.source != nullptr, c.source) << found.why_not;
    if (c.source) {
      EXPECT_EQ(found.why_not, "");
    } else {
      EXPECT_NE(found.why_not.find(c.why), std::string::npos) << found.why_not;
    }
    const auto notes = gnome.notifications();
    ASSERT_EQ(notes.size(), c.notes);
    if (!notes.empty()) {
      EXPECT_NE(notes[0].find(found.why_not), std::string::npos) << notes[0];
    }
    EXPECT_EQ(gnome.enables(), c.enables);
  }
}

TEST(GnomeFindIdle, ReadsMuttersIdleTimeOnEachCall) {
  PrivateBus bus_daemon;
  dbus::Bus bus(sdbus::createSessionBusConnectionWithAddress(bus_daemon.address()));
  const Found<IdleSource> none = find_idle(bus);
  EXPECT_FALSE(none.source);
  EXPECT_NE(none.why_not.find("not a GNOME session"), std::string::npos) << none.why_not;

  auto gnome = std::make_unique<FakeGnome>(bus_daemon.address(), FakeGnome::Setup{.idle_ms = 1234});
  Found<IdleSource> found = find_idle(bus);
  ASSERT_TRUE(found.source) << found.why_not;
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(found.source->idle(now), core::Duration(1234ms));
  gnome->set_idle(std::chrono::milliseconds(56));
  EXPECT_EQ(found.source->idle(now), core::Duration(56ms));
  EXPECT_FALSE(found.source->take_changes());
  // Mutter gone (the Shell restarting): unknown until it answers again.
  gnome.reset();
  EXPECT_EQ(found.source->idle(now), std::nullopt);
  gnome = std::make_unique<FakeGnome>(bus_daemon.address(), FakeGnome::Setup{.idle_ms = 7});
  EXPECT_EQ(found.source->idle(now), core::Duration(7ms));
}

}  // namespace
}  // namespace hl::watch::gnome
