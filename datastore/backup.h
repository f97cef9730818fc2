// Online copies of the SQLite database files, taken with SQLite's backup API while the server
// keeps writing, and the quick integrity check that the storages run when they open a file.
//
//   backup_database_file(storage.filepath(), "/data/backups/sqlite.v1_20261214T160000Z.db");
//   check_database_file("/data/sqlite.v1.db");  // throws CorruptDatabaseError when damaged
#pragma once

#include <chrono>
#include <string>

namespace hl::datastore {

// How a copy is paced: pages copied per step, and a pause between steps during which writers
// that waited for a step go first.
struct BackupPacing {
  int pages_per_step = 128;  // 512 KiB of 4 KiB pages
  std::chrono::milliseconds pause{1};
};

// Writes a consistent copy of the database file `source` to `target`, in steps. Other
// connections, in this process or in others, may keep writing meanwhile: a file in write-ahead
// log mode is copied from one read snapshot and never blocks a writer; a file with a rollback
// journal holds a writer back for one step at most, and the copy starts over when another
// connection wrote between two steps (after three such restarts the rest goes in one step).
// The copy is written to "<target>.part" and renamed onto `target` when complete, so `target`
// is never a partial copy. Not thread-safe for one `target`.
// Throws DatabaseError when the source cannot be opened or read or the target not written (the
// partial file is removed), std::filesystem::filesystem_error when the rename fails.
void backup_database_file(const std::string& source, const std::string& target,
                          const BackupPacing& pacing = {});

// Runs SQLite's quick_check over the database file at `path` (an existing file; nothing is
// written into it). Throws CorruptDatabaseError naming the file and SQLite's findings when the
// check fails or the file is not a database, DatabaseError when it cannot be opened.
void check_database_file(const std::string& path);

}  // namespace hl::datastore
