// SyncEngine: sync through a shared folder, switched on by `sync_folder`. It owns the Mirror of
// the other devices' buckets, the ChangeLog of this device's writes, and a thread that every
// interval writes this device's news (ShareWriter) and reads the other devices' (ShareReader).
// The server's storage is wrapped (wrap_storage) so that both kinds of bucket are seen through
// one Datastore.
//
//   SyncEngine sync({.folder = "/home/me/Sync/hourlight", .data_dir = data_dir});
//   Datastore ds(sync.wrap_storage(sqlite_method, index_settings), {.index.enabled = false});
//   sync.start(device_id);      // after the datastore exists
//   ...
//   sync.stop();                // the last news; joins the thread
//
// Thread-safety: status() and owns() from any thread; start and stop from one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/json.h"
#include "datastore/storages/registry.h"
#include "server/sync/changes.h"
#include "server/sync/mirror.h"
#include "server/sync/reader.h"
#include "server/sync/writer.h"

namespace hl::server::sync {

struct SyncOptions {
  std::filesystem::path folder;
  std::chrono::seconds interval{60};
  std::filesystem::path data_dir;  // the server's data directory (mirror, writer state)
  bool testing = false;
  // Called on the engine's thread after each round (a round may make and free much memory).
  std::function<void()> after_round;
};

class SyncEngine {
 public:
  // Opens (or creates) the mirror in the data directory. Throws DatabaseError,
  // std::system_error when the folder cannot be made.
  explicit SyncEngine(SyncOptions options);
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // A method whose storage is `method`'s (behind an index, by `index`) wrapped by SyncedStorage.
  // Its storage must be created exactly once, before start.
  [[nodiscard]] datastore::StorageMethod wrap_storage(const datastore::StorageMethod& method,
                                                      const datastore::IndexSettings& index);
  // Starts the thread: first the writer's start (a snapshot when needed) and a read, then one
  // round every interval. Throws std::invalid_argument when `device` is not a device id.
  void start(const std::string& device);
  // Stops the thread and writes the last news. Errors are logged.
  void stop();

  // Whether the bucket is this device's (not another device's from the mirror).
  [[nodiscard]] bool owns(const std::string& bucket_id) const;
  // {"enabled", "folder", "interval", "device_id", "hostname", "step", "last_write",
  //  "last_error", "last_write_ms", "last_read_ms", "devices": [...], "problems": [...]}.
  [[nodiscard]] core::Json status() const;

  [[nodiscard]] Mirror& mirror() { return *mirror_; }

  // The files in `data_dir` that say how far this device's share went. Removed when the server
  // runs without sync, so that the next run with sync writes a fresh snapshot.
  [[nodiscard]] static std::filesystem::path state_file(const std::filesystem::path& data_dir,
                                                        bool testing);
  static void forget_share_state(const std::filesystem::path& data_dir, bool testing);

 private:
  void loop();
  void round();

  const SyncOptions options_;
  const std::string hostname_;
  ChangeLog changes_;
  std::unique_ptr<Mirror> mirror_;
  datastore::AbstractStorage* local_ = nullptr;  // set by the wrapped method, then fixed

  std::unique_ptr<ShareWriter> writer_;
  std::unique_ptr<ShareReader> reader_;
  std::string device_;
  bool writer_ready_ = false;  // start() of the writer succeeded (engine thread only)

  mutable std::mutex status_mutex_;  // guards last_write_, last_error_, step_
  std::optional<std::string> last_write_;
  std::optional<std::string> last_error_;
  std::uint64_t step_ = 0;
  double last_write_ms_ = 0;  // the last round that wrote files: its writing time
  double last_read_ms_ = 0;   // the last round that applied files: its reading time

  std::mutex stop_mutex_;  // guards stopping_
  bool stopping_ = false;
  std::condition_variable stop_cv_;
  std::thread thread_;
};

}  // namespace hl::server::sync
