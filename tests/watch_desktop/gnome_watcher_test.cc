// hl-watch-desktop in GNOME Shell sessions where its companion extension does not run from the
// start: installed but not enabled (the watcher enables it), or not loaded by the running
// Shell (the watcher records time away only, says what to do once in its log and in a desktop
// notification, and --check fails saying the same).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/testing/server_fixture.h"
#include "tests/watch_desktop/gnome_desktop.h"
#include "watchers/gnome/extension.h"

namespace hl::watch::testing {
namespace {

using core::Json;
using hl::testing::ServerHome;
using hl::testing::ServerProcess;
using namespace std::chrono_literals;

std::string bucket(const std::string& kind) {
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return "hl-watcher-" + kind + "_" + name;
}

std::string watcher_binary() {
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "hl-watch-desktop")
      .string();
}

// The bucket's events, oldest first (empty when the bucket does not exist).
std::vector<Json> events(const ServerProcess& server, const std::string& id) {
  auto res = server.client()->Get("/api/0/buckets/" + id + "/events");
  if (!res || res->status != 200) return {};
  const Json list = Json::parse(res->body);
  return {list.rbegin(), list.rend()};
}

bool has_window(const ServerProcess& server, const std::string& app, const std::string& title) {
  const auto list = events(server, bucket("window"));
  return std::any_of(list.begin(), list.end(), [&](const Json& e) {
    return e["data"]["app"] == app && e["data"]["title"] == title;
  });
}

bool has_status(const ServerProcess& server, const std::string& status) {
  const auto list = events(server, bucket("afk"));
  return std::any_of(list.begin(), list.end(),
                     [&](const Json& e) { return e["data"]["status"] == status; });
}

int count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// A GNOME session set up as `setup` says, a server and the watcher's directories.
class GnomeWatcher : public ::testing::Test {
 protected:
  void start(const GnomeSetup& setup) {
    desktop_ = start_gnome_desktop(setup);
    beta_ = desktop_->open_window("BetaApp", "beta one");
    alpha_ = desktop_->open_window("AlphaApp", "alpha one");
    desktop_->activate(alpha_);
    server_ =
        std::make_unique<ServerProcess>(home_, std::vector<std::string>{"--storage", "sqlite"});
  }

  [[nodiscard]] std::map<std::string, std::string> watcher_env() const {
    auto env = home_.environment();
    for (const auto& [k, v] : desktop_->session_env()) env[k] = v;
    return env;
  }

  [[nodiscard]] std::vector<std::string> watcher_args() const {
    return {watcher_binary(),
            "--testing",
            "--verbose",
            "--port",
            std::to_string(server_->port()),
            "--host",
            "127.0.0.1",
            "--poll",
            "1",
            "--timeout",
            "3"};
  }

  void start_watcher() {
    watcher_ = std::make_unique<Child>(watcher_args(), watcher_env(), home_.root() / "watcher");
  }

  // Runs hl-watch-desktop --check to its end; exit status and output.
  std::pair<int, std::string> check() {
    const auto out = home_.root() / "check.out";
    const auto err = home_.root() / "check.err";
    const int code = hl::testing::wait_for_exit(
        hl::testing::spawn({watcher_binary(), "--check"}, watcher_env(), out, err), 30s);
    return {code, hl::testing::read_file(out) + hl::testing::read_file(err)};
  }

  ServerHome home_;
  std::unique_ptr<GnomeDesktop> desktop_;
  std::string alpha_, beta_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<Child> watcher_;
};

TEST_F(GnomeWatcher, EnablesTheInstalledExtensionAndRecordsTheFocus) {
  start(GnomeSetup{.extension_installed = true, .extension_enabled = false});
  ASSERT_FALSE(desktop_->extension_running());
  // Known to the Shell and not enabled: INITIALIZED (6) until first enabled, else DISABLED (2).
  const int state = desktop_->extension_state();
  ASSERT_TRUE(state == 6 || state == 2) << state;

  start_watcher();
  EXPECT_TRUE(eventually([&] { return has_window(*server_, "AlphaApp", "alpha one"); }, 20s))
      << watcher_->stderr_text();
  EXPECT_EQ(desktop_->extension_state(), 1);
  desktop_->activate(beta_);
  EXPECT_TRUE(eventually([&] { return has_window(*server_, "BetaApp", "beta one"); }, 20s))
      << watcher_->stderr_text();
  EXPECT_TRUE(desktop_->notifications().empty()) << desktop_->notifications().front();
  EXPECT_EQ(watcher_->stop(SIGTERM), 0);
}

TEST_F(GnomeWatcher, WithoutTheExtensionRecordsTimeAwayAndSaysOnceWhatToDo) {
  // GNOME Shell finds a copy installed for every user as well: this test needs a machine where
  // the package is not installed.
  if (std::filesystem::exists(std::filesystem::path("/usr/share/gnome-shell/extensions") /
                              gnome::EXTENSION_UUID)) {
    GTEST_SKIP() << "the extension is installed system-wide on this machine";
  }
  struct Case {
    const char* name;
    bool installed_for_the_watcher;  // copied in where the watcher looks, after the Shell started
    const char* says;
  };
  const Case cases[] = {
      {"not installed", false, "is not installed: install the hourlight-watch-desktop package"},
      {"installed after the session began", true, "was installed after this session began"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(GnomeSetup{.extension_installed = false});
    if (c.installed_for_the_watcher) {
      const auto target =
          home_.root() / "data/gnome-shell/extensions" / gnome::EXTENSION_UUID / "metadata.json";
      std::filesystem::create_directories(target.parent_path());
      std::ofstream(target) << "{}\n";
    }
    start_watcher();
    desktop_->input();
    EXPECT_TRUE(eventually([&] { return has_status(*server_, "not-afk"); }, 20s))
        << watcher_->stderr_text();
    // The time away still begins after the timeout (3 s) without input.
    EXPECT_TRUE(eventually([&] { return has_status(*server_, "afk"); }, 20s))
        << watcher_->stderr_text();
    EXPECT_TRUE(events(*server_, bucket("window")).empty());

    const std::string log = watcher_->stderr_text();
    EXPECT_EQ(count(log, c.says), 1) << log;
    EXPECT_EQ(count(log, "log out and in once"), 1) << log;
    EXPECT_EQ(count(log, "Could not show a desktop notification"), 0) << log;
    const auto notifications = desktop_->notifications();
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_NE(notifications[0].find("Hourlight"), std::string::npos) << notifications[0];
    EXPECT_NE(notifications[0].find(c.says), std::string::npos) << notifications[0];

    const auto [code, out] = check();
    EXPECT_NE(code, 0) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_NE(out.find("log out and in once"), std::string::npos) << out;
    EXPECT_NE(out.find("org.gnome.Mutter.IdleMonitor"), std::string::npos) << out;
    EXPECT_EQ(watcher_->stop(SIGTERM), 0);

    watcher_.reset();
    server_.reset();
    desktop_.reset();
    std::filesystem::remove_all(home_.root() / "data");
  }
}

}  // namespace
}  // namespace hl::watch::testing
