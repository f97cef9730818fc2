#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "tests/testing/server_fixture.h"
#include "tests/watch_desktop/test_desktop.h"

namespace hl::watch::testing {
namespace fs = std::filesystem;
using hl::testing::read_file;

namespace {

// sway refuses to run as root: it runs as this user, made on first use.
constexpr const char* USER = "hl-sway-test";

// Runs `argv` (environment `env` over the test's) to its end; its standard output. Throws
// std::runtime_error when it fails.
std::string run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const fs::path& dir) {
  static int runs = 0;
  const int n = runs++;
  const fs::path out = dir / ("run-" + std::to_string(n) + ".out");
  const fs::path err = dir / ("run-" + std::to_string(n) + ".err");
  const pid_t pid = hl::testing::spawn(argv, env, out, err);
  const int code = hl::testing::wait_for_exit(pid, std::chrono::seconds(20));
  const std::string text = read_file(out);
  const std::string error = read_file(err);
  fs::remove(out);
  fs::remove(err);
  if (code != 0) {
    throw std::runtime_error(fs::path(argv.front()).filename().string() + " " +
                             (argv.size() > 1 ? argv.back() : "") + " failed (" +
                             std::to_string(code) + "): " + error + text);
  }
  return text;
}

// The test user's ids, making the user when it is missing.
std::pair<uid_t, gid_t> test_user(const fs::path& dir) {
  if (const passwd* pw = getpwnam(USER)) return {pw->pw_uid, pw->pw_gid};
  try {
    const std::string useradd =
        fs::exists("/usr/sbin/useradd") ? "/usr/sbin/useradd" : find_program("useradd");
    run({useradd, "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
         "/usr/sbin/nologin", USER},
        {}, dir);
  } catch (const std::runtime_error&) {
    // Another test may have made it meanwhile: look again below.
  }
  if (const passwd* pw = getpwnam(USER)) return {pw->pw_uid, pw->pw_gid};
  throw std::runtime_error(std::string("cannot make the user ") + USER + " that sway runs as");
}

// Every window's app_id, title and whether it has the focus, from sway's tree.
struct TreeWindow {
  std::string app_id, title;
  bool focused = false;
};
void collect(const nlohmann::json& node, std::vector<TreeWindow>& windows) {
  if (node.contains("app_id") && node["app_id"].is_string()) {
    windows.push_back({node["app_id"].get<std::string>(),
                       node.value("name", nlohmann::json("")).is_string()
                           ? node["name"].get<std::string>()
                           : std::string(),
                       node.value("focused", false)});
  }
  for (const char* key : {"nodes", "floating_nodes"}) {
    if (node.contains(key)) {
      for (const nlohmann::json& child : node[key]) collect(child, windows);
    }
  }
}

// Headless sway (pixman renderer, one virtual output) run as the test user with a private
// XDG_RUNTIME_DIR; GTK windows (test_window.js under gjs) run as that user too, since the
// compositor's socket is theirs; root (the test and the watcher) reaches it all the same.
// swaymsg moves the focus, reloads and ends sway; wtype makes key presses.
class SwayDesktop : public TestDesktop {
 public:
  // Starts sway and waits until it answers on its IPC socket. Throws std::runtime_error.
  SwayDesktop();
  ~SwayDesktop() override;

  [[nodiscard]] std::map<std::string, std::string> session_env() const override {
    return {{"WAYLAND_DISPLAY", socket_},     {"XDG_RUNTIME_DIR", runtime_.string()},
            {"SWAYSOCK", swaysock_.string()}, {"XDG_SESSION_TYPE", "wayland"},
            {"XDG_CURRENT_DESKTOP", "sway"},  {"DISPLAY", ""}};
  }
  // Opens a GTK window with app_id `app`; the handle is the app_id.
  std::string open_window(const std::string& app, const std::string& title) override;
  void activate(const std::string& window) override;
  // Writes the new title to the window's command pipe and waits until sway shows it.
  void retitle(const std::string& window, const std::string& title) override;
  // A press and release of Shift through the virtual keyboard protocol.
  void input() override {
    run({find_program("wtype"), "-P", "Shift_L", "-p", "Shift_L"}, session_env(), dir_.path());
  }
  bool restart_focus_source() override {
    swaymsg({"reload"});
    return true;
  }
  bool end_session() override;

