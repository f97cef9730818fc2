// hl-watch-x11 end to end: a headless X desktop (Xvfb, openbox, two xterms), a real
// hl-server --testing with its own directories, and the watcher between them. Focus, titles and
// input are driven with xdotool; the assertions read the server's buckets.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/e2e/e2e.h"
#include "tests/watch_x11/x11_fixture.h"

namespace hl::watch::testing {
namespace {

using core::Json;
using hl::e2e::body_json;
using hl::testing::ServerHome;
using hl::testing::ServerProcess;
using hl::testing::ServerStart;

std::string host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  // The buffer starts zeroed and its last byte is withheld from the call, so the name stays
  // terminated even if it is cut short.
  gethostname(name, sizeof name - 1);
  return name;
}

// Both bucket names end in this machine's host name, so the tests find the buckets only if the
// watcher builds its names the same way.
const std::string WINDOW_BUCKET = "hl-watcher-window_" + host_name();
const std::string AFK_BUCKET = "hl-watcher-afk_" + host_name();

std::string watcher_binary() {
  // Resolves the running test binary, so the watcher is looked for in the same directory whatever
  // the working directory is.
  std::error_code ec;
  return (std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "hl-watch-x11")
      .string();
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double seconds_of(const Json& event) {
  // Goes through UTC to seconds since the epoch, which makes event times comparable with
  // now_seconds().
  return core::duration_to_seconds(
      core::parse_iso8601(event["timestamp"].get<std::string>()).to_utc().time_since_epoch());
}

// The bucket's events, oldest first (empty when the bucket does not exist).
std::vector<Json> events(const ServerProcess& server, const std::string& bucket) {
  auto res = server.client()->Get("/api/0/buckets/" + bucket + "/events");
  // No answer and an error status also count as no events, so a polling caller just tries again.
  if (!res || res->status != 200) return {};
  const Json list = Json::parse(res->body);
  // The reply is turned round, so back() is the newest event for the callers.
  return {list.rbegin(), list.rend()};
}

// "app|title" of each window event, oldest first, neighbours that are equal folded.
std::vector<std::string> window_sequence(const std::vector<Json>& list) {
  std::vector<std::string> seq;
  for (const auto& e : list) {
    const std::string item =
        e["data"]["app"].get<std::string>() + "|" + e["data"]["title"].get<std::string>();
    // Only neighbours are folded: A, A, B becomes A, B, while A, B, A keeps all three because the
    // return to A is a change of its own.
    if (seq.empty() || seq.back() != item) seq.push_back(item);
  }
  return seq;
}

bool ends_with(const std::vector<std::string>& seq, const std::vector<std::string>& tail) {
  // The size check comes first because std::equal walks `seq` for the full length of `tail`.
  // Earlier entries are ignored, so a test need not know all that was recorded before.
  return seq.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), seq.rbegin());
}

// A desktop with two terminals, a server and the watcher, in private directories.
class X11Watcher : public ::testing::Test {
 protected:
  void SetUp() override {
    beta_ = desktop_.open_window("BetaTerm", "beta one");
    // Alpha is opened last because the tests expect it to have the focus when the watcher starts,
    // without activating it first.
    alpha_ = desktop_.open_window("AlphaTerm", "alpha one");
    server_ =
        std::make_unique<ServerProcess>(home_, std::vector<std::string>{"--storage", "sqlite"});
    // Kept apart from the server object, since the outage test destroys that object and needs the
    // same port again.
    port_ = server_->port();
  }

