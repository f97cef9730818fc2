// The KDE focus source's parts that need no KWin: the filter of KWin's empty activations, the
// script's text run against stand-ins of the Plasma 5 and Plasma 6 workspaces (under gjs, a
// JavaScript engine the desktop tests install anyway), finding the source against a stand-in
// KWin on a private bus, and the private script file.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "core/json.h"
#include "tests/testing/server_fixture.h"
#include "tests/testing/testing.h"
#include "watchers/kde/activation.h"
#include "watchers/kde/focus.h"
#include "watchers/kde/script.h"
#include "watchers/kde/script_file.h"

namespace hl::watch::kde {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// The empty activation KWin sends before each real one.

struct Step {
  // Offset from the case's start, not from the previous step. Within each case the offsets never
  // go down, since the filter is handed them as the current time.
  std::chrono::milliseconds at;
  enum { REPORT, EMPTY, FORGET, LOOK } what;
  WindowText window;  // for REPORT
  // What the watcher sees right after the step.
  bool changed;
  // Empty both while nothing is known and when the focus is known to be on no window. The two
  // differ in known(), which the end of the test checks by itself.
  std::optional<WindowText> focused;
};

// Replays each case on a made-up clock: a step makes at most one call on the filter, then asks
// what changed and what is focused. With the 400 ms grace, an empty report at 100 ms still shows
// alpha at 499 ms. At 500 ms it turns into a change to no focus, and that change is told once.
TEST(ActivationFilter, HoldsBackEmptyActivationsButNotARealLossOfFocus) {
  const WindowText alpha{"AlphaApp", "alpha"};
  const WindowText beta{"BetaApp", "beta"};
  const WindowText beta_renamed{"BetaApp", "beta two"};
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"nothing known before the first report",
       {{0ms, Step::LOOK, {}, false, std::nullopt}, {10ms, Step::REPORT, alpha, true, alpha}}},
      {"the empty report before a switch never shows",
       {{0ms, Step::REPORT, alpha, true, alpha},
        {100ms, Step::EMPTY, {}, false, alpha},
        {100ms, Step::REPORT, beta, true, beta},
        {2000ms, Step::LOOK, {}, false, beta}}},
      {"an empty report with nothing after it is no focus once its grace passed",
       {{0ms, Step::REPORT, alpha, true, alpha},
        {100ms, Step::EMPTY, {}, false, alpha},
        {499ms, Step::LOOK, {}, false, alpha},
        {500ms, Step::LOOK, {}, true, std::nullopt},
        {900ms, Step::LOOK, {}, false, std::nullopt}}},
      {"the grace runs from the first of several empty reports",
       {{0ms, Step::REPORT, alpha, true, alpha},
        {100ms, Step::EMPTY, {}, false, alpha},
        {300ms, Step::EMPTY, {}, false, alpha},
        {500ms, Step::LOOK, {}, true, std::nullopt}}},
      {"the same window again after an empty report is no change",
       {{0ms, Step::REPORT, alpha, true, alpha},
        {100ms, Step::EMPTY, {}, false, alpha},
        {100ms, Step::REPORT, alpha, false, alpha},
        {1000ms, Step::LOOK, {}, false, alpha}}},
      {"a new title is a change, the same title is not",
       {{0ms, Step::REPORT, beta, true, beta},
        {10ms, Step::REPORT, beta_renamed, true, beta_renamed},
        {20ms, Step::REPORT, beta_renamed, false, beta_renamed}}},
      {"a first report of no window makes the focus known as none",
       {{0ms, Step::EMPTY, {}, true, std::nullopt}, {10ms, Step::REPORT, beta, true, beta}}},
      {"forgetting drops a held empty report and the focus until the next report",
       {{0ms, Step::REPORT, alpha, true, alpha},
        {100ms, Step::EMPTY, {}, false, alpha},
        {150ms, Step::FORGET, {}, true, std::nullopt},
        {2000ms, Step::LOOK, {}, false, std::nullopt},
        {2100ms, Step::REPORT, alpha, true, alpha}}},
  };
  // An invented time point instead of the clock's now, so the test can hit 499 ms and 500 ms
  // exactly and needs no sleeping.
  const auto start = std::chrono::steady_clock::time_point() + 1h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new filter for each case, so no focus or held report carries over. The times in the table
    // depend on this grace: a different value moves the 500 ms steps.
    ActivationFilter filter(400ms);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      const auto now = start + step.at;
      // LOOK matches none of these three conditions. Such a step only lets time pass, which is how
      // the end of the grace shows up without a further report.
      if (step.what == Step::REPORT) filter.report(step.window, now);
      if (step.what == Step::EMPTY) filter.report(std::nullopt, now);
      if (step.what == Step::FORGET) filter.forget();
      // The change is taken before the focus is read, so the end of a grace has to be noticed by
      // take_changes itself and not as a side effect of focused().
      EXPECT_EQ(filter.take_changes(now), step.changed);
      EXPECT_EQ(filter.focused(now), step.focused);
      // Asking again at the same instant must give false: taking a change uses it up, and a caller
      // that polls would otherwise handle it twice.
      EXPECT_FALSE(filter.take_changes(now));
    }
  }
  // An empty report with no earlier focus is not held back. It makes the focus known as none at
  // once, and forget() goes back to not known. focused() could not tell these states apart, as it
  // is empty in both.
  ActivationFilter filter(400ms);
  EXPECT_FALSE(filter.known());
  filter.report(std::nullopt, start);
  EXPECT_TRUE(filter.known());
  filter.forget();
  EXPECT_FALSE(filter.known());
}

