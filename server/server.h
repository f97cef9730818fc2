// ServerApp, the web application: the one object that ties the HTTP server to the rest of the
// system. It creates the Datastore over the storage method and the ServerAPI over it, registers
// the route groups (the REST interface under /api, the custom static pages, the user interface
// at "/") and runs the HTTP server until it is stopped; then the storage's pending writes are
// committed.
//
//   ServerApp app({.host = "localhost", .testing = false, .storage_method = sqlite});
//   app.bind(5600);
//   app.serve();   // until app.stop() (e.g. from a signal watcher)
//   app.flush();
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datastore/storages/checked.h"
#include "datastore/storages/registry.h"
#include "server/api/api.h"
#include "server/http/custom_static.h"
#include "server/http/http_app.h"
#include "server/rest/rest_api.h"
#include "server/sync/engine.h"

namespace hl::server {

struct ServerAppOptions {
  std::string host = "localhost";
  bool testing = false;
  // The program passes the configured method; without one (tests, embedding) the app keeps its
  // data in memory and writes no database file.
  std::optional<datastore::StorageMethod> storage_method;
  std::vector<std::string> cors_origins;  // extra origins from the settings
  CustomStaticMap custom_static;
  std::optional<std::string> database_file;  // instead of the storage's default file (tests)
  HttpTuning tuning;
  int backups = 7;          // daily backups that start() keeps of the database file; 0: none
  std::string sync_folder;  // sync through this folder (see server/sync/engine.h); empty: off
  std::chrono::seconds sync_interval{60};
};

class ServerApp {
 public:
  // In this order: CORS set-up (logs the WARNING for extra origins), the Datastore (opens or
  // creates the database without its integrity check, which then runs on a thread of its own:
  // writes wait for it, see datastore/storages/checked.h) and the ServerAPI, the REST interface
  // with its models. Throws what the storage's construction throws (CorruptDatabaseError for a
  // file SQLite cannot even open as a database), and core::SchemaError when a schema document is
  // missing. In testing mode, while the file named by the environment variable
  // HL_TESTING_HOLD_INTEGRITY_CHECK exists, the check waits (tests see the "checking" state).
  explicit ServerApp(ServerAppOptions options);
  // Stops sync first (its thread reads the storage).
  ~ServerApp();
  ServerApp(const ServerApp&) = delete;
  ServerApp& operator=(const ServerApp&) = delete;

  [[nodiscard]] ServerAPI& api() { return *api_; }
  [[nodiscard]] HttpApp& http() { return *http_; }
  // Whether the database file's check has found it damaged (writes are refused). Thread-safe.
  [[nodiscard]] bool database_damaged() const;

  // See HttpApp::bind, serve and stop. stop() is thread-safe.
  int bind(int port) { return http_->bind(port); }
  void serve() { http_->serve(); }
  void stop() { http_->stop(); }

  // Commits the storage's pending writes. Thread-safe.
  void flush() { api_->db().flush(); }
  // Stops sync after its last round of writing (nothing when sync is off). Call once the HTTP
  // server has stopped.
  void stop_sync();

 private:
  const ServerAppOptions options_;
  std::unique_ptr<HttpApp> http_;
  std::shared_ptr<datastore::IntegrityCheck> integrity_;  // shared with the storage
  std::unique_ptr<sync::SyncEngine> sync_;  // destroyed after the API that uses its storage
  std::unique_ptr<ServerAPI> api_;
  std::unique_ptr<RestApi> rest_;
};

// The start operation: builds the ServerApp, binds the host and port, logs "Listening on
// http://{host}:{port}/", starts the automatic backups (see backups.h), serves until SIGINT or
// SIGTERM, then lets requests in flight finish, commits pending writes, takes a backup when the
// newest is older than a day and returns 0, or 2 when the database file was found damaged
// meanwhile (the server went on serving reads and refusing writes). The calling thread must have
// SIGINT and SIGTERM blocked (see block_stop_signals) so that the watcher thread receives them.
// When the address cannot be bound, logs the error at ERROR with its trace and throws it again
// (std::system_error).
int start(ServerAppOptions options, int port);

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts afterwards. Call at
// the top of main, before any thread exists.
void block_stop_signals();

}  // namespace hl::server