  // The one-second poll and three-second timeout keep the tests short. The waits and limits in the
  // tests below count on these values, so change them together.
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
    // The new process starts before the assignment drops the old Child, so stop a running watcher
    // before calling this again. The counter gives each run its own log files; after a restart,
    // wait_for_stderr() therefore cannot match a line of the previous run.
    watcher_ = std::make_unique<Child>(argv, watcher_env(),
                                       home_.root() / ("watcher-" + std::to_string(runs_++)));
  }

  std::map<std::string, std::string> watcher_env() const {
    // The long-running watcher and the one-off commands share this environment, so --pause and
    // --resume act on the same home directory as the watcher under test.
    auto env = home_.environment();
    env["DISPLAY"] = desktop_.display();
    env["XDG_SESSION_TYPE"] = "x11";
    return env;
  }

  // Runs hl-watch-x11 with `args` to its end; exit status and standard output.
  std::pair<int, std::string> run_watcher_command(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {watcher_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto out = home_.root() / "command.out";
    const auto err = home_.root() / "command.err";
    const int code = hl::testing::wait_for_exit(hl::testing::spawn(argv, watcher_env(), out, err),
                                                std::chrono::seconds(30));
    return {code, hl::testing::read_file(out)};
  }

  // Waits until the window bucket's events end with `tail` (folded, oldest first).
  void expect_windows_end_with(const std::vector<std::string>& tail,
                               std::chrono::seconds timeout = std::chrono::seconds(30)) {
    // Declared outside the lambda so that the last sequence polled is still there for the failure
    // message.
    std::vector<std::string> seq;
    const bool ok = eventually(
        [&] {
          seq = window_sequence(events(*server_, WINDOW_BUCKET));
          return ends_with(seq, tail);
        },
        timeout);
    std::string got;
    for (const auto& s : seq) got += "\n  " + s;
    EXPECT_TRUE(ok) << "window events:" << got << "\nwatcher:\n" << watcher_->stderr_text();
  }

  // Waits until the newest window event has lasted a while (the next heartbeat came).
  void wait_for_duration() {
    EXPECT_TRUE(eventually([&] {
      const auto list = events(*server_, WINDOW_BUCKET);
      // An event made by a single heartbeat has no length yet. More than 0.5 s shows that a later
      // heartbeat has extended it, so a switch made after this wait closes an event of positive
      // duration.
      return !list.empty() && list.back()["duration"].get<double>() > 0.5;
    }));
  }

  // Members are destroyed in reverse order: the watcher ends first, while its server and display
  // still exist, then the server, then the desktop, and the home directory goes last.
  ServerHome home_;
  XDesktop desktop_;
  std::string alpha_, beta_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<Child> watcher_;
  int port_ = 0;
  int runs_ = 0;
};

TEST_F(X11Watcher, RecordsFocusAndRetitlesInOrderWithDurations) {
  start_watcher();
  expect_windows_end_with({"AlphaTerm|alpha one"});
  wait_for_duration();
  desktop_.activate(beta_);
  expect_windows_end_with({"AlphaTerm|alpha one", "BetaTerm|beta one"});
  wait_for_duration();
  // The non-ASCII characters check that a title gets through X, the watcher and the server
  // unchanged.
  desktop_.retitle(beta_, "beta renamed — ünïcode");
  expect_windows_end_with(
      {"AlphaTerm|alpha one", "BetaTerm|beta one", "BetaTerm|beta renamed — ünïcode"});
  wait_for_duration();
  desktop_.activate(alpha_);
  expect_windows_end_with({"AlphaTerm|alpha one", "BetaTerm|beta one",
                           "BetaTerm|beta renamed — ünïcode", "AlphaTerm|alpha one"});

  // Each window's time ends where the next begins (the switch closes it), every one positive.
  const auto list = events(*server_, WINDOW_BUCKET);
  // Four is the least that the four states above can give. There may be more, as one window's time
  // can be split over several events.
  ASSERT_GE(list.size(), 4u);
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    SCOPED_TRACE(list[i].dump());
    // Equal neighbours are pieces of the same window's time with no switch between them, so the
    // rule about closing does not apply.
    if (list[i]["data"] == list[i + 1]["data"]) continue;
    EXPECT_GT(list[i]["duration"].get<double>(), 0.0);
    // For example, an event starting at 10.0 and lasting 2.5 s must be followed by one starting at
    // 12.5, give or take 10 ms.
    EXPECT_NEAR(seconds_of(list[i]) + list[i]["duration"].get<double>(), seconds_of(list[i + 1]),
                0.01);
  }
  // The bucket is described as the dashboard finds it.
  const Json bucket = body_json(server_->client()->Get("/api/0/buckets/" + WINDOW_BUCKET));
  EXPECT_EQ(bucket["type"], "currentwindow");
  EXPECT_EQ(bucket["client"], "hl-watch-x11");
  EXPECT_EQ(bucket["hostname"], host_name());

  // A deleted bucket is created again and filled on.
  ASSERT_EQ(server_->client()->Delete("/api/0/buckets/" + WINDOW_BUCKET)->status, 200);
  desktop_.activate(beta_);
  // The deletion took the earlier events with it, so this tail can only come from heartbeats
  // stored since.
  expect_windows_end_with({"BetaTerm|beta renamed — ünïcode"});
  // Zero means that the watcher handled the signal and exited by itself; a process killed by
  // SIGTERM would give 128 + 15 = 143.
  EXPECT_EQ(watcher_->stop(SIGTERM), 0);
}