// ---------------------------------------------------------------------------------------------
// The script's text.

TEST(FocusScript, QuotesEveryStringAsAJavaScriptLiteral) {
  struct Case {
    const char* name;
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"plain", ":1.42", "\":1.42\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line breaks and control characters", "a\nb\r\x01", "\"a\\u000ab\\u000d\\u0001\""},
      {"line and paragraph separators end a line in JavaScript", "a\u2028b\u2029",
       "\"a\\u2028b\\u2029\""},
      {"other UTF-8 as it is", "\u00fc\u2014\U0001F600", "\"\u00fc\u2014\U0001F600\""},
      {"a cut UTF-8 sequence at the end", "\xe2\x80", "\"\xe2\x80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(js_string(c.text), c.literal);
  }
}

// The service and the token are given texts that look like the template's own marks. If the marks
// were replaced one after another over the whole text, the service "@PATH@" would be turned into
// "/p" by the later step for the path. The values therefore have to go in without being scanned
// again.
TEST(FocusScript, AValueHoldingAMarkIsNotReplacedAgain) {
  const std::string text = focus_script({"@PATH@", "/p", "i.f", "M", "@TOKEN@"});
  EXPECT_NE(text.find("var service = \"@PATH@\", path = \"/p\""), std::string::npos) << text;
  EXPECT_NE(text.find("var token = \"@TOKEN@\";"), std::string::npos) << text;
}

// Returns the first executable gjs in the order of PATH, or looks in /usr/bin when PATH is not
// set. An empty entry in PATH gives the relative name "gjs", so the current directory is tried.
// The tests that need the engine skip themselves when the result is empty.
std::optional<std::string> find_gjs() {
  std::stringstream dirs(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir) / "gjs";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

// Stand-ins of what KWin gives a script: signals with connect/disconnect, windows with
// resourceClass, desktopFileName, caption and captionChanged, callDBus printing its
// arguments as JSON, and a workspace of either Plasma version (PLASMA6 set before).
constexpr const char* HARNESS = R"js(
function Signal() { this.handlers = []; }
Signal.prototype.connect = function (f) { this.handlers.push(f); };
Signal.prototype.disconnect = function (f) {
  var i = this.handlers.indexOf(f);
  if (i < 0) throw new Error("not connected");
  this.handlers.splice(i, 1);
};
Signal.prototype.emit = function () {
  var args = arguments;
  this.handlers.slice().forEach(function (f) { f.apply(null, args); });
};
function Window(resourceClass, desktopFileName, caption) {
  this.resourceClass = resourceClass;
  this.desktopFileName = desktopFileName;
  this.caption = caption;
  this.captionChanged = new Signal();
}
Window.prototype.retitle = function (caption) { this.caption = caption; this.captionChanged.emit(); };
// A window KWin is destroying: disconnecting from it throws.
Window.prototype.destroy = function () {
  this.captionChanged.disconnect = function () { throw new Error("deleted"); };
};
function callDBus() { print(JSON.stringify(Array.prototype.slice.call(arguments))); }
var alpha = new Window("AlphaApp", "alpha", "alpha one");
var beta = new Window("", "org.example.Beta", "beta one");
var gamma = new Window("gamma", "", "gamma one");
// KWin numbers windows that share a caption; a title may also end so by itself.
var twin = new Window("gamma", "", "gamma two <2>");
var lone = new Window("lone", "", "chapter <3>");
var all = [alpha, beta, gamma, twin, lone];
var workspace = PLASMA6
    ? { windowActivated: new Signal(), activeWindow: alpha, windowList: () => all }
    : { clientActivated: new Signal(), activeClient: alpha, clientList: () => all };
function activate(w) {
  if (PLASMA6) { workspace.activeWindow = w; workspace.windowActivated.emit(w); }
  else { workspace.activeClient = w; workspace.clientActivated.emit(w); }
}
)js";

