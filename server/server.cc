#include "server/server.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "core/dirs.h"
#include "core/log.h"
#include "datastore/backup_restore.h"
#include "datastore/datastore.h"
#include "server/backups.h"
#include "server/http/cors.h"
#include "server/integrity.h"
#include "server/paths.h"
#include "server/rest/rest.h"

namespace hl::server {
namespace {

const core::Logger& server_log() {
  static const auto log = core::get_logger("server");
  return log;
}

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Waits for SIGINT/SIGTERM (blocked in every thread) and stops the app; a second signal while
// stopping commits what is pending and ends the process at once.
class SignalWatcher {
 public:
  explicit SignalWatcher(ServerApp& app) : thread_([this, &app] { watch(app); }) {}
  ~SignalWatcher() {
    done_ = true;
    thread_.join();
  }

 private:
  void watch(ServerApp& app) {
    const sigset_t set = stop_signals();
    const timespec tick{0, 100 * 1000 * 1000};
    bool stopping = false;
    while (!done_) {
      const int sig = sigtimedwait(&set, nullptr, &tick);
      if (sig < 0) continue;
      if (!stopping) {
        HL_INFO(server_log(), "Received {}, stopping: no new connections, finishing requests",
                sig == SIGINT ? "SIGINT" : "SIGTERM");
        stopping = true;
        app.stop();
      } else {
        HL_WARNING(server_log(), "Received a second stop signal, exiting without waiting");
        app.flush();
        std::_Exit(1);
      }
    }
  }

  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The method `method` opened without its check at open, behind the gate of `check`.
datastore::StorageMethod checked_method(datastore::StorageMethod method,
                                        std::shared_ptr<datastore::IntegrityCheck> check) {
  method.create = [create = std::move(method.create),
                   check = std::move(check)](const datastore::StorageSettings& settings) {
    datastore::StorageSettings unchecked = settings;
    unchecked.check_at_open = false;
    return std::make_unique<datastore::CheckedStorage>(create(unchecked), check);
  };
  return method;
}

// Testing mode: the check waits while the file HL_TESTING_HOLD_INTEGRITY_CHECK names exists.
datastore::IntegrityCheck::Hold testing_hold(bool testing) {
  const char* held = testing ? std::getenv("HL_TESTING_HOLD_INTEGRITY_CHECK") : nullptr;
  if (held == nullptr || *held == 0) return {};
  return [path = std::string(held)] {
    std::error_code ec;
    while (std::filesystem::exists(path, ec)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
}

// Whether the request may write into the database: every method but GET, HEAD and OPTIONS, except
// the queries (which only read).
bool is_write_request(const httplib::Request& req) {
  if (req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS") return false;
  return !req.path.starts_with("/api/0/query");
}

// Once the database file was found damaged, a write request is answered 503 at once, before its
// handler reads anything (a read of a damaged page would answer 500). True when it answered.
bool refused_as_damaged(const datastore::IntegrityCheck& check, const httplib::Request& req,
                        httplib::Response& res) {
  if (check.outcome().state != datastore::IntegrityCheck::State::damaged) return false;
  if (!is_write_request(req)) return false;
  try {
    check.await_writable(std::chrono::milliseconds{0});
  } catch (const datastore::WritesHeldError& e) {
    res.status = 503;
    res.set_header("Retry-After", "60");
    res.set_content(core::Json({{"message", e.what()}}).dump(), "application/json");
  }
  return true;
}

}  // namespace

void block_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ServerApp::ServerApp(ServerAppOptions options) : options_(std::move(options)) {
  HttpAppOptions http;
  http.host = options_.host;
  http.testing = options_.testing;
  http.static_dir = find_static_dir();
  http.custom_static = options_.custom_static;
  http.cors_origins = cors_origin_list(options_.cors_origins, options_.testing);
  http.tuning = options_.tuning;
  http_ = std::make_unique<HttpApp>(std::move(http));

  integrity_ = std::make_shared<datastore::IntegrityCheck>(
      [](const datastore::IntegrityCheck::Outcome& outcome) {
        if (outcome.state == datastore::IntegrityCheck::State::damaged) {
          HL_CRITICAL(server_log(), "{}", damage_advice(outcome));
        }
      },
      testing_hold(options_.testing));
  const datastore::StorageMethod method = checked_method(
      options_.storage_method.value_or(datastore::find_storage_method("memory")), integrity_);
  datastore::StorageSettings storage_settings;
  storage_settings.testing = options_.testing;
  storage_settings.filepath = options_.database_file;
  if (options_.sync_folder.empty()) {
    // A run without sync may change what the share holds: the next run with sync starts over.
    // (Only the program's own runs, which name their storage, keep files in the data directory.)
    if (options_.storage_method) {
      sync::SyncEngine::forget_share_state(core::get_data_dir("hl-server"), options_.testing);
    }
    api_ = std::make_unique<ServerAPI>(
        std::make_unique<datastore::Datastore>(method, storage_settings), options_.testing);
  } else {
    sync_ = std::make_unique<sync::SyncEngine>(
        sync::SyncOptions{.folder = std::filesystem::absolute(options_.sync_folder),
                          .interval = options_.sync_interval,
                          .data_dir = core::get_data_dir("hl-server"),
                          .testing = options_.testing,
                          .after_round = [http = http_.get()] { http->large_work_ended(); }});
    // The index sits in front of this device's storage, inside the synced storage.
    const datastore::StorageMethod synced = sync_->wrap_storage(method, storage_settings.index);
    storage_settings.index.enabled = false;
    api_ = std::make_unique<ServerAPI>(
        std::make_unique<datastore::Datastore>(synced, storage_settings), options_.testing);
    api_->set_owned_filter(
        [engine = sync_.get()](const std::string& id) { return engine->owns(id); });
  }

  api_->set_integrity_report([check = integrity_] { return integrity_report(check->outcome()); });
  rest_ = std::make_unique<RestApi>(RestApiOptions{.host = options_.host,
                                                   .testing = options_.testing,
                                                   .version = std::string(server_version()),
                                                   .apidocs_dir = find_apidocs_dir()},
                                    http_->json());
  register_rest_resources(*rest_, *api_);
  register_sync_resource(*rest_, [engine = sync_.get()]() -> core::Json {
    if (engine == nullptr) return {{"enabled", false}};
    return engine->status();
  });
  if (sync_) sync_->start(api_->get_info()["device_id"].get<std::string>());
  http_->set_api_handler([rest = rest_.get(), check = integrity_](const httplib::Request& req,
                                                                  httplib::Response& res) {
    if (!refused_as_damaged(*check, req, res)) rest->handle(req, res);
  });
  http_->set_api_stream_handler(
      rest_->router().streamed_paths(),
      [rest = rest_.get(), check = integrity_](const httplib::Request& req, httplib::Response& res,
                                               const httplib::ContentReader& body) {
        if (!refused_as_damaged(*check, req, res)) rest->handle(req, res, &body);
      });
}

ServerApp::~ServerApp() { stop_sync(); }

bool ServerApp::database_damaged() const {
  return integrity_->outcome().state == datastore::IntegrityCheck::State::damaged;
}

void ServerApp::stop_sync() {
  if (sync_) sync_->stop();
}

int start(ServerAppOptions options, int port) {
  const std::string host = options.host;
  const int backups_kept = options.backups;
  // Held while the database is open (declared before the app, so released after it closes):
  // `hl-server --restore` refuses to replace the file meanwhile.
  std::optional<datastore::DatabaseLock> database_lock;
  if (options.storage_method && options.storage_method->default_file) {
    const auto file = options.database_file ? options.database_file
                                            : options.storage_method->default_file(options.testing);
    if (file) database_lock.emplace(datastore::DatabaseLock::shared(*file));
  }
  ServerApp app(std::move(options));
  int bound = 0;
  try {
    bound = app.bind(port);
  } catch (const std::system_error&) {
    core::log_exception(server_log(), spdlog::level::err,
                        spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION},
                        fmt::format("Could not start the HTTP server on {}:{}", host, port),
                        std::current_exception());
    throw;
  }
  HL_INFO(server_log(), "Listening on http://{}:{}/", host, bound);
  AutomaticBackups backups(app.api().db().storage(), {.keep = backups_kept, .after_copy = [&app] {
                                                        app.http().large_work_ended();
                                                      }});
  {
    SignalWatcher watcher(app);
    app.serve();
  }
  app.stop_sync();
  app.flush();
  backups.at_stop();
  if (app.database_damaged()) {
    HL_CRITICAL(server_log(), "Stopped; the database file is damaged (exit status 2)");
    return 2;
  }
  HL_INFO(server_log(), "Stopped");
  return 0;
}

}  // namespace hl::server