TEST_F(X11Watcher, TimeAwayIsBackdatedToTheLastInput) {
  start_watcher();
  // Starting the desktop may have taken longer than the timeout, so a first input brings the
  // watcher to a known not-afk state.
  desktop_.xdotool({"key", "shift"});
  ASSERT_TRUE(eventually([&] {
    const auto list = events(*server_, AFK_BUCKET);
    return !list.empty() && list.back()["data"]["status"] == "not-afk";
  })) << watcher_->stderr_text();
  // The last input; the timeout is 3 s.
  const double before_input = now_seconds();
  // Running xdotool takes time, so the input itself falls somewhere between the two clock
  // readings. The time away has to start within that span, with 0.05 s of slack.
  desktop_.xdotool({"key", "shift"});
  const double after_input = now_seconds();
  // (On a slow machine an earlier time away may come first, from before the last input.)
  Json away;
  ASSERT_TRUE(eventually([&] {
    const auto list = events(*server_, AFK_BUCKET);
    if (list.empty() || list.back()["data"]["status"] != "afk") return false;
    // Stored before the time is checked, so that a failure prints the last candidate seen.
    away = list.back();
    return seconds_of(away) >= before_input - 0.05;
  })) << away.dump()
      << "\n"
      << watcher_->stderr_text();
  EXPECT_LE(seconds_of(away), after_input + 0.05) << away.dump();
  EXPECT_GT(now_seconds() - before_input, 3.0);

  // Input ends the time away at once, at the moment of the input.
  const double back = now_seconds();
  desktop_.xdotool({"key", "shift"});
  ASSERT_TRUE(eventually([&] {
    const auto list = events(*server_, AFK_BUCKET);
    return !list.empty() && list.back()["data"]["status"] == "not-afk" &&
           seconds_of(list.back()) >= back - 0.05;
  })) << watcher_->stderr_text();
  const auto list = events(*server_, AFK_BUCKET);
  // The newest event is the not-afk one just waited for, so the one before it is the time away
  // that this input closed.
  const Json& closed = list[list.size() - 2];
  EXPECT_EQ(closed["data"]["status"], "afk");
  EXPECT_NEAR(seconds_of(closed) + closed["duration"].get<double>(), seconds_of(list.back()), 0.01);
  EXPECT_EQ(body_json(server_->client()->Get("/api/0/buckets/" + AFK_BUCKET))["type"], "afkstatus");
}

TEST_F(X11Watcher, ChangesDuringAServerOutageArriveAfterwards) {
  start_watcher();
  expect_windows_end_with({"AlphaTerm|alpha one"});
  ASSERT_EQ(server_->stop(SIGTERM), 0);
  server_.reset();

  desktop_.activate(beta_);
  // With the server gone there are no buckets to ask, so the watcher's log shows when it has seen
  // the change. Without this wait it could be stopped before noticing beta.
  ASSERT_TRUE(watcher_->wait_for_stderr("\"BetaTerm\""));
  ASSERT_TRUE(watcher_->wait_for_stderr("Cannot reach the server"));
  // A watcher restarted during the outage keeps what is waiting in the spool.
  ASSERT_EQ(watcher_->stop(SIGTERM), 0);
  start_watcher();
  ASSERT_TRUE(watcher_->wait_for_stderr("wait in the spool"));
  desktop_.retitle(beta_, "beta during outage");
  ASSERT_TRUE(watcher_->wait_for_stderr("beta during outage"));
  desktop_.activate(alpha_);
  ASSERT_TRUE(eventually([&] {
    const std::string text = watcher_->stderr_text();
    return text.rfind("\"AlphaTerm\"") > text.find("beta during outage");
  }));

  // The same home keeps the events stored before the outage, and the fixed port is the one the
  // running watcher was told to use.
  server_ = std::make_unique<ServerProcess>(
      home_, ServerStart{.args = {"--storage", "sqlite", "--port", std::to_string(port_)},
                         .free_port = false});
  // The order must hold across the outage and the restart: the first entry was stored before it,
  // "beta one" was seen by the first watcher process, and the last two by the second.
  expect_windows_end_with({"AlphaTerm|alpha one", "BetaTerm|beta one",
                           "BetaTerm|beta during outage", "AlphaTerm|alpha one"});
  EXPECT_TRUE(watcher_->wait_for_stderr("answers again"));
}

