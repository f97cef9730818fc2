// Online copies with SQLite's backup API, and the quick integrity check.
#include "datastore/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "datastore/errors.h"
#include "datastore/internal/backup.h"

namespace hl::datastore {
namespace internal {
namespace {

// Restarts after which the rest of a copy goes in one step (see backup_database_file).
constexpr int MAX_RESTARTS = 3;
// A step that meets a lock (another connection writing) is tried again this often.
constexpr int MAX_BUSY_RETRIES = 500;
// With MAX_BUSY_RETRIES this allows about 5 s of waiting (500 x 10 ms) over a whole copy, since
// the count is not reset after a step that succeeds.
constexpr std::chrono::milliseconds BUSY_WAIT{10};

// Extended codes keep the primary code in their low byte, so SQLITE_CORRUPT_INDEX (779) masks to
// 11, SQLITE_CORRUPT.
bool is_corruption(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Finishes the backup when copy_to is left by an exception; the destination connection must not be
// closed while a backup on it is unfinished.
struct BackupCloser {
  void operator()(sqlite3_backup* backup) const { sqlite3_backup_finish(backup); }
};

// Makes the rename of a finished copy durable: fsync of the directory that holds it.
void sync_directory(const std::filesystem::path& dir) {
  // A target without a directory part has an empty parent path, which stands for the current
  // directory. Failures are ignored: the copy is already in place by then.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Steps until SQLITE_DONE. Each step goes through `run_step`, while the sleeps stay outside it, so
// whatever a caller holds around a step is free during the pauses.
void copy_to(Connection& source, Connection& dest, const BackupPacing& pacing,
             const StepRunner& run_step) {
  std::unique_ptr<sqlite3_backup, BackupCloser> backup(
      sqlite3_backup_init(dest.handle(), "main", source.handle(), "main"));
  // SQLite records backup errors in the destination connection, hence `dest.fail` here and after
  // the finish.
  if (!backup) dest.fail(SQLITE_ERROR, "Cannot start the backup");
  int restarts = 0;
  int busy = 0;
  int remaining = -1;
  for (;;) {
    // -1 copies all remaining pages in a single step, which leaves no gap for another write to
    // start the copy over.
    const int pages = restarts >= MAX_RESTARTS ? -1 : pacing.pages_per_step;
    const int rc = run_step([&] { return sqlite3_backup_step(backup.get(), pages); });
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      if (++busy > MAX_BUSY_RETRIES) throw DatabaseError("The database stayed locked", rc);
      std::this_thread::sleep_for(BUSY_WAIT);
      continue;
    }
    if (rc != SQLITE_OK) {
      throw DatabaseError(std::string("The backup failed: ") + sqlite3_errstr(rc), rc);
    }
    const int now_remaining = sqlite3_backup_remaining(backup.get());
    // The remaining count shrinks unless the copy began again. With 1000 pages and 128 per step it
    // goes 872, 744; a restart brings back 872, which is counted. The initial -1 keeps the first
    // step out of the comparison.
    if (remaining >= 0 && now_remaining > remaining) ++restarts;  // another connection wrote
    remaining = now_remaining;
    if (pacing.pause.count() > 0) std::this_thread::sleep_for(pacing.pause);
  }
  // Finished by hand because the deleter would drop the result code; `release` prevents a second
  // finish.
  const int rc = sqlite3_backup_finish(backup.release());
  if (rc != SQLITE_OK) dest.fail(rc, "The backup failed");
}

}  // namespace

void copy_database(Connection& source, const std::string& target, const BackupPacing& pacing,
                   const StepRunner& run_step) {
  const std::filesystem::path final_path(target);
  const std::string part = target + ".part";
  std::error_code ignored;
  // A leftover from an interrupted run would otherwise be opened as the destination.
  std::filesystem::remove(part, ignored);
  try {
    // `dest` lives inside the try block, so it is closed before the rename and also before the
    // handler removes its files.
    Connection dest(part, Connection::Mode::create);
    copy_to(source, dest, pacing, run_step);
  } catch (...) {
    std::filesystem::remove(part, ignored);
    std::filesystem::remove(part + "-journal", ignored);
    throw;
  }
  std::filesystem::rename(part, final_path);
  sync_directory(final_path.parent_path());
}

void quick_check(Connection& db) {
  std::string problems;
  try {
    // The argument caps the report at five findings. A healthy file yields the single row "ok";
    // other rows are joined with "; ".
    Statement check(db, "PRAGMA quick_check(5)");
    while (check.step()) {
      const std::string_view line = check.column_text(0);
      if (line == "ok") continue;
      if (!problems.empty()) problems += "; ";
      problems += line;
    }
  } catch (const DatabaseError& e) {
    if (is_corruption(e.code())) throw CorruptDatabaseError(db.path(), e.what(), e.code());
    throw;
  }
  if (!problems.empty()) throw CorruptDatabaseError(db.path(), problems, SQLITE_CORRUPT);
}

void throw_open_error(const std::string& path, const DatabaseError& error) {
  // Throwing `error` itself would slice it to DatabaseError, so the derived object is thrown,
  // keeping its own path and findings.
  if (const auto* corrupt = dynamic_cast<const CorruptDatabaseError*>(&error)) throw *corrupt;
  if (is_corruption(error.code())) throw CorruptDatabaseError(path, error.what(), error.code());
  throw DatabaseError("Cannot open database file '" + path + "': " + error.what(), error.code());
}

}  // namespace internal

void backup_database_file(const std::string& source, const std::string& target,
                          const BackupPacing& pacing) {
  std::unique_ptr<Connection> db;
  bool wal = false;
  try {
    db = std::make_unique<Connection>(source, Connection::Mode::read_write);
    // Outside WAL mode no transaction is opened: its read lock would hold writers back for the
    // entire copy, not just for one step.
    wal = db->query_text("PRAGMA journal_mode") == "wal";
    if (wal) {
      // One read snapshot for the whole copy: in WAL mode it holds no writer back, and the copy
      // never starts over.
      db->exec("BEGIN");
      (void)db->query_text("SELECT count(*) FROM sqlite_master");
    }
  } catch (const DatabaseError& e) {
    internal::throw_open_error(source, e);
  }
  // Kept out of the try block so that a failure while copying is not reported as a failure to
  // open.
  internal::copy_database(*db, target, pacing, [](const auto& step) { return step(); });
  if (wal) db->exec("COMMIT");
}

void check_database_file(const std::string& path) {
  try {
    datastore::Connection db(path, datastore::Connection::Mode::read_write);
    internal::quick_check(db);
  } catch (const DatabaseError& e) {
    // A CorruptDatabaseError from quick_check passes through here unchanged; other errors gain the
    // path.
    internal::throw_open_error(path, e);
  }
}

}  // namespace hl::datastore
