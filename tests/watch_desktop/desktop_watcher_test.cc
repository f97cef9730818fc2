// hl-watch-desktop end to end, the same scenarios in every desktop session: X11 (Xvfb, openbox,
// xterm), sway, KWin and GNOME Shell, each started headless with two windows, a real
// hl-server --testing with its own directories, and the watcher between them. The assertions
// read the server's buckets.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/e2e/e2e.h"
#include "tests/watch_desktop/test_desktop.h"
#include "watchers/common/spool.h"

namespace hl::watch::testing {
namespace {

using core::Json;
using hl::e2e::body_json;
using hl::testing::ServerHome;
using hl::testing::ServerProcess;
using hl::testing::ServerStart;

// gethostname may leave a truncated name without a terminator; the zeroed array and the byte held
// back supply one.
std::string host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// The tests read these buckets by name, so they must match the ids the watcher forms from its
// prefix and the host name.
const std::string WINDOW_BUCKET = "hl-watcher-window_" + host_name();
const std::string AFK_BUCKET = "hl-watcher-afk_" + host_name();

// Looks beside the test's own executable, so the working directory does not matter. If the link
// cannot be read, the path is empty and the bare program name is left.
std::string watcher_binary() {
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "hl-watch-desktop")
      .string();
}

// Wall-clock time, not a steady clock, because it is compared with the timestamps of events.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double seconds_of(const Json& event) {
  return core::duration_to_seconds(
      core::parse_iso8601(event["timestamp"].get<std::string>()).to_utc().time_since_epoch());
}

// The bucket's events, oldest first (empty when the bucket does not exist).
std::vector<Json> events(const ServerProcess& server, const std::string& bucket) {
  // No reply is treated like a missing bucket, so a caller that polls simply tries again.
  auto res = server.client()->Get("/api/0/buckets/" + bucket + "/events");
  if (!res || res->status != 200) return {};
  const Json list = Json::parse(res->body);
  // The server lists the newest event first, hence the reverse iterators.
  return {list.rbegin(), list.rend()};
}

// "app|title" of each window event, oldest first, neighbours that are equal folded.
std::vector<std::string> window_sequence(const std::vector<Json>& list) {
  // Alpha, alpha, beta folds to two items, but alpha, beta, alpha stays three: a return to an
  // earlier window must remain visible.
  std::vector<std::string> seq;
  for (const auto& e : list) {
    const std::string item =
        e["data"]["app"].get<std::string>() + "|" + e["data"]["title"].get<std::string>();
    if (seq.empty() || seq.back() != item) seq.push_back(item);
  }
  return seq;
}

bool ends_with(const std::vector<std::string>& seq, const std::vector<std::string>& tail) {
  // The size is compared first because std::equal reads as many items from `seq` as `tail` holds.
  return seq.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), seq.rbegin());
}

// A desktop session with two windows, a server and the watcher, in private directories.
class DesktopWatcher : public ::testing::TestWithParam<std::string> {
 protected:
  // Ends with AlphaApp focused and BetaApp open behind it, which is where each test starts. The
  // watcher is left to the tests, since some write its configuration first. The port is kept so
  // that a server started later can take the same one.
  void SetUp() override {
    desktop_ = start_desktop(GetParam());
    beta_ = desktop_->open_window("BetaApp", "beta one");
    alpha_ = desktop_->open_window("AlphaApp", "alpha one");
    desktop_->activate(alpha_);
    server_ =
        std::make_unique<ServerProcess>(home_, std::vector<std::string>{"--storage", "sqlite"});
    port_ = server_->port();
  }

