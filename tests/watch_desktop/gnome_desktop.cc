/*
 * Runs a headless GNOME Shell on private buses and directories and drives it for the tests.
 * Construction follows what depends on what: the buses, the notification service, the extension
 * files and settings, then the Shell, which reads those files as it starts. Control reaches the
 * Shell through gdbus calls, mostly scripts passed to Eval, while new titles go to each window
 * through its own named pipe. A reply does not prove that an effect has shown, so methods poll for
 * the state they want and throw std::runtime_error when time runs out.
 */
#include "tests/watch_desktop/gnome_desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/testing/server_fixture.h"
#include "tests/watch_desktop/gnome_scripts.h"
#include "watchers/gnome/extension.h"

namespace hl::watch::testing {
namespace fs = std::filesystem;
using hl::testing::read_file;
using namespace std::chrono_literals;

namespace {

// Used for the directory name, the metadata and the enabled-extensions entry alike: the Shell
// wants an extension's directory to carry its uuid, so these must agree.
constexpr const char* UNSAFE_UUID = "unsafe-mode@test.hourlight";

// The build tree: this program runs from <build>/bin.
fs::path build_dir() {
  // With ec, a failed read gives an empty path instead of an exception, and paths built on it are
  // then relative to the working directory. Normally /b/bin/tests becomes /b/bin and then /b.
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
}

// The companion extension's variant for the installed GNOME Shell ("43" or "45").
std::string extension_variant() {
  hl::testing::TempDir dir;
  const pid_t pid = hl::testing::spawn({find_program("gnome-shell"), "--version"}, {},
                                       dir.path() / "out", dir.path() / "err");
  // The output is read only after the exit, so that it is complete. The exit code is not used:
  // text without a version throws below.
  hl::testing::wait_for_exit(pid, 30s);
  std::smatch m;
  const std::string text = read_file(dir.path() / "out");
  if (!std::regex_search(text, m, std::regex("GNOME Shell ([0-9]+)"))) {
    throw std::runtime_error("gnome-shell --version says: " + text);
  }
  // GNOME 45 moved extensions to ES modules, so the variants split there: "GNOME Shell 44.2"
  // captures 44 and gives "43", while "GNOME Shell 46.1" gives "45".
  return std::stoi(m[1]) < 45 ? "43" : "45";
}

void write_file(const fs::path& path, const std::string& text) {
  // ofstream creates no directories, so the parents have to exist first.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// For use from one thread: runs_, windows_ and fifos_ change without a lock.
class Gnome : public GnomeDesktop {
 public:
  explicit Gnome(const GnomeSetup& setup);
  ~Gnome() override;

  // Unlike desktop_env(), this names the Wayland display and leaves out the private system bus and
  // the home, config and data directories.
  [[nodiscard]] std::map<std::string, std::string> session_env() const override {
    return {{"WAYLAND_DISPLAY", display_},
            {"XDG_RUNTIME_DIR", runtime_dir().string()},
            {"DBUS_SESSION_BUS_ADDRESS", session_bus_},
            {"XDG_SESSION_TYPE", "wayland"},
            {"XDG_CURRENT_DESKTOP", "GNOME"},
            {"DISPLAY", ""}};
  }
  std::string open_window(const std::string& app, const std::string& title) override;
  void activate(const std::string& window) override;
  void retitle(const std::string& window, const std::string& title) override;
  void input() override;
  bool restart_focus_source() override;
  bool end_session() override;

  std::string eval(const std::string& script) override;
  int extension_state() override;
  bool extension_running() override;
  [[nodiscard]] std::vector<std::string> notifications() const override;

 private:
  [[nodiscard]] fs::path runtime_dir() const { return dir_.path() / "runtime"; }
  // The environment of the Shell and of the programs in its session.
  [[nodiscard]] std::map<std::string, std::string> desktop_env() const;
  // Starts a dbus-daemon and returns its address.
  std::string start_bus(const std::string& name);
  // Runs gdbus with `args` on the session bus to its end; its standard output. Throws when it
  // fails.
  std::string gdbus(const std::vector<std::string>& args);
  // Calls `method` of org.gnome.Shell.Extensions for the companion extension.
  std::string extensions_call(const std::string& method);
  // True when Eval of `script` ran and returned true.
  bool eval_true(const std::string& script);

  // Declared first and so destroyed last, because the children's scripts, sockets and logs lie in
  // it. Reverse member order also covers a constructor that throws, when the destructor does not
  // run: Shell, notification service, buses, then this directory.
  hl::testing::TempDir dir_;
  // A fixed name cannot clash with another compositor's, since the socket is made in this object's
  // own XDG_RUNTIME_DIR.
  std::string display_ = "hl-gnome-0";
  std::vector<std::unique_ptr<Child>> buses_;
  std::string session_bus_, system_bus_;
  std::unique_ptr<Child> notifications_;
  std::unique_ptr<Child> shell_;
  std::vector<std::unique_ptr<Child>> windows_;
  std::map<std::string, fs::path> fifos_;  // by window handle (its app)
  // Shared by gdbus() and input() so that each run gets fresh file names: a gdbus call as run 0
  // writes gdbus-0.out, and an input run after it logs under input-1.
  int runs_ = 0;
};

Gnome::Gnome(const GnomeSetup& setup) {
  fs::create_directories(runtime_dir());
  // The XDG base directory rules want the runtime directory open to its owner alone; the mode from
  // create_directories depends on the umask.
  fs::permissions(runtime_dir(), fs::perms::owner_all);
  session_bus_ = start_bus("session");
  system_bus_ = start_bus("system");
  write_file(dir_.path() / "notifications.js", gnome_scripts::NOTIFICATIONS_JS);
  // Waited for until "ready" shows in its output, so it is up before the Shell starts.
  // notifications() later reads the messages from the same output.
  notifications_ = std::make_unique<Child>(
      std::vector<std::string>{find_program("gjs"), (dir_.path() / "notifications.js").string()},
      std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", session_bus_}},
      dir_.path() / "notifications");
  if (!eventually([&] { return notifications_->stdout_text().find("ready") != std::string::npos; },
                  10s)) {
    throw std::runtime_error("the notification service did not start: " +
                             notifications_->stderr_text());
  }

  // The extensions, and the settings that the Shell reads when it starts.
  const fs::path extensions = dir_.path() / "data/gnome-shell/extensions";
  // Needed even without the companion extension, because the unsafe-mode extension below is
  // written for the same variant.
  const std::string variant = extension_variant();
  if (setup.extension_installed) {
    const fs::path built = build_dir() / "gnome-shell-extension" / variant / gnome::EXTENSION_UUID;
    // Checked first so that a missing build is reported by its path and not as a filesystem error
    // from the copy.
    if (!fs::exists(built / "metadata.json")) {
      throw std::runtime_error("the companion extension is not built: no " + built.string());
    }
    fs::create_directories(extensions / gnome::EXTENSION_UUID);
    fs::copy(built, extensions / gnome::EXTENSION_UUID, fs::copy_options::recursive);
  }
  // The Shell refuses an extension whose shell-version list lacks its own major version. A Shell
  // newer than these lists would leave unsafe mode off, Eval would not run, and the constructor
  // would throw after its 60 s wait.
  const std::string versions = variant == "43" ? R"("43", "44")" : R"("45", "46", "47", "48")";
  write_file(extensions / UNSAFE_UUID / "metadata.json",
             std::string(R"({"uuid": ")") + UNSAFE_UUID +
                 R"(", "name": "Unsafe mode for tests", "description": "Lets Eval run.",)" +
                 R"( "shell-version": [)" + versions + "]}\n");
  // Shells before 45 call a global init() that returns the extension object; from 45 on they load
  // a module and use its default class. Both forms set unsafe_mode when enabled, which the startup
  // probe below relies on.
  write_file(extensions / UNSAFE_UUID / "extension.js",
             variant == "43"
                 ? "function init() {\n  return {enable() { global.context.unsafe_mode = true; "
                   "}, disable() {}};\n}\n"
                 : "import {Extension} from "
                   "'resource:///org/gnome/shell/extensions/extension.js';\nexport default class "
                   "extends Extension {\n  enable() { global.context.unsafe_mode = true; }\n  "
                   "disable() {}\n}\n");
  // Builds the inside of a GVariant string array, whose strings need their quotes: 'a' alone, or
  // 'a', 'b' with the companion. The enabled flag is taken on its own, so the list may name an
  // extension that is not installed.
  std::string enabled = std::string("'") + UNSAFE_UUID + "'";
  if (setup.extension_enabled) enabled += std::string(", '") + gnome::EXTENSION_UUID + "'";
  // GLib's keyfile backend looks for this path under XDG_CONFIG_HOME, so it must match the config
  // directory and GSETTINGS_BACKEND in desktop_env().
  write_file(dir_.path() / "config/glib-2.0/settings/keyfile",
             "[org/gnome/shell]\nenabled-extensions=[" + enabled + "]\n");
  write_file(dir_.path() / "input.js", gnome_scripts::INPUT_JS);

  // The Shell; env(1) drops the display variables of the test's own session, if any.
  shell_ = std::make_unique<Child>(
      std::vector<std::string>{find_program("env"), "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                               find_program("gnome-shell"), "--headless", "--wayland", "--no-x11",
                               "--virtual-monitor", "1280x800", "--wayland-display", display_},
      desktop_env(), dir_.path() / "gnome-shell");
  // The wait also ends when the process dies, so a crash fails at once and not after 60 s; the
  // second running() test then tells a dead Shell from one that answered. An answer also proves
  // that the unsafe-mode extension is enabled, since Eval needs it.
  if (!eventually([&] { return !shell_->running() || eval_true("true"); }, 60s) ||
      !shell_->running()) {
    throw std::runtime_error("GNOME Shell did not start: " + shell_->stderr_text());
  }
  // Other setups leave the companion absent or disabled on purpose, so there is nothing to wait
  // for.
  if (setup.extension_installed && setup.extension_enabled &&
      !eventually([&] { return extension_running(); }, 10s)) {
    throw std::runtime_error("the companion extension did not start: " + shell_->stderr_text());
  }
}

// Ends clients before what they talk to: windows before the Shell, the Shell before the
// notification service, and the buses last.
Gnome::~Gnome() {
  windows_.clear();
  shell_.reset();
  notifications_.reset();
  buses_.clear();
}

// Leaves out WAYLAND_DISPLAY because the Shell itself creates that display; open_window() adds it
// for the clients.
std::map<std::string, std::string> Gnome::desktop_env() const {
  const fs::path d = dir_.path();
  return {{"HOME", (d / "home").string()},
          {"XDG_CONFIG_HOME", (d / "config").string()},
          {"XDG_DATA_HOME", (d / "data").string()},
          {"XDG_CACHE_HOME", (d / "cache").string()},
          {"XDG_STATE_HOME", (d / "state").string()},
          {"XDG_RUNTIME_DIR", runtime_dir().string()},
          {"DBUS_SESSION_BUS_ADDRESS", session_bus_},
          {"DBUS_SYSTEM_BUS_ADDRESS", system_bus_},
          {"GSETTINGS_BACKEND", "keyfile"},
          {"XDG_CURRENT_DESKTOP", "GNOME"},
          {"XDG_SESSION_TYPE", "wayland"}};
}

// The name keeps the two daemons' sockets, configurations and logs apart in the shared directory.
std::string Gnome::start_bus(const std::string& name) {
  const fs::path socket_dir = dir_.path() / ("bus-" + name);
  fs::create_directories(socket_dir);
  write_file(dir_.path() / (name + "-bus.conf"), gnome_scripts::bus_config(socket_dir.string()));
  const fs::path log = dir_.path() / ("dbus-" + name);
  // --nofork keeps the daemon as the direct child, so that the Child object holds the daemon
  // itself and not a parent that exits.
  buses_.push_back(std::make_unique<Child>(
      std::vector<std::string>{find_program("dbus-daemon"), "--nofork", "--print-address=1",
                               "--config-file=" + (dir_.path() / (name + "-bus.conf")).string()},
      std::map<std::string, std::string>{}, log));
  std::string address;
  // The file may be read while the address is still being written; the newline shows that the line
  // is whole, and trim() then drops it.
  if (!eventually(
          [&] {
            address = read_file(log.string() + ".out");
            return address.find('\n') != std::string::npos;
          },
          10s)) {
    throw std::runtime_error("dbus-daemon did not start: " + buses_.back()->stderr_text());
  }
  return trim(address);
}

std::string Gnome::gdbus(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {find_program("gdbus")};
  argv.insert(argv.end(), args.begin(), args.end());
  const int n = runs_++;
  const fs::path out = dir_.path() / ("gdbus-" + std::to_string(n) + ".out");
  const fs::path err = dir_.path() / ("gdbus-" + std::to_string(n) + ".err");
  // The 20 s limit is longer than the reply timeouts of at most 10 s that callers pass, so gdbus
  // can report its own timeout first.
  const int code = hl::testing::wait_for_exit(
      hl::testing::spawn(argv, {{"DBUS_SESSION_BUS_ADDRESS", session_bus_}}, out, err), 20s);
  const std::string text = read_file(out), error = read_file(err);
  // Removed before the exit code is checked, so failed calls leave no files either; polling can
  // make many of them.
  fs::remove(out);
  fs::remove(err);
  if (code != 0) {
    // The last argument stands for the call in the message, such as the script for Eval, so args
    // must not be empty.
    throw std::runtime_error("gdbus " + args.back() + " failed (" + std::to_string(code) +
                             "): " + error);
  }
  return trim(text);
}

std::string Gnome::eval(const std::string& script) {
  return gdbus({"call", "--session", "--timeout", "10", "--dest", "org.gnome.Shell",
                "--object-path", "/org/gnome/Shell", "--method", "org.gnome.Shell.Eval", script});
}

// Wraps the script as an arrow function's body. A bare expression is returned as it is, while a
// script in braces, as in activate(), becomes a block and needs its own return.
bool Gnome::eval_true(const std::string& script) {
  try {
    // A script that threw also exits 0: only "(true, 'true')" says it ran and held.
    return eval("(() => " + script + ")()") == "(true, 'true')";
  } catch (const std::runtime_error&) {
    // While the Shell starts, its bus name may have no owner yet; for callers that poll, a failed
    // call means "not yet".
    return false;
  }
}

std::string Gnome::extensions_call(const std::string& method) {
  return gdbus({"call", "--session", "--timeout", "10", "--dest", "org.gnome.Shell",
                "--object-path", "/org/gnome/Shell", "--method",
                "org.gnome.Shell.Extensions." + method, gnome::EXTENSION_UUID});
}

int Gnome::extension_state() {
  std::smatch m;
  const std::string info = extensions_call("GetExtensionInfo");
  // The state arrives as a double, so the text reads like 'state': <1.0> and the digits before the
  // point give 1. A reply without a state gives 0.
  if (!std::regex_search(info, m, std::regex("'state': <([0-9]+)"))) return 0;
  return std::stoi(m[1]);
}

// Asks the bus and not the Shell, so the answer does not depend on the state that the Shell
// reports. A failed call counts as not running.
bool Gnome::extension_running() {
  try {
    return gdbus({"call", "--session", "--timeout", "5", "--dest", "org.freedesktop.DBus",
                  "--object-path", "/org/freedesktop/DBus", "--method",
                  "org.freedesktop.DBus.NameHasOwner", gnome::FOCUS_BUS_NAME}) == "(true,)";
  } catch (const std::runtime_error&) {
    return false;
  }
}

std::vector<std::string> Gnome::notifications() const {
  std::vector<std::string> sent;
  std::stringstream lines(notifications_->stdout_text());
  for (std::string line; std::getline(lines, line);) {
    // rfind from position 0 tests only the start of the line, which passes over "ready" and other
    // output that is not a JSON object.
    if (line.rfind("{", 0) == 0) sent.push_back(line);
  }
  return sent;
}

std::string Gnome::open_window(const std::string& app, const std::string& title) {
  const fs::path fifo = dir_.path() / ("window-" + app + ".fifo");
  // Fails when the pipe exists already, and nothing here removes it, so an app name can be opened
  // only once per desktop. That keeps the app usable as the window's handle.
  if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed for " + app);
  auto env = desktop_env();
  env["WAYLAND_DISPLAY"] = display_;
  env["GDK_BACKEND"] = "wayland";
  env["NO_AT_BRIDGE"] = "1";  // no accessibility bus to look for on this private bus
  windows_.push_back(std::make_unique<Child>(
      std::vector<std::string>{find_program("gjs"), test_window_script().string(), app, title,
                               fifo.string()},
      env, dir_.path() / ("window-" + app)));
  Child& window = *windows_.back();
  const std::string find =
      "global.get_window_actors().some(a => a.meta_window.get_wm_class() === " + js_string(app) +
      ")";
  // Ends early when the program exits, so that its error output is reported without the full wait.
  if (!eventually([&] { return !window.running() || eval_true(find); }, 30s) || !window.running()) {
    throw std::runtime_error("window " + app + " did not appear: " + window.stderr_text());
  }
  fifos_[app] = fifo;
  return app;
}

void Gnome::activate(const std::string& window) {
  // A headless Shell focuses nothing by itself, and an activation can come too early to take:
  // it is repeated until the Shell reports the window focused.
  const std::string script =
      "{ const w = global.get_window_actors().map(a => a.meta_window)"
      ".find(w => w.get_wm_class() === " +
      js_string(window) +
      "); if (!w) return false; if (global.display.focus_window !== w) "
      "w.activate(global.get_current_time()); "
      "return global.display.focus_window === w; }";
  // A round that calls activate() may still see the old focus and return false; a later one finds
  // the focus in place and returns true without activating again. An unknown window also returns
  // false, and so ends in this exception after 15 s.
  if (!eventually([&] { return eval_true(script); }, 15s)) {
    throw std::runtime_error("window " + window + " did not take the focus");
  }
}

void Gnome::retitle(const std::string& window, const std::string& title) {
  const auto fifo = fifos_.find(window);
  if (fifo == fifos_.end()) throw std::runtime_error("no window " + window);
  {
    // The window holds its pipe open for reading, so this open does not wait.
    std::ofstream out(fifo->second);
    // Leaving this block closes the stream and so flushes the line into the pipe. Without that,
    // the poll below would wait for a title still sitting in the buffer.
    out << "title " << title << "\n";
  }
  // Tests class and title on the same window, so another window that already has this title does
  // not satisfy the wait.
  const std::string script =
      "global.get_window_actors().some(a => a.meta_window.get_wm_class() "
      "=== " +
      js_string(window) + " && a.meta_window.get_title() === " + js_string(title) + ")";
  if (!eventually([&] { return eval_true(script); }, 15s)) {
    throw std::runtime_error("window " + window + " did not take the title " + title);
  }
}

void Gnome::input() {
  const int n = runs_++;
  Child input({find_program("gjs"), (dir_.path() / "input.js").string()}, desktop_env(),
              dir_.path() / ("input-" + std::to_string(n)));
  // The exit status is asked for only once the program has ended: on a timeout the || stops before
  // it.
  if (!eventually([&] { return !input.running(); }, 20s) || input.exit_status() != 0) {
    throw std::runtime_error("remote desktop input failed: " + input.stderr_text());
  }
}

bool Gnome::restart_focus_source() {
  extensions_call("DisableExtension");
  // The name has to be gone before the extension is enabled again; otherwise the second wait could
  // succeed on the old owner and return before any restart.
  if (!eventually([&] { return !extension_running(); }, 10s)) {
    throw std::runtime_error("the companion extension did not stop");
  }
  extensions_call("EnableExtension");
  if (!eventually([&] { return extension_running(); }, 10s)) {
    throw std::runtime_error("the companion extension did not start again");
  }
  return true;
}

bool Gnome::end_session() {
  // Signals the Shell alone: the buses and the notification service stay up, so notifications sent
  // afterwards can still be recorded.
  shell_->stop(SIGTERM, 20s);
  return true;
}

}  // namespace

std::unique_ptr<GnomeDesktop> start_gnome_desktop(const GnomeSetup& setup) {
  return std::make_unique<Gnome>(setup);
}

// The default setup has the companion installed and enabled; start_desktop("gnome") uses this
// form.
std::unique_ptr<TestDesktop> start_gnome_desktop() { return start_gnome_desktop(GnomeSetup{}); }

}  // namespace hl::watch::testing
