/*
 * Starts programs with their output sent to two files, watches them and collects their exit
 * status. pid_ carries the state: it is positive until running() or stop() has reaped the process
 * and -1 afterwards, so that later calls neither signal nor wait for a number the system may have
 * given to another process.
 */
#include "tests/watch_desktop/child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/testing/server_fixture.h"

namespace hl::watch::testing {
namespace fs = std::filesystem;
using hl::testing::read_file;

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string js_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Only quotes and backslashes are escaped, so `text` must hold no line breaks.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

fs::path test_window_script() { return HL_TEST_WINDOW_SCRIPT; }

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  // The first match wins, as in a shell; an empty entry means the current directory.
  while (std::getline(dirs, dir, ':')) {
    const fs::path candidate = fs::path(dir) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  throw std::runtime_error(name + " is not installed (scripts/bootstrap.sh installs it)");
}

Child::Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
             const fs::path& log_prefix)
    : out_(log_prefix.string() + ".out"), err_(log_prefix.string() + ".err") {
  pid_ = hl::testing::spawn(argv, env, out_, err_);
}

Child::~Child() {
  if (pid_ > 0) stop(SIGTERM, std::chrono::seconds(5));
}

bool Child::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG makes this return 0 while the program runs. Once it has ended, the call reaps it, so
  // the status must be stored now: signal 9 gives 137.
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

int Child::stop(int signal, std::chrono::seconds timeout) {
  // Already reaped. The status running() found is in exit_status_, which stop() does not set.
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  const int code = hl::testing::wait_for_exit(pid_, timeout);
  pid_ = -1;
  return code;
}

std::string Child::stderr_text() const { return read_file(err_); }

std::string Child::stdout_text() const { return read_file(out_); }

bool Child::wait_for_stderr(const std::string& needle, std::chrono::milliseconds timeout) const {
  // Reads the whole file at each poll, so text written before the call counts too.
  return eventually([&] { return stderr_text().find(needle) != std::string::npos; }, timeout);
}

}  // namespace hl::watch::testing
