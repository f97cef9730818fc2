/*
 * Stores each setting as one row of JSON text, dumped on writing and parsed on reading; the table
 * must exist before the other calls, whose SQL cannot be prepared without it.
 */
#include "datastore/internal/settings_table.h"

#include "core/json_parse.h"

namespace hl::datastore::internal {

void create_settings_table(Connection& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)");
}

core::Json read_settings(Connection& db) {
  Statement select(db, "SELECT key, value FROM settings ORDER BY key");
  core::Json out = core::Json::object();
  while (select.step()) {
    out[std::string(select.column_text(0))] = core::parse_json(select.column_text(1));
  }
  return out;
}

std::optional<core::Json> read_setting(Connection& db, const std::string& key) {
  Statement select(db, "SELECT value FROM settings WHERE key = ?");
  select.bind(1, key);
  // The key is the table's primary key, so a single step finds the only possible row.
  if (!select.step()) return std::nullopt;
  return core::parse_json(select.column_text(0));
}

void write_setting(Connection& db, const std::string& key, const core::Json& value) {
  // An existing key has its row updated in place.
  Statement(db,
            "INSERT INTO settings(key, value) VALUES (?, ?) "
            "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
      .bind(1, key)
      .bind(2, core::dump_spaced(value))
      .run();
}

}  // namespace hl::datastore::internal
