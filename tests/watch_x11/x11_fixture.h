// A headless X11 desktop for end-to-end tests of hl-watch-x11: Xvfb on a display number it
// picks itself (-displayfd, so parallel runs never collide; -nolisten tcp), openbox as the window
// manager, xterm windows of chosen classes and titles, and xdotool to move the focus, retitle
// windows and make input. Every process is started by pid and ended (SIGTERM, then SIGKILL) by
// the object's destructor, also when a test fails half-way.
//
//   XDesktop desktop;
//   const std::string alpha = desktop.open_window("AlphaTerm", "alpha one");
//   desktop.activate(alpha);
//   desktop.xdotool({"key", "shift"});                 // input
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/testing/testing.h"

namespace hl::watch::testing {

// A started program, ended with the object.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
        const std::filesystem::path& log_prefix);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool running();
  // The exit status once running() found the program ended (128 + signal when killed).
  [[nodiscard]] int exit_status() const { return exit_status_; }
  // Sends `signal` and waits at most `timeout` (then SIGKILL); the exit status or 128 + signal.
  int stop(int signal = 15, std::chrono::seconds timeout = std::chrono::seconds(20));
  [[nodiscard]] std::string stderr_text() const;
  [[nodiscard]] std::string stdout_text() const;
  // Waits until standard error holds `needle`; false after `timeout`.
  bool wait_for_stderr(const std::string& needle,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
  int exit_status_ = -1;
};

// The full path of program `name` found on PATH; throws std::runtime_error when missing.
[[nodiscard]] std::string find_program(const std::string& name);

// Polls `condition` every 50 ms until it holds (true) or `timeout` passes (false).
template <typename F>
bool eventually(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class XDesktop {
 public:
  // Starts Xvfb and openbox and waits until the window manager runs. Throws std::runtime_error.
  XDesktop();
  ~XDesktop();

  // ":<n>".
  [[nodiscard]] const std::string& display() const { return display_; }
  // Opens an xterm of class `cls` titled `title`, waits until it is mapped; its window id.
  std::string open_window(const std::string& cls, const std::string& title);
  // Gives the focus to `window` and waits until the window manager reports it active.
  void activate(const std::string& window);
  // Sets the title (WM_NAME and _NET_WM_NAME) of `window`.
  void retitle(const std::string& window, const std::string& title);
  // Runs xdotool with `args` to its end; its standard output. Throws when it fails.
  std::string xdotool(const std::vector<std::string>& args);

 private:
  // DISPLAY, and a home of its own for the desktop's programs.
  [[nodiscard]] std::map<std::string, std::string> x_env() const;

  hl::testing::TempDir dir_;
  std::string display_;
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> openbox_;
  std::vector<std::unique_ptr<Child>> windows_;
  int runs_ = 0;
};

}  // namespace hl::watch::testing