  // A poll of 1 s and a timeout of 3 s are what the waits and tolerances in the tests rest on.
  // Stop a running watcher before calling this again: the new one is started before the assignment
  // destroys the old.
  void start_watcher(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {watcher_binary(),
                                     "--testing",
                                     "--verbose",
                                     "--port",
                                     std::to_string(port_),
                                     "--host",
                                     "127.0.0.1",
                                     "--poll",
                                     "1",
                                     "--timeout",
                                     "3"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The counter gives each run its own log files, so a wait for a message cannot be met by an
    // earlier run's text.
    watcher_ = std::make_unique<Child>(argv, watcher_env(),
                                       home_.root() / ("watcher-" + std::to_string(runs_++)));
  }

  std::map<std::string, std::string> watcher_env() const {
    auto env = home_.environment();
    // The session's variables go in last and win over those of the home, so that the watcher
    // reaches this desktop.
    for (const auto& [k, v] : desktop_->session_env()) env[k] = v;
    return env;
  }

  void write_config(const std::string& text) const {
    const auto config = home_.root() / "config/hourlight/hl-watch-desktop/hl-watch-desktop.toml";
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << text;
  }

  // Runs hl-watch-desktop with `args` to its end; exit status and standard output.
  std::pair<int, std::string> run_watcher_command(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {watcher_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto out = home_.root() / "command.out";
    const auto err = home_.root() / "command.err";
    const int code = hl::testing::wait_for_exit(hl::testing::spawn(argv, watcher_env(), out, err),
                                                std::chrono::seconds(30));
    // Standard error is added after standard output, so a message is found in either and a failed
    // check prints both.
    return {code, hl::testing::read_file(out) + hl::testing::read_file(err)};
  }

  // Waits until the window bucket's events end with `tail` (folded, oldest first).
  void expect_windows_end_with(const std::vector<std::string>& tail,
                               std::chrono::seconds timeout = std::chrono::seconds(20)) {
    // Declared outside the lambda so that a failure can show the sequence from the last poll.
    std::vector<std::string> seq;
    const bool ok = eventually(
        [&] {
          seq = window_sequence(events(*server_, WINDOW_BUCKET));
          return ends_with(seq, tail);
        },
        timeout);
    std::string got;
    for (const auto& s : seq) got += "\n  " + s;
    // The streamed text is built only on failure, and then needs a started watcher.
    EXPECT_TRUE(ok) << "window events:" << got << "\nwatcher:\n" << watcher_->stderr_text();
  }

  // Waits until the newest window event has lasted a while (the next heartbeat came).
  void wait_for_duration() {
    // A window just focused has hardly any duration yet. Waiting past 0.5 s before the next switch
    // gives each window a measurable time, which the checks for positive durations need.
    EXPECT_TRUE(eventually([&] {
      const auto list = events(*server_, WINDOW_BUCKET);
      return !list.empty() && list.back()["duration"].get<double>() > 0.5;
    }));
  }

  // Waits until the newest afk event has `status` and starts at `after` or later.
  Json wait_for_status(const std::string& status, double after) {
    // `after` keeps an older event of the same status from ending the wait. On a timeout the test
    // goes on with the last event seen, or with null when there was none.
    Json last;
    EXPECT_TRUE(eventually([&] {
      const auto list = events(*server_, AFK_BUCKET);
      if (list.empty()) return false;
      last = list.back();
      return last["data"]["status"] == status && seconds_of(last) >= after;
    })) << "last afk event: "
        << last.dump() << "\nwatcher:\n"
        << watcher_->stderr_text();
    return last;
  }

  // Members are destroyed in reverse order: the watcher stops first, then the server, then the
  // desktop, and the directories in home_ outlast all three. Keep this order when adding members.
  ServerHome home_;
  std::unique_ptr<TestDesktop> desktop_;
  std::string alpha_, beta_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<Child> watcher_;
  int port_ = 0;
  int runs_ = 0;
};

TEST_P(DesktopWatcher, RecordsFocusAndRetitlesInOrderAndKeepsExcludedTitlesOut) {
  // The pattern ignores case, so it has to catch "SECRET" in the later title.
  write_config("exclude_title = [\"(?i)secret\"]\n");
  start_watcher();
  expect_windows_end_with({"AlphaApp|alpha one"});
  wait_for_duration();
  desktop_->activate(beta_);
  expect_windows_end_with({"AlphaApp|alpha one", "BetaApp|beta one"});
  wait_for_duration();
  desktop_->retitle(beta_, "beta renamed — ünïcode");
  expect_windows_end_with(
      {"AlphaApp|alpha one", "BetaApp|beta one", "BetaApp|beta renamed — ünïcode"});
  wait_for_duration();
  desktop_->retitle(beta_, "my SECRET plan");
  // An excluded title is replaced by the word "excluded" while the app name is kept, so the time
  // still counts for BetaApp.
  expect_windows_end_with({"BetaApp|beta renamed — ünïcode", "BetaApp|excluded"});
  wait_for_duration();
  desktop_->activate(alpha_);
  expect_windows_end_with({"AlphaApp|alpha one", "BetaApp|beta one",
                           "BetaApp|beta renamed — ünïcode", "BetaApp|excluded",
                           "AlphaApp|alpha one"});

  // Each window's time ends where the next begins (the switch closes it), every one positive.
  const auto list = events(*server_, WINDOW_BUCKET);
  ASSERT_GE(list.size(), 5u);
  // Stops one short of the end, since each event is compared with its successor.
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    SCOPED_TRACE(list[i].dump());
    // Searches the whole event, so the title may not turn up under another key either.
    EXPECT_EQ(list[i].dump().find("SECRET"), std::string::npos);
    // Neighbours with equal data are the same window recorded in two events; there was no switch
    // between them, so they need not meet.
    if (list[i]["data"] == list[i + 1]["data"]) continue;
    EXPECT_GT(list[i]["duration"].get<double>(), 0.0);
    EXPECT_NEAR(seconds_of(list[i]) + list[i]["duration"].get<double>(), seconds_of(list[i + 1]),
                0.01);
  }
  // The bucket is described as the dashboard finds it.
  const Json bucket = body_json(server_->client()->Get("/api/0/buckets/" + WINDOW_BUCKET));
  EXPECT_EQ(bucket["type"], "currentwindow");
  EXPECT_EQ(bucket["client"], "hl-watch-desktop");
  EXPECT_EQ(bucket["hostname"], host_name());

  // What the watcher reads from is found again after it restarts.
  if (desktop_->restart_focus_source()) {
    desktop_->activate(beta_);
    expect_windows_end_with({"AlphaApp|alpha one", "BetaApp|excluded"});
    desktop_->activate(alpha_);
    expect_windows_end_with({"BetaApp|excluded", "AlphaApp|alpha one"});
  }

  // --check names what it reads and works beside the running watcher.
  const auto [code, out] = run_watcher_command({"--check"});
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("Both work."), std::string::npos) << out;
  EXPECT_EQ(watcher_->stop(SIGTERM), 0);
}

