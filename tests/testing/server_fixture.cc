/*
 * Runs the server program as a child process and lets a test watch it through files and HTTP.
 * ServerHome lays out a temporary directory tree and the environment that points a child at it;
 * spawn forks with that environment, and wait_for_exit reaps the child. run_server_to_end chains
 * these for a run that ends by itself, while ServerProcess keeps the child running, learns its
 * port by polling the standard error file, and holds the pid until stop reaps it. A ServerHome has
 * to outlive the processes started in it, because their output files lie under its root.
 */
#include "tests/testing/server_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace hl::testing {
namespace fs = std::filesystem;
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts `argv` with `env` added to this process's environment, standard output and error into
// the two files. Returns the child's pid.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const fs::path& out, const fs::path& err) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // An inherited entry that `env` also names is dropped, so the child sees one value per name:
    // with HOME in `env`, the parent's HOME=... is not copied. With both present, the child's
    // getenv could find the old one.
    if (env.count(name) == 0) env_strings.push_back(entry);
  }
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> c_env, c_argv;
  // The pointers lead into the strings of env_strings, so they are taken after its last push_back;
  // growing the vector later would leave them dangling.
  for (auto& s : env_strings) c_env.push_back(s.data());
  c_env.push_back(nullptr);
  std::vector<std::string> args = argv;
  for (auto& s : args) c_argv.push_back(s.data());
  c_argv.push_back(nullptr);

  // The argument and environment arrays are complete before the fork. If the test has several
  // threads, the child may make only async-signal-safe calls until execve, which rules out
  // allocating memory there.
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // A signal mask survives execve. Without this reset, a SIGTERM blocked in the test's thread
    // would stay blocked in the server, and stop would run into its time-out.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(c_argv[0], c_argv.data(), c_env.data());
    // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied from
    // the parent; the caller sees the failure as exit status 127.
    _exit(127);
  }
  return pid;
}

// Waits for `pid` at most `timeout`; kills it after that. Returns the exit status.
int wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    // With WNOHANG the result is 0 while the child still runs, its pid once it has been reaped,
    // and negative on an error such as a pid that is no child of this process.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait can block; it also reaps the child and fills
      // `status`, which then yields 128 + 9 = 137 below.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

ServerHome::ServerHome() {
  for (const char* sub : {"data", "config", "cache", "state", "home"}) {
    fs::create_directories(root() / sub);
  }
}

std::map<std::string, std::string> ServerHome::environment() const {
  return {{"HOME", (root() / "home").string()},
          {"XDG_DATA_HOME", (root() / "data").string()},
          {"XDG_CONFIG_HOME", (root() / "config").string()},
          {"XDG_CACHE_HOME", (root() / "cache").string()},
          {"XDG_STATE_HOME", (root() / "state").string()}};
}

fs::path ServerHome::config_file() const {
  return root() / "config/hourlight/hl-server/hl-server.toml";
}

fs::path ServerHome::data_dir() const { return root() / "data/hourlight/hl-server"; }

fs::path ServerHome::log_dir() const { return root() / "state/hourlight/log/hl-server"; }

void ServerHome::write_config(const std::string& toml) const {
  fs::create_directories(config_file().parent_path());
  std::ofstream(config_file(), std::ios::binary) << toml;
}

fs::path server_binary() {
  if (const char* env = std::getenv("HL_SERVER_BINARY"); env != nullptr && *env != '\0') {
    return env;
  }
  // With an error code a failed read gives an empty path instead of an exception, and the result
  // is then the relative name hl-server.
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return exe.parent_path() / "hl-server";
}

ProcessResult run_server_to_end(const ServerHome& home, const std::vector<std::string>& args,
                                std::chrono::seconds timeout) {
  // Numbers the runs across the whole test process, so two runs in the same home write to
  // different files.
  static std::atomic<int> counter{0};
  const int n = counter++;
  const fs::path out = home.root() / ("run-" + std::to_string(n) + ".out");
  const fs::path err = home.root() / ("run-" + std::to_string(n) + ".err");
  std::vector<std::string> argv = {server_binary().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = spawn(argv, home.environment(), out, err);
  ProcessResult result;
  result.exit_code = wait_for_exit(pid, timeout);
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

ServerProcess::ServerProcess(const ServerHome& home, ServerStart start) {
  static std::atomic<int> counter{0};
  const int n = counter++;
  stdout_path_ = home.root() / ("server-" + std::to_string(n) + ".out");
  stderr_path_ = home.root() / ("server-" + std::to_string(n) + ".err");
  std::vector<std::string> argv = {server_binary().string()};
  if (start.testing) argv.emplace_back("--testing");
  if (start.free_port) argv.insert(argv.end(), {"--port", "0"});
  argv.insert(argv.end(), start.args.begin(), start.args.end());
  auto environment = home.environment();
  // Assigning by name lets a test replace even the XDG paths that came from `home`.
  for (auto& [name, value] : start.env) environment[name] = value;
  pid_ = spawn(argv, environment, stdout_path_, stderr_path_);

  static const std::regex listening(R"(Listening on http://(\S*):(\d+)/)");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch m;
    const std::string text = stderr_text();
    if (std::regex_search(text, m, listening)) {
      host_ = m[1];
      port_ = std::stoi(m[2]);
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("hl-server exited during start-up:\n" + stderr_text());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The destructor does not run for an object whose constructor throws, so the child has to be
  // killed and reaped here.
  stop(SIGKILL);
  throw std::runtime_error("hl-server did not start listening within 30 s:\n" + stderr_text());
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) stop(SIGKILL);
}

std::string ServerProcess::address() const {
  static const std::regex ipv4(R"(\d+\.\d+\.\d+\.\d+)");
  return std::regex_match(host_, ipv4) && host_ != "0.0.0.0" ? host_ : "127.0.0.1";
}

std::unique_ptr<httplib::Client> ServerProcess::client() const {
  auto client = std::make_unique<httplib::Client>(address(), port_);
  client->set_connection_timeout(std::chrono::seconds(10));
  client->set_read_timeout(std::chrono::seconds(10));
  client->set_write_timeout(std::chrono::seconds(10));
  return client;
}

std::string ServerProcess::stderr_text() const { return read_file(stderr_path_); }

bool ServerProcess::wait_for_stderr(const std::string& needle,
                                    std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (stderr_text().find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look catches text that arrived during the final sleep, and makes a zero time-out a
  // single check.
  return stderr_text().find(needle) != std::string::npos;
}

int ServerProcess::stop(int signal, std::chrono::seconds timeout) {
  // Guards against a second stop: pid_ is -1 by then, and kill with -1 would signal every process
  // this user may signal.
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  const int code = wait_for_exit(pid_, timeout);
  pid_ = -1;
  return code;
}

}  // namespace hl::testing
