// The one-time copy of the older layout ("orm", orm-sqlite.v2.db) into the SQLite method
// (sqlite.v1.db). It runs when the SQLite method creates its file at the default place and an
// older file lies in the same data directory; SqliteStorage does this itself at construction.
//
//   if (check_for_migration("sqlite", testing, data_dir))
//     build_migrated_sqlite_file(data_dir + "/sqlite.v1.db", testing, data_dir);
//
// The older file is only read (opening it may add its bucket `datastr` column).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datastore/storages/abstract.h"

namespace hl::datastore {

// Names of the entries of `data_dir` whose part before the first dot is `datastore_name` (when
// given) and whose part between the first and second dot is "v<version>" (when given; a name
// without a dot does not match). Unsorted. Throws std::filesystem::filesystem_error when the
// directory cannot be read.
[[nodiscard]] std::vector<std::string> detect_db_files(
    const std::string& data_dir, const std::optional<std::string>& datastore_name = std::nullopt,
    std::optional<int> version = std::nullopt);

// Whether a new storage of method `sid` should receive a copy of the older layout: only for
// "sqlite", and only when `data_dir` holds an entry of "orm-sqlite" ("orm-sqlite-testing" in
// testing mode) version 2.
[[nodiscard]] bool check_for_migration(std::string_view sid, bool testing,
                                       const std::string& data_dir);

// Copies every bucket (id, type, client, hostname, created, name; not its data) and all its
// events (as new events, newest first) from the older layout's default file in `data_dir` into
// `target`. Logs its progress. Throws whatever reading or writing throws.
void orm_v2_to_sqlite_v1(AbstractStorage& target, bool testing, const std::string& data_dir);

// Builds a new SQLite-method file at `final_path` holding the copy: the copy is written into a
// temporary file in the same directory, committed, and renamed to `final_path` only when
// complete. On failure no file is left at `final_path` (nor the temporary one) and the error is
// rethrown, so that the next start tries again.
void build_migrated_sqlite_file(const std::string& final_path, bool testing,
                                const std::string& data_dir);

}  // namespace hl::datastore