// What the stand-in KWin does after the script started, and the reports it makes.
constexpr const char* ACTIONS = R"js(
activate(null);
activate(beta);
beta.retitle("beta two");
alpha.retitle("alpha hidden");
activate(alpha);
alpha.retitle("alpha two");
alpha.destroy();
activate(null);
activate(gamma);
beta.retitle("beta hidden");
gamma.retitle("gamma two");
activate(twin);
activate(lone);
)js";

TEST(FocusScript, ReportsTheActiveWindowAndItsCaptionOnPlasma5And6) {
  const auto gjs = find_gjs();
  if (!gjs) GTEST_SKIP() << "gjs is not installed (scripts/bootstrap.sh installs it)";
  // The service name carries a quote, a backslash, a newline and U+2028. It comes back equal from
  // the engine only if the quoting gives a valid literal with the same value, which a comparison
  // of texts alone would not show.
  const ScriptTarget target{":1.42 \"odd\\\n\u2028", "/org/hourlight/KWinFocus",
                            "org.hourlight.KWinFocus", "Report", "token-7"};
  // One report comes at the start and ten from the thirteen actions. The other three actions must
  // stay silent: retitling alpha and later beta while they are inactive, and destroying alpha. The
  // title of twin loses its "<2>" because gamma is called "gamma two" by then, while the "<3>" of
  // lone stays.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"AlphaApp", "alpha one"},         // at start
      {"", ""},                          // the empty activation
      {"org.example.Beta", "beta one"},  // no resourceClass: desktopFileName
      {"org.example.Beta", "beta two"},
      {"AlphaApp", "alpha hidden"},  // a caption changed while inactive, seen on activation
      {"AlphaApp", "alpha two"},
      {"", ""},  // leaving a window that is being destroyed
      {"gamma", "gamma one"},
      {"gamma", "gamma two"},   // beta, left, no longer reports
      {"gamma", "gamma two"},   // the second "gamma two", numbered by KWin
      {"lone", "chapter <3>"},  // no other window has that title
  };
  for (const bool plasma6 : {false, true}) {
    SCOPED_TRACE(plasma6 ? "Plasma 6" : "Plasma 5");
    hl::testing::TempDir dir;
    const fs::path script = dir.path() / "run.js";
    // The order matters. The harness reads PLASMA6 when it builds the workspace, the focus script
    // needs that workspace when it starts, and the actions need its handlers connected. The stream
    // is a temporary, so the file is flushed and closed at the end of this statement, before gjs
    // opens it.
    std::ofstream(script) << "var PLASMA6 = " << (plasma6 ? "true" : "false") << ";\n"
                          << HARNESS << focus_script(target) << ACTIONS;
    const fs::path out = dir.path() / "out";
    const fs::path err = dir.path() / "err";
    const int code = hl::testing::wait_for_exit(
        hl::testing::spawn({*gjs, script.string()}, {}, out, err), std::chrono::seconds(30));
    // An exception that nothing catches makes gjs exit with an error. This is how the test notices
    // a script that trips over disconnecting from the destroyed alpha; the text of the error is in
    // the err file.
    ASSERT_EQ(code, 0) << hl::testing::read_file(err);
    // Splitting at line ends is sound because JSON escapes a newline within a string. The one in
    // the service name therefore does not break a call in two.
    std::stringstream lines(hl::testing::read_file(out));
    std::vector<std::pair<std::string, std::string>> reports;
    for (std::string line; std::getline(lines, line);) {
      const auto call = core::Json::parse(line);
      // Four arguments say where the call goes: service, path, interface and method. The other
      // three are passed to the method: token, application and title.
      ASSERT_EQ(call.size(), 7u) << line;
      EXPECT_EQ(call[0], target.service);
      EXPECT_EQ(call[1], target.path);
      EXPECT_EQ(call[2], target.interface);
      EXPECT_EQ(call[3], target.method);
      EXPECT_EQ(call[4], target.token);
      reports.emplace_back(call[5].get<std::string>(), call[6].get<std::string>());
    }
    EXPECT_EQ(reports, expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Finding the source, against a stand-in KWin on a private bus: a gjs program that owns
// org.kde.KWin, offers org.kde.kwin.Scripting at /Scripting (or not), answers loadScript with a
// chosen number and prints each call.

constexpr const char* FAKE_KWIN = R"js(
const { Gio, GLib } = imports.gi;
const [answer, scripting] = ARGV;
const xml = `<node><interface name="org.kde.kwin.Scripting">
<method name="isScriptLoaded"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
<method name="unloadScript"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
<method name="loadScript"><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="i" direction="out"/></method>
<method name="start"/></interface></node>`;
const loaded = new Set();
function log(text) { print(text); }
const impl = {
  isScriptLoaded(name) { log(`isScriptLoaded ${name}`); return loaded.has(name); },
  unloadScript(name) { log(`unloadScript ${name}`); return loaded.delete(name); },
  loadScript(path, name) {
    log(`loadScript ${path} ${name}`);
    if (loaded.has(name) || parseInt(answer) < 0) return parseInt(answer) < 0 ? parseInt(answer) : -1;
    loaded.add(name);
    return parseInt(answer);
  },
  start() { log('start'); },
};
if (scripting === 'yes') {
  Gio.DBusExportedObject.wrapJSObject(xml, impl).export(Gio.DBus.session, '/Scripting');
}
Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.kde.KWin', Gio.BusNameOwnerFlags.NONE,
                               () => log('owned'), null);
new GLib.MainLoop(null, false).run();
)js";

