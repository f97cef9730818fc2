// Programs that end-to-end tests start: each by its pid, ended (SIGTERM, then SIGKILL) by the
// object's destructor, also when a test fails half-way; their output goes to files.
//
//   Child server({"/usr/bin/sway", "-c", config}, env, dir / "sway");
//   ASSERT_TRUE(server.wait_for_stderr("ready"));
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

// `s` without the line ends and spaces at its end (a command's output).
[[nodiscard]] std::string trim(std::string s);

// `text` as a JavaScript string literal (for the short scripts the tests send to a shell or
// compositor).
[[nodiscard]] std::string js_string(const std::string& text);

// tests/watch_desktop/test_window.js of the source tree, the GTK window of the Wayland tests.
[[nodiscard]] std::filesystem::path test_window_script();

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

}  // namespace hl::watch::testing
