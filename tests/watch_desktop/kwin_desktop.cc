#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tests/testing/server_fixture.h"
#include "tests/watch_desktop/test_desktop.h"

namespace hl::watch::testing {
namespace fs = std::filesystem;
using hl::testing::read_file;
using namespace std::chrono_literals;

namespace {

// A headless KWin 5.27 (Plasma 6 alike) on a private session bus: dbus-daemon, then
// kwin_wayland_wrapper --virtual, which holds the Wayland socket and starts kwin_wayland — a
// plain copy, because the installed binary carries a file capability that this container
// cannot grant; its name must end in kwin_wayland, and the wrapper finds it first on PATH.
// The wrapper is what lets `kwin_wayland --replace` restart KWin. Windows are gjs GTK windows
// (test_window.js) on Wayland; the focus moves through throwaway KWin scripts, whose print()
// shows in KWin's log which window is active afterwards; input is
// org.freedesktop.ScreenSaver.SimulateUserActivity.
class KWinDesktop : public TestDesktop {
 public:
  // Starts the bus and KWin and waits until KWin's scripting answers. Throws std::runtime_error.
  KWinDesktop();
  ~KWinDesktop() override;

  [[nodiscard]] std::map<std::string, std::string> session_env() const override;
  // Opens a GTK window; its handle is "w<N>".
  std::string open_window(const std::string& app, const std::string& title) override;
  void activate(const std::string& window) override;
  void retitle(const std::string& window, const std::string& title) override;
  void input() override;
  // `kwin_wayland --replace`: the wrapper starts a new KWin. KWin 5.27 keeps no client across
  // a restart, so the test windows die with the old KWin; they are opened again (same
  // handles, apps and last titles) once the new KWin answers.
  bool restart_focus_source() override;
  // Stops the wrapper, which stops KWin and removes the Wayland socket.
  bool end_session() override;

 private:
  struct Window {
    std::string app, title;
    fs::path fifo;
    std::unique_ptr<Child> process;
  };

  // The environment of the desktop's own programs (KWin, windows, D-Bus calls).
  [[nodiscard]] std::map<std::string, std::string> desktop_env() const;
  // Runs `argv` to its end; its standard output. Throws when it fails.
  std::string run(const std::vector<std::string>& argv);
  // A method call on the private bus with dbus-send; its printed reply.
  std::string call(const std::string& service, const std::string& path, const std::string& method,
                   const std::vector<std::string>& args = {});
  // Loads, starts and unloads a throwaway KWin script.
  void run_script(const std::string& text);
  // The unique name owning org.kde.KWin, empty when none.
  std::string kwin_owner();
  // Waits until org.kde.KWin is owned by someone other than `old_owner` and its scripting
  // answers.
  void wait_for_kwin(const std::string& old_owner);
  void start_window(Window& window, int index);
  Window& window_of(const std::string& handle);

