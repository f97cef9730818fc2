// hl-watch-desktop on sway beyond the scenarios every desktop runs: toplevels that appear and
// close while the watcher runs (wlr-foreign-toplevel-management's toplevel and closed events).
#include <signal.h>
#include <unistd.h>

#include <climits>

#include <gtest/gtest.h>

#include "tests/testing/server_fixture.h"
#include "tests/watch_desktop/test_desktop.h"

namespace hl::watch::testing {
namespace {

using core::Json;
using hl::testing::ServerHome;
using hl::testing::ServerProcess;

std::string window_bucket() {
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return std::string("hl-watcher-window_") + name;
}

// "app|title" of each window event, oldest first, equal neighbours folded.
std::vector<std::string> window_sequence(const ServerProcess& server) {
  auto res = server.client()->Get("/api/0/buckets/" + window_bucket() + "/events");
  std::vector<std::string> seq;
  if (!res || res->status != 200) return seq;
  const Json list = Json::parse(res->body);
  for (auto e = list.rbegin(); e != list.rend(); ++e) {
    const std::string item =
        (*e)["data"]["app"].get<std::string>() + "|" + (*e)["data"]["title"].get<std::string>();
    if (seq.empty() || seq.back() != item) seq.push_back(item);
  }
  return seq;
}

// Named like the scenarios of every desktop ("Desktops/<suite>.<case>/sway"), so that selecting
// the sway tests by name finds it too.
class SwayWatcher : public ::testing::TestWithParam<std::string> {};

TEST_P(SwayWatcher, WindowsOpenedAndClosedWhileItRunsMoveTheFocus) {
  const auto desktop = start_desktop(GetParam());
  const std::string alpha = desktop->open_window("AlphaApp", "alpha one");
  desktop->activate(alpha);
  ServerHome home;
  ServerProcess server(home, std::vector<std::string>{"--storage", "sqlite"});
  auto env = home.environment();
  for (const auto& [k, v] : desktop->session_env()) env[k] = v;
  std::error_code ec;
  const std::string binary =
      (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "hl-watch-desktop")
          .string();
  Child watcher({binary, "--testing", "--verbose", "--port", std::to_string(server.port()),
                 "--host", "127.0.0.1", "--poll", "1", "--timeout", "3"},
                env, home.root() / "watcher");
  const auto expect_sequence = [&](const std::vector<std::string>& expected) {
    std::vector<std::string> seq;
    EXPECT_TRUE(eventually(
        [&] {
          seq = window_sequence(server);
          return seq == expected;
        },
        std::chrono::seconds(20)))
        << ::testing::PrintToString(seq) << "\nwatcher:\n"
        << watcher.stderr_text();
  };
  expect_sequence({"AlphaApp|alpha one"});

  // sway focuses a new window; closing it gives the focus back to the one before.
  const std::string gamma = desktop->open_window("GammaApp", "gamma new");
  expect_sequence({"AlphaApp|alpha one", "GammaApp|gamma new"});
  const pid_t kill =
      hl::testing::spawn({find_program("swaymsg"), "-s", desktop->session_env().at("SWAYSOCK"),
                          "[app_id=\"" + gamma + "\"] kill"},
                         {}, home.root() / "swaymsg.out", home.root() / "swaymsg.err");
  ASSERT_EQ(hl::testing::wait_for_exit(kill, std::chrono::seconds(10)), 0);
  expect_sequence({"AlphaApp|alpha one", "GammaApp|gamma new", "AlphaApp|alpha one"});
  EXPECT_EQ(watcher.stop(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, SwayWatcher, ::testing::Values("sway"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace hl::watch::testing