TEST_P(DesktopWatcher, TimeAwayBeginsAtTheLastInputAndInputEndsIt) {
  start_watcher();
  // Makes sure a "not-afk" event exists however long the session was idle before; a start of 0
  // accepts any.
  desktop_->input();
  wait_for_status("not-afk", 0);
  // The last input; the timeout is 3 s.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // The two clock readings bracket the input, whose exact moment is unknown. The time away must
  // start between them, give or take 1.1 s, slightly more than one poll.
  const double before_input = now_seconds();
  desktop_->input();
  const double after_input = now_seconds();
  const Json away = wait_for_status("afk", before_input - 1.1);
  EXPECT_LE(seconds_of(away), after_input + 1.1) << away.dump();
  // The event starts at the input but can appear only once the timeout has passed: after input at
  // second 100, "afk" shows up from 103 on and is dated back to 100.
  EXPECT_GT(now_seconds() - before_input, 3.0);
  // "not-afk" ends where "afk" begins, not a poll later.
  auto list = events(*server_, AFK_BUCKET);
  ASSERT_GE(list.size(), 2u);
  // A reference into `list`, valid only until the list is read again below.
  const Json& present = list[list.size() - 2];
  EXPECT_EQ(present["data"]["status"], "not-afk");
  EXPECT_NEAR(seconds_of(present) + present["duration"].get<double>(), seconds_of(away), 0.01);

  // Input ends the time away at once, at the moment of the input.
  const double back = now_seconds();
  // Going back by up to 1.1 s still cannot match the earlier "not-afk" event, which began more
  // than 3 s ago.
  desktop_->input();
  wait_for_status("not-afk", back - 1.1);
  list = events(*server_, AFK_BUCKET);
  // The last event is the new "not-afk", so the one before it is the time away that the input
  // closed.
  const Json& closed = list[list.size() - 2];
  EXPECT_EQ(closed["data"]["status"], "afk");
  EXPECT_NEAR(seconds_of(closed) + closed["duration"].get<double>(), seconds_of(list.back()), 0.01);
  EXPECT_EQ(body_json(server_->client()->Get("/api/0/buckets/" + AFK_BUCKET))["type"], "afkstatus");
  EXPECT_EQ(watcher_->stop(SIGTERM), 0);
}

