// The online copy and the integrity check over an open connection, shared by the storages (which
// copy through their own connection under their own lock) and by backup_database_file.
#pragma once

#include <functional>
#include <string>

#include "datastore/backup.h"
#include "datastore/sqlite_db.h"

namespace hl::datastore::internal {

// Runs one step of a copy (the function it is handed) and returns that step's SQLite result
// code. A storage copying through its own connection wraps the step in its lock.
using StepRunner = std::function<int(const std::function<int()>& step)>;

// Copies the database of `source` to `target` as backup_database_file describes; `run_step` runs
// each step. Throws DatabaseError; removes the partial file on failure.
void copy_database(Connection& source, const std::string& target, const BackupPacing& pacing,
                   const StepRunner& run_step);

// Runs "PRAGMA quick_check" on `db`. Throws CorruptDatabaseError (naming db.path()) when it
// reports a problem or SQLite finds the file damaged or not a database.
void quick_check(Connection& db);

// Rethrows an error met while opening the database file at `path`: CorruptDatabaseError when
// SQLite found the file damaged or not a database, else DatabaseError "Cannot open database
// file '<path>': <cause>".
[[noreturn]] void throw_open_error(const std::string& path, const DatabaseError& error);

}  // namespace hl::datastore::internal