  hl::testing::TempDir dir_;
  const fs::path runtime_ = dir_.path() / "run";
  const fs::path bin_ = dir_.path() / "bin";
  const fs::path home_ = dir_.path() / "home";
  const std::string bus_address_ = "unix:path=" + (dir_.path() / "bus").string();
  const fs::path script_ = test_window_script();
  std::unique_ptr<Child> bus_;
  std::unique_ptr<Child> wrapper_;
  pid_t kwin_pid_ = -1;
  std::vector<Window> windows_;
  int runs_ = 0;
  int scripts_ = 0;
};

KWinDesktop::KWinDesktop() {
  fs::create_directories(runtime_);
  fs::permissions(runtime_, fs::perms::owner_all);
  fs::create_directories(bin_);
  fs::create_directories(home_);
  // A plain copy carries no file capability.
  fs::copy_file(find_program("kwin_wayland"), bin_ / "kwin_wayland");
  const std::string wrapper = find_program("kwin_wayland_wrapper");
  bus_ = std::make_unique<Child>(
      std::vector<std::string>{find_program("dbus-daemon"), "--session", "--nofork", "--nopidfile",
                               "--address=" + bus_address_, "--print-address=1"},
      desktop_env(), dir_.path() / "dbus");
  if (!eventually([&] { return bus_->stdout_text().find("unix:") != std::string::npos; }, 10s)) {
    throw std::runtime_error("dbus-daemon did not start: " + bus_->stderr_text());
  }
  wrapper_ =
      std::make_unique<Child>(std::vector<std::string>{wrapper, "--virtual", "--width", "1280",
                                                       "--height", "800", "--no-global-shortcuts"},
                              desktop_env(), dir_.path() / "kwin");
  wait_for_kwin("");
}

KWinDesktop::~KWinDesktop() {
  for (auto& w : windows_) w.process.reset();
  wrapper_.reset();
  // The wrapper stops KWin with itself; a KWin left behind (a wrapper killed) is ended too.
  if (kwin_pid_ > 0 && kill(kwin_pid_, 0) == 0) {
    kill(kwin_pid_, SIGKILL);
  }
  bus_.reset();
}

std::map<std::string, std::string> KWinDesktop::desktop_env() const {
  const char* path = std::getenv("PATH");
  const std::string home = home_.string();
  return {{"PATH", bin_.string() + ":" + (path ? path : "/usr/bin:/bin")},
          {"XDG_RUNTIME_DIR", runtime_.string()},
          {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
          {"WAYLAND_DISPLAY", "wayland-0"},
          {"DISPLAY", ""},
          {"HOME", home},
          {"XDG_CONFIG_HOME", home + "/.config"},
          {"XDG_DATA_HOME", home + "/.local/share"},
          {"XDG_CACHE_HOME", home + "/.cache"},
          // QPainter instead of OpenGL on llvmpipe: far less processor time on a busy machine.
          {"KWIN_COMPOSE", "Q"},
          {"GDK_BACKEND", "wayland"},
          {"NO_AT_BRIDGE", "1"}};
}

std::map<std::string, std::string> KWinDesktop::session_env() const {
  return {{"WAYLAND_DISPLAY", "wayland-0"},
          {"XDG_RUNTIME_DIR", runtime_.string()},
          {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_CURRENT_DESKTOP", "KDE"},
          {"DISPLAY", ""}};
}

std::string KWinDesktop::run(const std::vector<std::string>& argv) {
  const int n = runs_++;
  const fs::path out = dir_.path() / ("run-" + std::to_string(n) + ".out");
  const fs::path err = dir_.path() / ("run-" + std::to_string(n) + ".err");
  const int code = hl::testing::wait_for_exit(hl::testing::spawn(argv, desktop_env(), out, err),
                                              std::chrono::seconds(20));
  const std::string text = read_file(out);
  const std::string error = read_file(err);
  fs::remove(out);
  fs::remove(err);
  if (code != 0) {
    throw std::runtime_error(fs::path(argv.front()).filename().string() + " " + argv.back() +
                             " failed (" + std::to_string(code) + "): " + error);
  }
  return text;
}

std::string KWinDesktop::call(const std::string& service, const std::string& path,
                              const std::string& method, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {
      find_program("dbus-send"), "--session", "--print-reply", "--reply-timeout=5000",
      "--dest=" + service,       path,        method};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

std::string KWinDesktop::kwin_owner() {
  try {
    const std::string reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.GetNameOwner", {"string:org.kde.KWin"});
    const auto open = reply.find('"');
    const auto close = reply.rfind('"');
    return open == close ? "" : reply.substr(open + 1, close - open - 1);
  } catch (const std::runtime_error&) {
    return "";
  }
}

void KWinDesktop::wait_for_kwin(const std::string& old_owner) {
  std::string owner, last_error;
  const bool up = eventually(
      [&] {
        owner = kwin_owner();
        if (owner.empty() || owner == old_owner) return false;
        try {
          return call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.isScriptLoaded",
                      {"string:hl-test-none"})
                     .find("boolean") != std::string::npos;
        } catch (const std::runtime_error& e) {
          last_error = e.what();
          return false;
        }
      },
      30s);
  if (!up) {
    throw std::runtime_error("KWin did not start: " + last_error + "\n" + wrapper_->stderr_text());
  }
  const std::string reply =
      call("org.freedesktop.DBus", "/org/freedesktop/DBus",
           "org.freedesktop.DBus.GetConnectionUnixProcessID", {"string:" + owner});
  kwin_pid_ = std::stoi(trim(reply.substr(reply.rfind(' '))));
}

void KWinDesktop::run_script(const std::string& text) {
  const std::string name = "hl-test-" + std::to_string(scripts_++);
  const fs::path path = dir_.path() / (name + ".js");
  std::ofstream(path) << text;
  call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.loadScript",
       {"string:" + path.string(), "string:" + name});
  call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.start");
  call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.unloadScript", {"string:" + name});
}

void KWinDesktop::start_window(Window& window, int index) {
  window.process = std::make_unique<Child>(
      std::vector<std::string>{find_program("gjs"), script_.string(), window.app, window.title,
                               window.fifo.string()},
      desktop_env(),
      dir_.path() / ("window-" + std::to_string(index) + "-" + std::to_string(runs_++)));
  if (!eventually([&] { return window.process->stdout_text().find("shown") != std::string::npos; },
                  30s)) {
    throw std::runtime_error("window " + window.app +
                             " did not appear: " + window.process->stderr_text());
  }
}

std::string KWinDesktop::open_window(const std::string& app, const std::string& title) {
  const int index = static_cast<int>(windows_.size());
  Window window{app, title, dir_.path() / ("window-" + std::to_string(index) + ".fifo"), nullptr};
  if (mkfifo(window.fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  start_window(window, index);
  windows_.push_back(std::move(window));
  return "w" + std::to_string(index);
}

KWinDesktop::Window& KWinDesktop::window_of(const std::string& handle) {
  const std::size_t index = std::stoul(handle.substr(1));
  if (handle.empty() || handle[0] != 'w' || index >= windows_.size()) {
    throw std::runtime_error("no window " + handle);
  }
  return windows_[index];
}

void KWinDesktop::activate(const std::string& handle) {
  Window& window = window_of(handle);
  const std::string pid = std::to_string(window.process->pid());
  // Plasma 5 names them clients, Plasma 6 windows. The script prints which window is active
  // once it has set it; activation may not take at once while KWin maps a window.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::string marker = "hl-test-active-" + std::to_string(scripts_) + " ";
    run_script(
        "var list = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
        "var six = workspace.windowActivated !== undefined;\n"
        "for (var i = 0; i < list.length; i++) {\n"
        "  if (list[i].pid == " +
        pid +
        ") {\n"
        "    if (six) workspace.activeWindow = list[i]; else workspace.activeClient = list[i];\n"
        "  }\n"
        "}\n"
        "var active = six ? workspace.activeWindow : workspace.activeClient;\n"
        "print(" +
        js_string(marker) + " + (active ? active.pid : 0));\n");
    const auto reported = [&] {
      const std::string log = wrapper_->stderr_text();
      const auto at = log.rfind(marker);
      if (at == std::string::npos) return std::string();
      const auto end = log.find('\n', at);
      return log.substr(at + marker.size(),
                        end == std::string::npos ? end : end - at - marker.size());
    };
    std::string active;
    eventually([&] { return !(active = reported()).empty(); }, 2s);
    if (trim(active) == pid) return;
    std::this_thread::sleep_for(100ms);
  }
  throw std::runtime_error("window " + handle + " (" + window.app + ") did not become active");
}

void KWinDesktop::retitle(const std::string& handle, const std::string& title) {
  Window& window = window_of(handle);
  const int fd = ::open(window.fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the commands of window " + handle);
  const std::string line = "title " + title + "\n";
  const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot retitle window " + handle);
  window.title = title;
}

void KWinDesktop::input() {
  call("org.freedesktop.ScreenSaver", "/ScreenSaver",
       "org.freedesktop.ScreenSaver.SimulateUserActivity");
}

bool KWinDesktop::restart_focus_source() {
  const std::string old_owner = kwin_owner();
  run({(bin_ / "kwin_wayland").string(), "--replace"});
  // --replace sends org.kde.KWin.replace without waiting for it to go out, and has been seen
  // to exit before it did: then the call is made here.
  if (!eventually([&] { return kwin_owner() != old_owner; }, 3s)) {
    call("org.kde.KWin", "/KWin", "org.kde.KWin.replace");
  }
  wait_for_kwin(old_owner);
  for (std::size_t i = 0; i < windows_.size(); ++i) {
    Window& window = windows_[i];
    // The old window lost its compositor; it is gone or about to go.
    window.process->stop(SIGTERM, std::chrono::seconds(5));
    start_window(window, static_cast<int>(i));
  }
  return true;
}

bool KWinDesktop::end_session() {
  wrapper_->stop(SIGTERM, std::chrono::seconds(10));
  return true;
}

}  // namespace

std::unique_ptr<TestDesktop> start_kwin_desktop() { return std::make_unique<KWinDesktop>(); }

}  // namespace hl::watch::testing