TEST_P(DesktopWatcher, ChangesDuringAServerOutageAndAPauseArriveAsTheyShould) {
  start_watcher();
  expect_windows_end_with({"AlphaApp|alpha one"});
  // The server has to be gone before the window changes, so that the change can only wait in the
  // spool.
  ASSERT_EQ(server_->stop(SIGTERM), 0);
  server_.reset();

  desktop_->activate(beta_);
  // The verbose log shows that the watcher saw BetaApp during the outage. Without this wait it
  // could be stopped before it had anything to spool.
  ASSERT_TRUE(watcher_->wait_for_stderr("\"BetaApp\""));
  ASSERT_TRUE(watcher_->wait_for_stderr("Cannot reach the server"));
  // A watcher restarted during the outage keeps what is waiting in the spool.
  ASSERT_EQ(watcher_->stop(SIGTERM), 0);
  start_watcher();
  // This run has a fresh log, so the message comes from the second watcher finding what the first
  // left behind.
  ASSERT_TRUE(watcher_->wait_for_stderr("wait in the spool"));
  desktop_->retitle(beta_, "beta during outage");
  ASSERT_TRUE(watcher_->wait_for_stderr("beta during outage"));
  desktop_->activate(alpha_);
  ASSERT_TRUE(eventually([&] {
    const std::string text = watcher_->stderr_text();
    return text.rfind("\"AlphaApp\"") > text.find("beta during outage");
  }));

  // The running watcher knows only the old port, so the server must take that one and not a free
  // one. The same home brings back the events stored before the outage.
  server_ = std::make_unique<ServerProcess>(
      home_, ServerStart{.args = {"--storage", "sqlite", "--port", std::to_string(port_)},
                         .free_port = false});
  // "beta one" was spooled by the first watcher and the rest by the second; all must arrive in the
  // order in which they happened.
  expect_windows_end_with({"AlphaApp|alpha one", "BetaApp|beta one", "BetaApp|beta during outage",
                           "AlphaApp|alpha one"});
  EXPECT_TRUE(watcher_->wait_for_stderr("answers again"));

  // A pause records nothing until resumed.
  const auto [code, out] = run_watcher_command({"--pause"});
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("Recording paused"), std::string::npos) << out;
  // The pause is set by another process. The windows may change only after the running watcher has
  // noticed it, or the changes would still be recorded.
  ASSERT_TRUE(watcher_->wait_for_stderr("Recording paused"));
  desktop_->activate(beta_);
  desktop_->retitle(beta_, "while paused");
  desktop_->activate(alpha_);
  desktop_->retitle(alpha_, "alpha after pause");
  std::this_thread::sleep_for(std::chrono::seconds(2));  // ticks that must send nothing
  EXPECT_EQ(run_watcher_command({"--resume"}).first, 0);
  ASSERT_TRUE(watcher_->wait_for_stderr("Recording resumed"));
  // Recording resumes with the current title, so "alpha after pause" follows "alpha one" directly
  // and the visit to BetaApp leaves no trace.
  expect_windows_end_with(
      {"BetaApp|beta during outage", "AlphaApp|alpha one", "AlphaApp|alpha after pause"});
  for (const auto& e : events(*server_, WINDOW_BUCKET)) {
    SCOPED_TRACE(e.dump());
    EXPECT_NE(e["data"]["title"], "while paused");
  }
}

TEST_P(DesktopWatcher, StopSignalAndTheEndOfTheSessionSendTheLastState) {
  start_watcher();
  expect_windows_end_with({"AlphaApp|alpha one"});
  wait_for_duration();
  // Lets time pass after the last heartbeat the wait saw, so there is something left for the final
  // send to cover.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  double stop_at = now_seconds();
  EXPECT_EQ(watcher_->stop(SIGTERM), 0);
  auto list = events(*server_, WINDOW_BUCKET);
  ASSERT_FALSE(list.empty());
  // Without a last send on SIGTERM the event would end at the latest heartbeat, as much as a poll
  // earlier than the 0.05 s allowed here.
  EXPECT_GE(seconds_of(list.back()) + list.back()["duration"].get<double>(), stop_at - 0.05);
  EXPECT_NE(watcher_->stderr_text().find("Stopping: sending the last state"), std::string::npos);

  start_watcher();
  ASSERT_TRUE(watcher_->wait_for_stderr("Focused window from")) << watcher_->stderr_text();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a tick or two
  // Taken before the session ends, since the watcher may stop at any moment after that.
  stop_at = now_seconds();
  // A desktop that cannot end its session on request finishes the test here.
  if (!desktop_->end_session()) return;
  // running() also collects the exit status, so exit_status() means something only after it has
  // returned false. No signal is sent: the watcher must leave by itself.
  ASSERT_TRUE(eventually([&] { return !watcher_->running(); })) << watcher_->stderr_text();
  EXPECT_EQ(watcher_->exit_status(), 0) << watcher_->stderr_text();
  EXPECT_NE(watcher_->stderr_text().find("The session ended"), std::string::npos);
  list = events(*server_, WINDOW_BUCKET);
  // With the session gone the watcher can vouch only for what it last saw, so the limit is wider
  // by one poll of 1 s than after a signal.
  EXPECT_GE(seconds_of(list.back()) + list.back()["duration"].get<double>(), stop_at - 1.05);
}