TEST_F(X11Watcher, ExcludedTitlesAreNeverStoredAndPauseRecordsNothing) {
  const auto config = home_.root() / "config/hourlight/hl-watch-x11/hl-watch-x11.toml";
  std::filesystem::create_directories(config.parent_path());
  // Written before the watcher starts, so that the rule is there at its launch. The (?i) makes
  // "secret" match the "SECRET" in the title below.
  std::ofstream(config) << "exclude_title = [\"(?i)secret\"]\n";
  start_watcher();
  expect_windows_end_with({"AlphaTerm|alpha one"});
  desktop_.retitle(alpha_, "my SECRET plan");
  // Only the title is replaced; the app name is still recorded.
  expect_windows_end_with({"AlphaTerm|alpha one", "AlphaTerm|excluded"});

  const auto [code, out] = run_watcher_command({"--pause"});
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("Recording paused"), std::string::npos) << out;
  // The command's exit does not show that the running watcher has taken up the pause, so its own
  // log is awaited before any window changes.
  ASSERT_TRUE(watcher_->wait_for_stderr("Recording paused"));
  desktop_.activate(beta_);
  desktop_.retitle(beta_, "while paused");
  desktop_.activate(alpha_);
  desktop_.retitle(alpha_, "alpha after pause");
  std::this_thread::sleep_for(std::chrono::seconds(2));  // ticks that must send nothing
  EXPECT_EQ(run_watcher_command({"--resume"}).first, 0);
  ASSERT_TRUE(watcher_->wait_for_stderr("Recording resumed"));
  // The two entries being neighbours shows that none of the changes made during the pause came in
  // between.
  expect_windows_end_with({"AlphaTerm|excluded", "AlphaTerm|alpha after pause"});

  for (const auto& e : events(*server_, WINDOW_BUCKET)) {
    SCOPED_TRACE(e.dump());
    // Searches the whole event as text, so the title would be found in any field.
    EXPECT_EQ(e.dump().find("SECRET"), std::string::npos);
    EXPECT_NE(e["data"]["app"], "BetaTerm");
    EXPECT_NE(e["data"]["title"], "while paused");
  }
}

TEST_F(X11Watcher, StopSignalSendsTheLastStateAndExitsCleanly) {
  start_watcher();
  expect_windows_end_with({"AlphaTerm|alpha one"});
  wait_for_duration();
  // Lets time pass after the last heartbeat seen, so that the stored event has to be extended on
  // stopping to reach `stop_at`.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const double stop_at = now_seconds();
  EXPECT_EQ(watcher_->stop(SIGTERM), 0);
  const auto list = events(*server_, WINDOW_BUCKET);
  ASSERT_FALSE(list.empty());
  EXPECT_GE(seconds_of(list.back()) + list.back()["duration"].get<double>(), stop_at - 0.05);
  EXPECT_NE(watcher_->stderr_text().find("Stopping: sending the last state"), std::string::npos);
}

// Uses no fixture, since these cases need neither a desktop nor a server.
TEST(X11WatcherStart, WithoutAnXServerSaysOneLineAndExits) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string message;
  };
  const Case cases[] = {
      {"no DISPLAY", {{"DISPLAY", ""}, {"XDG_SESSION_TYPE", "x11"}}, "no X display"},
      {"display that is not there",
       {{"DISPLAY", ":4093"}, {"XDG_SESSION_TYPE", "x11"}},
       "cannot open the X display :4093"},
      {"Wayland without X",
       {{"DISPLAY", ""}, {"XDG_SESSION_TYPE", "wayland"}},
       "this is a Wayland session without an X server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerHome home;
    auto env = home.environment();
    // The case's values replace those of the same name, so a DISPLAY from the surroundings cannot
    // get in.
    for (const auto& [k, v] : c.env) env[k] = v;
    const auto out = home.root() / "out";
    const auto err = home.root() / "err";
    const int code = hl::testing::wait_for_exit(
        hl::testing::spawn({watcher_binary()}, env, out, err), std::chrono::seconds(30));
    EXPECT_EQ(code, 1);
    const std::string text = hl::testing::read_file(err);
    // Counting newlines holds the watcher to a single line of error output.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace hl::watch::testing
