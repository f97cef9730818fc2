// The settings table that both database methods keep in their file beside their own tables: one
// row per key, the value as JSON text. Private to the datastore; callers hold the storage's lock.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "datastore/sqlite_db.h"

namespace hl::datastore::internal {

// Creates the table when the file lacks it (files written before it existed gain it on open).
void create_settings_table(Connection& db);
// Every setting, as an object from key to value, keys in byte order.
[[nodiscard]] core::Json read_settings(Connection& db);
// The value of `key`, or nothing when it is not set.
[[nodiscard]] std::optional<core::Json> read_setting(Connection& db, const std::string& key);
// Sets `key` to `value` (inserted or replaced). Runs in the connection's current transaction, if
// any.
void write_setting(Connection& db, const std::string& key, const core::Json& value);

}  // namespace hl::datastore::internal
