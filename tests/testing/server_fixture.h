// End-to-end tests against the real hl-server program: a private set of per-user directories
// (XDG_* under a temporary directory), the program started on a free loopback port, an HTTP
// client for it, and an orderly or forced stop.
//
//   ServerHome home;                                  // temporary XDG directories
//   ServerProcess server(home, {"--storage", "sqlite"});   // --testing --port 0 added
//   auto res = server.client().Get("/api/0/info");
//   EXPECT_EQ(res->status, 200);
//   EXPECT_EQ(server.stop(), 0);                      // SIGTERM, wait, exit status
//   ServerProcess again(home, {"--storage", "sqlite"});    // same data as before
//
// The program is build/bin/hl-server beside the test program, or $HL_SERVER_BINARY.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include "tests/testing/testing.h"

namespace hl::testing {

// Per-user directories for one or more server runs, removed with the object.
class ServerHome {
 public:
  ServerHome();
  [[nodiscard]] const std::filesystem::path& root() const { return dir_.path(); }
  // The environment variables that point the program at these directories.
  [[nodiscard]] std::map<std::string, std::string> environment() const;
  // The server's configuration file (config/hourlight/hl-server/hl-server.toml).
  [[nodiscard]] std::filesystem::path config_file() const;
  // The server's data and log directories.
  [[nodiscard]] std::filesystem::path data_dir() const;
  [[nodiscard]] std::filesystem::path log_dir() const;
  // Writes the configuration file (creating its directory).
  void write_config(const std::string& toml) const;

 private:
  TempDir dir_;
};

struct ProcessResult {
  int exit_code = -1;  // the exit status, or 128 + signal when killed by a signal
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs hl-server with `args` (nothing added) in `home`'s directories to its end (at most
// `timeout`, then it is killed) and returns its exit status and output. For option parsing and
// start-up failures.
[[nodiscard]] ProcessResult run_server_to_end(
    const ServerHome& home, const std::vector<std::string>& args,
    std::chrono::seconds timeout = std::chrono::seconds(30));

// The whole content of the file at `path` (empty when it cannot be read).
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

// Starts `argv` (argv[0] a path) with `env` added to or replacing this process's environment,
// standard input from /dev/null, standard output and error into the two files. Descriptors
// without close-on-exec stay open in the child. Returns the child's pid. Throws
// std::runtime_error when fork fails.
[[nodiscard]] pid_t spawn(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env,
                          const std::filesystem::path& out, const std::filesystem::path& err);

// Waits for the child `pid` at most `timeout`, then kills it (SIGKILL). Returns the exit status,
// 128 + signal when it died of a signal, -1 when it is not a child of this process.
int wait_for_exit(pid_t pid, std::chrono::milliseconds timeout);

// The path of the hl-server program.
[[nodiscard]] std::filesystem::path server_binary();

struct ServerStart {
  std::vector<std::string> args;           // options after the ones below
  bool testing = true;                     // adds --testing
  bool free_port = true;                   // adds --port 0 (any free port)
  std::map<std::string, std::string> env;  // added to or replacing the environment
};

class ServerProcess {
 public:
  // Starts "hl-server [--testing] [--port 0] <args>" and waits until it logs the address it
  // listens on. Throws std::runtime_error with the program's standard error when it exits or
  // stays silent for 30 seconds.
  ServerProcess(const ServerHome& home, ServerStart start);
  // The same with --testing --port 0 and `args`.
  explicit ServerProcess(const ServerHome& home, std::vector<std::string> args = {})
      : ServerProcess(home, ServerStart{.args = std::move(args)}) {}
  // Kills the program when it still runs.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  [[nodiscard]] int port() const { return port_; }
  // The host of the "Listening on http://{host}:{port}/" line.
  [[nodiscard]] const std::string& host() const { return host_; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // The IPv4 address to connect to: host() when it is one (other than 0.0.0.0), else 127.0.0.1.
  [[nodiscard]] std::string address() const;
  // A client for address():port() (its Host header passes the host check), 10 s time-outs.
  [[nodiscard]] std::unique_ptr<httplib::Client> client() const;
  // Everything the program wrote to standard error so far.
  [[nodiscard]] std::string stderr_text() const;
  // Waits until standard error holds `needle` (true) or `timeout` passes (false).
  bool wait_for_stderr(const std::string& needle,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Sends `signal` and waits for the end (at most `timeout`, then SIGKILL); returns the exit
  // status, or 128 + signal when the program died of a signal.
  int stop(int signal = 15, std::chrono::seconds timeout = std::chrono::seconds(30));

 private:
  std::filesystem::path stderr_path_;
  std::filesystem::path stdout_path_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string host_;
};

}  // namespace hl::testing