 private:
  struct Window {
    std::unique_ptr<Child> gjs;
    fs::path commands;  // the named pipe test_window.js reads
  };
  // Runs swaymsg with `args` against this sway; its output. Throws when it fails.
  std::string swaymsg(const std::vector<std::string>& args);
  [[nodiscard]] std::vector<TreeWindow> windows();
  // The command line that runs `argv` as the test user in a clean environment `env`.
  [[nodiscard]] std::vector<std::string> as_user(const std::map<std::string, std::string>& env,
                                                 const std::vector<std::string>& argv) const;
  // What the test user's programs run with.
  [[nodiscard]] std::map<std::string, std::string> user_env() const;
  void make_own(const fs::path& path, mode_t mode) const;

  hl::testing::TempDir dir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  fs::path runtime_;
  std::string socket_;
  fs::path swaysock_;
  fs::path window_script_;  // the user's copy of test_window.js
  std::unique_ptr<Child> sway_;
  std::map<std::string, Window> windows_;
};

SwayDesktop::SwayDesktop() {
  std::tie(uid_, gid_) = test_user(dir_.path());
  // The runtime directory is the user's and private, as a login would make it; its parent lets
  // the user through.
  fs::permissions(dir_.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  runtime_ = dir_.path() / "runtime";
  fs::create_directories(runtime_ / "home");
  make_own(runtime_, 0700);
  make_own(runtime_ / "home", 0700);
  const fs::path config = runtime_ / "config";
  {
    std::FILE* f = std::fopen(config.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("cannot write the sway configuration");
    std::fputs("xwayland disable\nfocus_on_window_activation focus\n", f);
    std::fclose(f);
  }
  make_own(config, 0600);
  // The user runs the windows' script from here: the source tree may lie where only root may
  // look (a checkout in a private temporary directory).
  window_script_ = runtime_ / "test_window.js";
  fs::copy_file(test_window_script(), window_script_);
  make_own(window_script_, 0400);
  std::map<std::string, std::string> env = user_env();
  env.erase("WAYLAND_DISPLAY");
  env.insert({{"WLR_BACKENDS", "headless"},
              {"WLR_LIBINPUT_NO_DEVICES", "1"},
              {"WLR_RENDERER", "pixman"},
              {"WLR_HEADLESS_OUTPUTS", "1"}});
  sway_ = std::make_unique<Child>(as_user(env, {find_program("sway"), "-c", config.string()}),
                                  std::map<std::string, std::string>{}, dir_.path() / "sway");
  // sway names its sockets in the runtime directory: wayland-N (with a .lock beside it) and
  // sway-ipc.UID.PID.sock.
  const std::string ipc_name =
      "sway-ipc." + std::to_string(uid_) + "." + std::to_string(sway_->pid()) + ".sock";
  const bool up = eventually(
      [&] {
        if (!sway_->running()) return true;
        for (const auto& entry : fs::directory_iterator(runtime_)) {
          const std::string name = entry.path().filename().string();
          if (name.starts_with("wayland-") && !name.ends_with(".lock")) socket_ = name;
        }
        swaysock_ = runtime_ / ipc_name;
        if (socket_.empty() || !fs::exists(swaysock_)) return false;
        try {
          swaymsg({"-t", "get_version"});
          return true;
        } catch (const std::runtime_error&) {
          return false;
        }
      },
      std::chrono::seconds(20));
  if (!up || !sway_->running()) {
    throw std::runtime_error("sway did not start: " + sway_->stderr_text());
  }
}

SwayDesktop::~SwayDesktop() {
  windows_.clear();
  sway_.reset();
}

std::map<std::string, std::string> SwayDesktop::user_env() const {
  const std::string home = (runtime_ / "home").string();
  return {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
          {"HOME", home},
          {"XDG_RUNTIME_DIR", runtime_.string()},
          {"XDG_CONFIG_HOME", home + "/.config"},
          {"XDG_CACHE_HOME", home + "/.cache"},
          {"XDG_DATA_HOME", home + "/.local/share"},
          {"WAYLAND_DISPLAY", socket_},
          {"GDK_BACKEND", "wayland"},
          {"NO_AT_BRIDGE", "1"},
          {"GSETTINGS_BACKEND", "memory"}};
}

std::vector<std::string> SwayDesktop::as_user(const std::map<std::string, std::string>& env,
                                              const std::vector<std::string>& argv) const {
  // env -i and setpriv each exec the next, so the pid is the program's own.
  std::vector<std::string> line = {find_program("env"), "-i"};
  for (const auto& [name, value] : env) line.push_back(name + "=" + value);
  line.insert(line.end(), {find_program("setpriv"), "--reuid=" + std::to_string(uid_),
                           "--regid=" + std::to_string(gid_), "--clear-groups", "--"});
  line.insert(line.end(), argv.begin(), argv.end());
  return line;
}

void SwayDesktop::make_own(const fs::path& path, mode_t mode) const {
  if (chown(path.c_str(), uid_, gid_) != 0 || chmod(path.c_str(), mode) != 0) {
    throw std::runtime_error("cannot give " + path.string() + " to " + USER);
  }
}

std::string SwayDesktop::swaymsg(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {find_program("swaymsg"), "-s", swaysock_.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, {}, dir_.path());
}

std::vector<TreeWindow> SwayDesktop::windows() {
  std::vector<TreeWindow> found;
  collect(nlohmann::json::parse(swaymsg({"-t", "get_tree"})), found);
  return found;
}

std::string SwayDesktop::open_window(const std::string& app, const std::string& title) {
  if (windows_.count(app) != 0) throw std::runtime_error("a window of " + app + " is open already");
  Window& window = windows_[app];
  window.commands = runtime_ / (app + ".commands");
  if (mkfifo(window.commands.c_str(), 0600) != 0) {
    throw std::runtime_error("cannot make the pipe " + window.commands.string());
  }
  make_own(window.commands, 0600);
  window.gjs = std::make_unique<Child>(
      as_user(user_env(),
              {find_program("gjs"), window_script_.string(), app, title, window.commands.string()}),
      std::map<std::string, std::string>{}, dir_.path() / ("window-" + app));
  const bool shown = eventually([&] {
    if (!window.gjs->running()) return true;
    for (const TreeWindow& w : windows()) {
      if (w.app_id == app) return true;
    }
    return false;
  });
  if (!shown || !window.gjs->running()) {
    throw std::runtime_error("the window of " + app +
                             " did not appear: " + window.gjs->stderr_text());
  }
  return app;
}

void SwayDesktop::activate(const std::string& window) {
  swaymsg({"[app_id=\"" + window + "\"] focus"});
  const bool focused = eventually([&] {
    for (const TreeWindow& w : windows()) {
      if (w.focused) return w.app_id == window;
    }
    return false;
  });
  if (!focused) throw std::runtime_error("the window of " + window + " did not get the focus");
}

void SwayDesktop::retitle(const std::string& window, const std::string& title) {
  const auto it = windows_.find(window);
  if (it == windows_.end()) throw std::runtime_error("no window of " + window);
  const int fd = open(it->second.commands.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the pipe of " + window);
  const std::string line = "title " + title + "\n";
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  if (!written) throw std::runtime_error("cannot write to the pipe of " + window);
  const bool shown = eventually([&] {
    for (const TreeWindow& w : windows()) {
      if (w.app_id == window && w.title == title) return true;
    }
    return false;
  });
  if (!shown) throw std::runtime_error("sway does not show the new title of " + window);
}

bool SwayDesktop::end_session() {
  try {
    swaymsg({"exit"});
  } catch (const std::runtime_error&) {
    // sway often exits before it answers; whether it ended is what counts.
  }
  if (!eventually([&] { return !sway_->running(); }, std::chrono::seconds(10))) {
    sway_->stop();
  }
  return true;
}

}  // namespace

std::unique_ptr<TestDesktop> start_sway_desktop() { return std::make_unique<SwayDesktop>(); }

}  // namespace hl::watch::testing
