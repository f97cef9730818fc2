#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "tests/testing/server_fixture.h"
#include "tests/watch_desktop/test_desktop.h"

namespace hl::watch::testing {
namespace fs = std::filesystem;
using hl::testing::read_file;

namespace {

// Xvfb on a display number it picks itself (-displayfd, so parallel runs never collide;
// -nolisten tcp), openbox as the window manager, xterm windows of chosen classes and titles,
// and xdotool to move the focus, retitle windows and make input.
class XDesktop : public TestDesktop {
 public:
  // Starts Xvfb and openbox and waits until the window manager runs. Throws std::runtime_error.
  XDesktop();
  ~XDesktop() override;

  [[nodiscard]] std::map<std::string, std::string> session_env() const override {
    return {{"DISPLAY", display_}, {"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", ""}};
  }
  // Opens an xterm of class `app` titled `title`, waits until it is mapped; its window id.
  std::string open_window(const std::string& app, const std::string& title) override;
  void activate(const std::string& window) override;
  // Sets the title (WM_NAME and _NET_WM_NAME) of `window`.
  void retitle(const std::string& window, const std::string& title) override;
  void input() override { xdotool({"key", "shift"}); }
  // The X server goes away, as at the end of an X session.
  bool end_session() override {
    windows_.clear();
    openbox_.reset();
    xvfb_->stop();
    return true;
  }

 private:
  // Runs xdotool with `args` to its end; its standard output. Throws when it fails.
  std::string xdotool(const std::vector<std::string>& args);
  // DISPLAY, and a home of its own for the desktop's programs.
  [[nodiscard]] std::map<std::string, std::string> x_env() const;

  hl::testing::TempDir dir_;
  std::string display_;
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> openbox_;
  std::vector<std::unique_ptr<Child>> windows_;
  int runs_ = 0;
};

XDesktop::XDesktop() {
  // Xvfb picks a free display itself and writes its number to the pipe.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  xvfb_ = std::make_unique<Child>(
      std::vector<std::string>{find_program("Xvfb"), "-displayfd", std::to_string(fds[1]),
                               "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
      std::map<std::string, std::string>{}, dir_.path() / "xvfb");
  close(fds[1]);
  std::string number;
  pollfd readable{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (::poll(&readable, 1, 200) > 0) {
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    throw std::runtime_error("Xvfb did not start: " + xvfb_->stderr_text());
  }
  display_ = ":" + trim(number);
  fs::create_directories(dir_.path() / "home");
  std::string last_error;
  const auto succeeds = [&](const std::vector<std::string>& args) {
    try {
      return !trim(xdotool(args)).empty();
    } catch (const std::exception& e) {
      last_error = e.what();
      return false;
    }
  };
  if (!eventually([&] { return succeeds({"getmouselocation"}); })) {
    throw std::runtime_error("Xvfb on " + display_ + " takes no connections: " + last_error + "\n" +
                             xvfb_->stderr_text());
  }
  // The window manager runs once it has set up the desktops on the root window. On a busy
  // machine it has been seen to give up on the display at once; it gets three tries.
  for (int attempt = 0;; ++attempt) {
    openbox_ =
        std::make_unique<Child>(std::vector<std::string>{find_program("openbox"), "--sm-disable"},
                                x_env(), dir_.path() / ("openbox-" + std::to_string(attempt)));
    if (eventually([&] { return succeeds({"get_desktop"}) || !openbox_->running(); },
                   std::chrono::seconds(60)) &&
        openbox_->running()) {
      return;
    }
    if (attempt == 2 || openbox_->running()) {
      throw std::runtime_error(
          "openbox did not start (" +
          (openbox_->running() ? std::string("running")
                               : "exited with " + std::to_string(openbox_->exit_status())) +
          "): " + openbox_->stderr_text() + "\nlast xdotool error: " + last_error +
          "\nXvfb: " + xvfb_->stderr_text());
    }
  }
}

std::map<std::string, std::string> XDesktop::x_env() const {
  const std::string home = (dir_.path() / "home").string();
  return {{"DISPLAY", display_},    {"HOME", home},          {"XDG_CONFIG_HOME", home},
          {"XDG_CACHE_HOME", home}, {"XDG_DATA_HOME", home}, {"XDG_STATE_HOME", home}};
}

XDesktop::~XDesktop() {
  windows_.clear();
  openbox_.reset();
  xvfb_.reset();
}

std::string XDesktop::open_window(const std::string& app, const std::string& title) {
  windows_.push_back(std::make_unique<Child>(
      std::vector<std::string>{find_program("xterm"), "-class", app, "-T", title, "-geometry",
                               "60x10", "-e", "sleep", "3600"},
      x_env(), dir_.path() / ("xterm-" + std::to_string(windows_.size()))));
  std::string window;
  if (!eventually([&] {
        try {
          window = trim(xdotool({"search", "--onlyvisible", "--class", app}));
          return !window.empty();
        } catch (const std::exception&) {
          return false;
        }
      })) {
    throw std::runtime_error("xterm " + app + " did not appear");
  }
  return window.substr(0, window.find('\n'));
}

void XDesktop::activate(const std::string& window) {
  xdotool({"windowactivate", window});
  // Between two windows the window manager may leave no active window for a moment.
  if (!eventually([&] {
        try {
          return trim(xdotool({"getactivewindow"})) == window;
        } catch (const std::exception&) {
          return false;
        }
      })) {
    throw std::runtime_error("window " + window + " did not become active");
  }
}

void XDesktop::retitle(const std::string& window, const std::string& title) {
  xdotool({"set_window", "--name", title, window});
}

std::string XDesktop::xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {find_program("xdotool")};
  argv.insert(argv.end(), args.begin(), args.end());
  const int n = runs_++;
  const fs::path out = dir_.path() / ("xdotool-" + std::to_string(n) + ".out");
  const fs::path err = dir_.path() / ("xdotool-" + std::to_string(n) + ".err");
  const pid_t pid = hl::testing::spawn(argv, x_env(), out, err);
  const int code = hl::testing::wait_for_exit(pid, std::chrono::seconds(30));
  const std::string text = read_file(out);
  fs::remove(out);
  if (code != 0) {
    const std::string error = read_file(err);
    fs::remove(err);
    throw std::runtime_error("xdotool " + args.front() + " failed (" + std::to_string(code) +
                             "): " + error);
  }
  fs::remove(err);
  return text;
}

}  // namespace

std::unique_ptr<TestDesktop> start_x11_desktop() { return std::make_unique<XDesktop>(); }

}  // namespace hl::watch::testing
