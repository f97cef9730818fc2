// Automatic backups of the server's database: a copy in the directory "backups" beside the
// database file once a day while the server runs, and at an orderly stop when the newest copy is
// older than a day, unless the database holds exactly what the newest copy holds. Copies are
// compressed with zstd and named "<database file stem>_<UTC time>.db.zst" (for example
// "sqlite.v1_20261214T160000Z.db.zst"); plain "<stem>_<time>.db" copies of earlier versions
// count as copies too. The newest `keep` copies of each database file are kept.
//
//   AutomaticBackups backups(storage, {.keep = 7});   // starts looking at once
//   ...serve...
//   backups.at_stop();
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/time.h"
#include "datastore/storages/abstract.h"

namespace hl::server {

struct BackupSchedule {
  int keep = 7;  // copies kept per database file; 0 turns automatic backups off
  core::Duration interval = std::chrono::hours{24};  // a copy is due this long after the last
  std::chrono::milliseconds look_every = std::chrono::minutes{1};  // how often the thread looks
  datastore::BackupPacing pacing;
  // Called on the backup thread after it wrote a copy (a copy makes and frees much memory).
  std::function<void()> after_copy;
};

// The name of a copy of `database_file` taken at `when`: "<stem>_<YYYYmmddTHHMMSSZ>.db.zst".
[[nodiscard]] std::string backup_file_name(const std::filesystem::path& database_file,
                                           core::Timestamp when);
// The directory that holds the copies of `database_file`: "backups" beside it.
[[nodiscard]] std::filesystem::path backup_dir(const std::filesystem::path& database_file);

struct BackupCopy {
  core::Timestamp taken;
  std::filesystem::path path;
};
// The copies of `database_file` in `dir` ("<stem>_<time>.db.zst" and "<stem>_<time>.db"),
// newest first (files of other databases, partial and temporary copies and names that do not
// parse are left out). Empty when `dir` does not exist.
[[nodiscard]] std::vector<BackupCopy> list_backups(const std::filesystem::path& dir,
                                                   const std::filesystem::path& database_file);

class AutomaticBackups {
 public:
  // Starts a thread that looks every schedule.look_every whether a copy is due, unless
  // schedule.keep is 0 or the storage has no database file (the memory method); it logs which.
  // `storage` must outlive this object.
  AutomaticBackups(datastore::AbstractStorage& storage, BackupSchedule schedule,
                   const core::Clock& clock = core::system_clock());
  // Stops the thread; a copy in progress is finished first.
  ~AutomaticBackups();
  AutomaticBackups(const AutomaticBackups&) = delete;
  AutomaticBackups& operator=(const AutomaticBackups&) = delete;

  // Takes a copy when none exists or the newest is at least the interval old, then removes the
  // oldest copies beyond `keep`. What an interrupted copy left ("<stem>_*.tmp", "*.part") is
  // removed first. The copy is taken into "<copy>.tmp", compared with the newest
  // copy and, when it holds the same bytes, dropped (logged; the next look is an interval
  // later); else compressed to "<copy>" and the temporary removed. Returns the copy written. Errors
  // are logged at ERROR, not thrown; after a failure the next try waits an hour. Thread-safe.
  std::optional<std::filesystem::path> backup_if_due();
  // For an orderly stop: stops the thread, then backup_if_due().
  void at_stop();

 private:
  void loop();
  void stop_thread();

  datastore::AbstractStorage& storage_;
  const BackupSchedule schedule_;
  const core::Clock& clock_;
  const std::optional<std::filesystem::path> database_file_;  // absent: backups are off

  std::mutex backup_mutex_;  // one copy at a time; guards last_failure_, last_unchanged_
  std::optional<core::Timestamp> last_failure_;
  std::optional<core::Timestamp> last_unchanged_;  // when a copy last matched the newest
  std::mutex stop_mutex_;                          // guards stopping_
  bool stopping_ = false;
  std::condition_variable stop_cv_;
  std::thread thread_;  // started last
};

}  // namespace hl::server