// A private dbus-daemon and stand-in KWins on it, each ended by its pid.
class FakeSession {
 public:
  explicit FakeSession(std::string gjs) : gjs_(std::move(gjs)) {
    std::ofstream(dir_.path() / "kwin.js") << FAKE_KWIN;
    runtime_ = dir_.path() / "run";
    fs::create_directories(runtime_);
    // The daemon prints its address to bus.out, and the wait below looks for it there. Without
    // that wait a client could try to connect before the socket exists.
    bus_ = hl::testing::spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--address=" + address_, "--print-address=1"},
                              {}, dir_.path() / "bus.out", dir_.path() / "bus.err");
    wait_for(dir_.path() / "bus.out", "unix:");
  }
  ~FakeSession() {
    for (const pid_t pid : kwins_) stop(pid);
    stop(bus_);
  }

  // Starts a stand-in KWin answering loadScript with `answer`, with or without scripting;
  // returns its number (its calls are in kwin-N.out).
  int start_kwin(int answer, bool scripting) {
    const int n = static_cast<int>(kwins_.size());
    kwins_.push_back(hl::testing::spawn({gjs_, (dir_.path() / "kwin.js").string(),
                                         std::to_string(answer), scripting ? "yes" : "no"},
                                        {{"DBUS_SESSION_BUS_ADDRESS", address_}}, calls_of(n),
                                        dir_.path() / "kwin.err"));
    // The program exports its scripting object before it asks for the name, and prints "owned"
    // when it has the name. After this wait a client that finds org.kde.KWin also finds
    // /Scripting, if it is offered at all.
    wait_for(calls_of(n), "owned");
    return n;
  }
  // Leaves -1 in the slot so that the destructor does not signal this pid again; the system may
  // have given it to another process by then.
  void stop_kwin(int n) { stop(std::exchange(kwins_[n], -1)); }
  [[nodiscard]] std::string calls(int n) const { return hl::testing::read_file(calls_of(n)); }
  // Every call opens a connection of its own with its own unique name, so two watchers in one test
  // process look like two clients to the bus.
  [[nodiscard]] std::unique_ptr<dbus::Bus> connect() const {
    return std::make_unique<dbus::Bus>(sdbus::createSessionBusConnectionWithAddress(address_));
  }
  [[nodiscard]] const fs::path& runtime() const { return runtime_; }

 private:
  [[nodiscard]] fs::path calls_of(int n) const {
    return dir_.path() / ("kwin-" + std::to_string(n) + ".out");
  }
  static void stop(pid_t pid) {
    // Guards kill(): a pid of -1 would signal every process this user may signal, and 0 the whole
    // process group of the test.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    hl::testing::wait_for_exit(pid, std::chrono::seconds(5));
  }
  static void wait_for(const fs::path& file, const std::string& text) {
    // Looks up to 200 times, 25 ms apart, so it gives up after about five seconds.
    for (int i = 0; i < 200 && hl::testing::read_file(file).find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(25ms);
    }
    // A failed ASSERT leaves this function only. The caller carries on with the failure recorded,
    // so further failures may follow from this one.
    ASSERT_NE(hl::testing::read_file(file).find(text), std::string::npos) << file;
  }

  const std::string gjs_;
  hl::testing::TempDir dir_;
  // Has to be declared after dir_: members are initialised in the order of their declaration, and
  // this one uses the folder's path.
  const std::string address_ = "unix:path=" + (dir_.path() / "bus").string();
  fs::path runtime_;
  pid_t bus_ = -1;
  std::vector<pid_t> kwins_;
};

