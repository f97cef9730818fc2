// Putting a backup back in place of a database file, and the lock that keeps it from happening
// under a running server: a server holds DatabaseLock::shared over its database file for as long
// as the file is open; restore_backup takes the same lock exclusively, without waiting.
//
//   const DatabaseLock held = DatabaseLock::shared("/data/sqlite.v1.db");   // the server
//   RestoreReport done = restore_backup(find_storage_method("sqlite"),
//                                       "/data/backups/sqlite.v1_20261214T160000Z.db.zst",
//                                       "/data/sqlite.v1.db", clock.now());
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/time.h"
#include "datastore/storages/registry.h"

namespace hl::datastore {

// A lock over a database file, kept in "<database>.lock" (flock(2), apart from SQLite's own
// locks, so closing it never touches them). Released when the object is destroyed.
class DatabaseLock {
 public:
  // Waits for and holds a shared lock (several servers may share it; a restore may not). Creates
  // the lock file (and its directory) when missing. Throws std::system_error.
  [[nodiscard]] static DatabaseLock shared(const std::string& database);
  // The exclusive lock, or nothing when another process holds the lock. Throws
  // std::system_error when the lock file cannot be opened.
  [[nodiscard]] static std::optional<DatabaseLock> try_exclusive(const std::string& database);

  DatabaseLock(DatabaseLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  DatabaseLock& operator=(DatabaseLock&&) = delete;
  DatabaseLock(const DatabaseLock&) = delete;
  ~DatabaseLock();

 private:
  explicit DatabaseLock(int fd) : fd_(fd) {}
  int fd_;
};

// A restore that was refused; the message says why and that nothing was changed.
class RestoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RestoreReport {
  std::vector<std::string> kept_aside;  // the files moved aside (database, -wal, -shm), new names
  std::int64_t buckets = 0;             // what the restored file holds
  std::int64_t events = 0;
};

// Puts the backup `backup` (a copy, compressed or not) in place of `database`, a file of the
// storage method `method`. First, changing nothing: takes the exclusive DatabaseLock (refused
// while a server runs on the file), writes the backup decompressed to "<database>.restoring",
// runs quick_check on it and requires every table of a fresh database of `method` except
// "settings" (which the storages add to older files) and that `method` opens it. Then moves the
// current database and its -wal and -shm files, when present, aside to
// "<name>.before-restore-<YYYYmmddTHHMMSSZ of now>" and renames the checked copy onto
// `database`. Throws RestoreError (the temporary file removed, nothing else changed) and
// std::filesystem::filesystem_error when a rename fails.
RestoreReport restore_backup(const StorageMethod& method, const std::string& backup,
                             const std::string& database, core::Timestamp now);

}  // namespace hl::datastore
