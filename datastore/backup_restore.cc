// Restoring a backup over a database file, under the exclusive DatabaseLock.
#include "datastore/backup_restore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>

#include "datastore/backup.h"
#include "datastore/backup_files.h"
#include "datastore/errors.h"
#include "datastore/sqlite_db.h"

namespace hl::datastore {
namespace {

namespace fs = std::filesystem;

// The lock file is created when missing and left in place afterwards: flock works on the opened
// file, so deleting it could let two processes lock different files of the same name.
int open_lock_file(const std::string& database) {
  const fs::path path = database + ".lock";
  // A bare file name has no parent, and create_directories fails on an empty path.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // O_CLOEXEC keeps a program started by this process from inheriting the descriptor and with it
  // the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(), "Cannot open " + path.string());
  return fd;
}

std::set<std::string> tables_of(const std::string& path) {
  Connection db(path, Connection::Mode::read_only);
  Statement list(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
  std::set<std::string> names;
  while (list.step()) names.emplace(list.column_text(0));
  return names;
}

// The tables a fresh database of `method` holds, from one made in a temporary directory.
std::set<std::string> fresh_tables(const StorageMethod& method) {
  std::string pattern = (fs::temp_directory_path() / "hl-restore-XXXXXX").string();
  // mkdtemp replaces the X characters in `pattern` itself, so the string holds the real directory
  // name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "Cannot make a temporary directory");
  }
  const fs::path dir = pattern;
  std::set<std::string> names;
  try {
    const std::string file = (dir / "fresh.db").string();
    // `reset` closes the new storage at once, before tables_of opens the same file.
    method.create({.filepath = file}).reset();
    names = tables_of(file);
  } catch (...) {
    fs::remove_all(dir);
    throw;
  }
  fs::remove_all(dir);
  names.erase("settings");
  return names;
}

// Checks the decompressed copy at `path` for `backup`; throws RestoreError saying what is wrong.
RestoreReport check_copy(const StorageMethod& method, const std::string& backup,
                         const std::string& path) {
  const std::string refused = "The backup " + backup + " was not restored: ";
  try {
    // The integrity check comes first because the later steps read the file's content.
    check_database_file(path);
  } catch (const CorruptDatabaseError& e) {
    throw RestoreError(refused + "it is damaged (" + e.problem() + ")");
  } catch (const DatabaseError& e) {
    throw RestoreError(refused + e.what());
  }
  // Tested before `method.create` opens the copy, since that call also makes the tables of a fresh
  // file and might hide a missing one. Extra tables in the backup are accepted.
  const std::set<std::string> has = tables_of(path);
  for (const auto& table : fresh_tables(method)) {
    if (!has.contains(table)) {
      throw RestoreError(refused + "it is not a database of the " + method.sid +
                         " storage method (no table '" + table + "')");
    }
  }
  RestoreReport report;
  try {
    // Counting the events of each bucket makes the storage really read the copy, and the totals go
    // into the report. The storage is closed at the end of this block, before restore_backup
    // renames the file.
    auto storage = method.create({.filepath = path});
    for (const auto& bucket : storage->buckets()) {
      ++report.buckets;
      report.events += storage->get_eventcount(bucket.id, std::nullopt, std::nullopt);
    }
  } catch (const std::exception& e) {
    throw RestoreError(refused + "the " + method.sid + " storage method cannot read it (" +
                       e.what() + ")");
  }
  return report;
}

}  // namespace

DatabaseLock DatabaseLock::shared(const std::string& database) {
  const int fd = open_lock_file(database);
  while (::flock(fd, LOCK_SH) != 0) {
    // A signal can interrupt the wait, which is then simply resumed.
    if (errno == EINTR) continue;
    // Saved first because `close` may overwrite errno.
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "Cannot lock " + database + ".lock");
  }
  return DatabaseLock(fd);
}

std::optional<DatabaseLock> DatabaseLock::try_exclusive(const std::string& database) {
  const int fd = open_lock_file(database);
  // LOCK_NB makes flock fail at once instead of waiting for a server to stop.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return DatabaseLock(fd);
}

DatabaseLock::~DatabaseLock() {
  // Closing the descriptor releases the lock. A moved-from object holds -1 and leaves the lock to
  // its new owner.
  if (fd_ >= 0) ::close(fd_);
}

RestoreReport restore_backup(const StorageMethod& method, const std::string& backup,
                             const std::string& database, core::Timestamp now) {
  // Comes before the lock, so a mistyped backup name does not create a lock file or directory.
  if (!fs::is_regular_file(backup)) {
    throw RestoreError("There is no backup file " + backup + ". Nothing was restored.");
  }
  // Held until the function returns, so it covers the checks as well as the renames.
  const auto lock = DatabaseLock::try_exclusive(database);
  if (!lock) {
    throw RestoreError("An hl-server is running on " + database +
                       ": stop it first. Nothing was restored.");
  }
  // Next to the database, so the final rename stays within one directory and needs no copying.
  const std::string copy = database + ".restoring";
  RestoreReport report;
  try {
    try {
      decompress_file(backup, copy);
    } catch (const BackupFileError& e) {
      throw RestoreError("The backup " + backup + " was not restored: " + e.what());
    }
    report = check_copy(method, backup, copy);
  } catch (...) {
    std::error_code ignored;
    // Checking opens the copy with SQLite, which can leave side files next to it. The error_code
    // overload keeps a failed removal from replacing the exception under way.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(copy + suffix, ignored);
    throw;
  }
  const std::string aside = ".before-restore-" + backup_stamp(now);
  // The old -wal file must not stay behind, or SQLite could take it for the log of the restored
  // database. "x.db-wal" becomes "x.db-wal.before-restore-20261214T160000Z".
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = database + suffix;
    // Missing files are skipped, so restoring where no database exists leaves `kept_aside` empty.
    if (!fs::exists(file)) continue;
    fs::rename(file, file + aside);
    report.kept_aside.push_back(file + aside);
  }
  // Comes last, once the old files have left their names; until then the checked copy remains
  // under its temporary name.
  fs::rename(copy, database);
  return report;
}

}  // namespace hl::datastore