// Sets XDG_RUNTIME_DIR while alive (the source writes its script there).
class RuntimeDir {
 public:
  explicit RuntimeDir(const fs::path& dir) {
    // The old value is copied into a string because the setenv below may invalidate the pointer
    // getenv returned.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  ~RuntimeDir() {
    if (old_)
      setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  // Empty when the variable was not set. The destructor then removes it again instead of leaving
  // it set to an empty text.
  std::optional<std::string> old_;
};

TEST(FindFocus, SaysInPlainWordsWhyThereIsNoSource) {
  const auto gjs = find_gjs();
  if (!gjs || access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "needs gjs, dbus-daemon";
  struct Case {
    const char* name;
    std::optional<int> answer;  // no stand-in KWin when absent
    bool scripting;
    std::vector<std::string> why_not;
  };
  const Case cases[] = {
      {"no KWin", std::nullopt, true, {"KWin (the KDE Plasma compositor) is not on this"}},
      {"KWin refuses the script", -1, true, {"KWin refused to load the script", "answered -1"}},
      {"a KWin without scripting", 0, false, {"KWin refused the script", "isScriptLoaded failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSession session(*gjs);
    // Declared after the session, so it is destroyed first and the environment is restored before
    // the folder it points to is removed.
    const RuntimeDir runtime(session.runtime());
    if (c.answer) session.start_kwin(*c.answer, c.scripting);
    auto bus = session.connect();
    const auto found = find_focus(*bus);
    EXPECT_EQ(found.source, nullptr);
    // Only fragments are compared, so the rest of the sentence may be reworded without breaking
    // the test.
    for (const auto& text : c.why_not) {
      EXPECT_NE(found.why_not.find(text), std::string::npos) << found.why_not;
    }
  }
}

TEST(FindFocus, EachWatcherLoadsItsOwnScriptAndLoadsItAgainWhenKWinReturns) {
  const auto gjs = find_gjs();
  if (!gjs || access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "needs gjs, dbus-daemon";
  FakeSession session(*gjs);
  const RuntimeDir runtime(session.runtime());
  const int first_kwin = session.start_kwin(0, true);
  auto bus = session.connect();
  auto other_bus = session.connect();
  auto found = find_focus(*bus);
  ASSERT_NE(found.source, nullptr) << found.why_not;
  const fs::path script = session.runtime() / "hourlight" / "kwin-focus-0.js";
  // The script has to name this connection as the receiver of its reports, so the unique name must
  // appear in the file's text.
  EXPECT_NE(hl::testing::read_file(script).find(bus->connection().getUniqueName()),
            std::string::npos);
  // The search text spans two lines of the log, so start must come directly after loadScript with
  // no other call in between.
  EXPECT_NE(
      session.calls(first_kwin).find("loadScript " + script.string() + " hourlight-focus-0\nstart"),
      std::string::npos)
      << session.calls(first_kwin);
  // A second watcher in the session (--testing beside a normal one) takes the next number.
  {
    // The inner scope ends the second watcher before the checks below, which expect its script to
    // be unloaded and that of the first watcher to be still in place.
    auto other = find_focus(*other_bus);
    ASSERT_NE(other.source, nullptr) << other.why_not;
    EXPECT_NE(session.calls(first_kwin).find("hourlight-focus-1"), std::string::npos);
  }
  EXPECT_NE(session.calls(first_kwin).find("unloadScript hourlight-focus-1"), std::string::npos);
  EXPECT_EQ(session.calls(first_kwin).find("unloadScript hourlight-focus-0"), std::string::npos);

  // KWin goes and comes back: the script is loaded into the new one while the loop runs.
  session.stop_kwin(first_kwin);
  const int second_kwin = session.start_kwin(0, true);
  for (int i = 0; i < 200 && session.calls(second_kwin).find("start") == std::string::npos; ++i) {
    // One turn of an event loop as a program using the source would run it: prepare, poll,
    // dispatch, then let the source take its changes. The loop ends when the new KWin logs start,
    // or after 200 turns of about 25 ms at most.
    short events = 0;
    auto timeout = std::chrono::milliseconds(25);
    const int fd = bus->prepare(events, timeout);
    pollfd p{fd, events, 0};
    ::poll(&p, 1, static_cast<int>(timeout.count()));
    bus->dispatch(p.revents);
    (void)found.source->take_changes();
    EXPECT_EQ(found.source->focused(), std::nullopt);  // the new KWin's script has not reported
  }
  // The number and the path are the same as before the restart, so the watcher keeps its place
  // instead of taking the next free number.
  EXPECT_NE(session.calls(second_kwin)
                .find("loadScript " + script.string() + " hourlight-focus-0\nstart"),
            std::string::npos)
      << session.calls(second_kwin);
  // A watcher that stops unloads its script and removes its file.
  found.source.reset();
  // The log is read without waiting, so the unload call has to be finished by the time the source
  // is destroyed, not merely sent.
  EXPECT_NE(session.calls(second_kwin).find("unloadScript hourlight-focus-0"), std::string::npos);
  EXPECT_FALSE(fs::exists(script));
}

// ---------------------------------------------------------------------------------------------
// The private script file.

TEST(ScriptFile, IsReadableByThisUserOnlyAndNeverFollowsALink) {
  hl::testing::TempDir dir;
  const fs::path folder = dir.path() / "hourlight";
  ASSERT_EQ(make_private_folder(folder), std::nullopt);
  // A second run of the program meets the folder of the first, so an existing private folder must
  // count as success.
  ASSERT_EQ(make_private_folder(folder), std::nullopt);  // again: it exists
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The mask drops the bits for the file type and keeps the permissions: everything for the owner,
  // nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const fs::path file = folder / "kwin-focus-0.js";
  {
    // The old content is longer than "new" and the mode is wider than wanted. The write must
    // therefore cut the file and tighten its mode; opening it for writing alone would leave the
    // tail of the old text and the mode 0644.
    std::ofstream(file) << "an older, longer text than the new one";
    chmod(file.c_str(), 0644);
  }
  ASSERT_EQ(write_private_file(file, "new"), std::nullopt);
  EXPECT_EQ(hl::testing::read_file(file), "new");
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link put where the file or folder goes is refused, and its target left alone.
  const fs::path target = dir.path() / "elsewhere";
  std::ofstream(target) << "keep";
  const fs::path link = folder / "kwin-focus-1.js";
  fs::create_symlink(target, link);
  // The target exists and can be written by this user, so following the link would succeed. A
  // refusal can only come from the link itself.
  const auto refused = write_private_file(link, "text");
  ASSERT_TRUE(refused.has_value());
  // The message has to name the path, so that a user can find what is in the way.
  EXPECT_NE(refused->find(link.string()), std::string::npos) << *refused;
  EXPECT_EQ(hl::testing::read_file(target), "keep");
  const fs::path linked_folder = dir.path() / "linked";
  fs::create_directory_symlink(folder, linked_folder);
  // The link points to a folder that was accepted above with mode 0700, so what is refused here is
  // the link and not the folder's permissions.
  EXPECT_TRUE(make_private_folder(linked_folder).has_value());
  // Only the last part of a path is created. A missing parent is reported as an error and not made
  // along the way.
  EXPECT_TRUE(make_private_folder(dir.path() / "missing" / "deeper").has_value());
}

}  // namespace
}  // namespace hl::watch::kde