// The parameter becomes the end of the test's name, so desktop names may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Desktops, DesktopWatcher, ::testing::ValuesIn(desktop_names()),
                         [](const auto& info) { return info.param; });

TEST(DesktopWatcherStart, WithoutADesktopSessionSaysOneLineAndExits) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string message;
  };
  const Case cases[] = {
      {"no display at all",
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
       "no X display (DISPLAY is not set)"},
      {"an X display that is not there",
       {{"DISPLAY", ":4093"}, {"WAYLAND_DISPLAY", ""}},
       "cannot open the X display :4093"},
      {"a Wayland display that is not there",
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-4093"}, {"XDG_SESSION_TYPE", "wayland"}},
       "wayland-4093"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerHome home;
    auto env = home.environment();
    // Wayland socket names are looked up in this directory. A private one holds no compositor's
    // socket, so neither "wayland-4093" nor a default name can connect.
    env["XDG_RUNTIME_DIR"] = home.root().string();
    // Applied last, so the display settings of the case replace those of the home.
    for (const auto& [k, v] : c.env) env[k] = v;
    const auto out = home.root() / "out";
    const auto err = home.root() / "err";
    const int code = hl::testing::wait_for_exit(
        hl::testing::spawn({watcher_binary()}, env, out, err), std::chrono::seconds(30));
    EXPECT_EQ(code, 1);
    const std::string text = hl::testing::read_file(err);
    // One line end means one line: an extra warning from a library would fail the test as well.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // --check says the same in its report and fails.
    const int check = hl::testing::wait_for_exit(
        hl::testing::spawn({watcher_binary(), "--check"}, env, out, err), std::chrono::seconds(30));
    EXPECT_EQ(check, 1);
    // The report goes to standard output, unlike the message of a plain start, which is read from
    // standard error.
    EXPECT_NE(hl::testing::read_file(out).find(c.message), std::string::npos)
        << hl::testing::read_file(out);
  }
}

// The first start after hl-watch-x11 takes over its settings and sends what its spool held.
TEST(DesktopWatcherStart, TakesOverTheSettingsAndSpoolOfHlWatchX11) {
  const auto desktop = start_x11_desktop();
  const std::string alpha = desktop->open_window("AlphaApp", "top secret");
  desktop->activate(alpha);
  ServerHome home;
  ServerProcess server(home, std::vector<std::string>{"--storage", "sqlite"});
  const auto old_config = home.root() / "config/hourlight/hl-watch-x11/hl-watch-x11.toml";
  std::filesystem::create_directories(old_config.parent_path());
  // Only the old program's file excludes "secret", so "AlphaApp|excluded" in the bucket proves
  // that the setting was carried over.
  std::ofstream(old_config) << "exclude_title = [\"secret\"]\n";
  const auto old_data = home.root() / "data/hourlight/hl-watch-x11";
  std::filesystem::create_directories(old_data);
  const core::Timestamp earlier = core::parse_iso8601("2026-12-01T09:00:00Z").to_utc();
  {
    // The inner block destroys the Spool before the watcher starts, so the two never have the file
    // open together. The file name belongs to --testing, which the watcher is given below.
    Spool old((old_data / "spool-testing.sqlite").string());
    old.push({WINDOW_BUCKET,
              core::Event(earlier, std::chrono::seconds(30),
                          Json{{"app", "OldApp"}, {"title", "from the old spool"}}),
              std::chrono::seconds(2)});
  }
  auto env = home.environment();
  for (const auto& [k, v] : desktop->session_env()) env[k] = v;
  Child watcher({watcher_binary(), "--testing", "--port", std::to_string(server.port()), "--host",
                 "127.0.0.1"},
                env, home.root() / "watcher");
  // The old event must come first and the live window after it; both together show that spool and
  // settings were taken over.
  ASSERT_TRUE(eventually([&] {
    const auto seq = window_sequence(events(server, WINDOW_BUCKET));
    return ends_with(seq, {"OldApp|from the old spool", "AlphaApp|excluded"});
  })) << watcher.stderr_text();
  EXPECT_EQ(watcher.stop(SIGTERM), 0);
  // Looked at after the watcher has stopped, when it can no longer change its files: the settings
  // now exist under the new name and the old spool is gone.
  EXPECT_TRUE(std::filesystem::exists(home.root() /
                                      "config/hourlight/hl-watch-desktop/hl-watch-desktop.toml"));
  EXPECT_FALSE(std::filesystem::exists(old_data / "spool-testing.sqlite"));
}

}  // namespace
}  // namespace hl::watch::testing
