/*
 * Wraps SQLite handles in objects that release them on destruction and report failed opens,
 * prepares, binds and steps as DatabaseError. A statement is prepared on a connection, has its
 * parameters bound, is stepped row by row and is then reset or finalised; it keeps a reference to
 * the connection, which must therefore outlive it. A transaction begins on construction and ends
 * in a commit or a rollback.
 */
#include "datastore/sqlite_db.h"

#include <sqlite3.h>

namespace hl::datastore {

Connection::Connection(const std::string& path, Mode mode, int busy_timeout_ms) : path_(path) {
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case Mode::create:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case Mode::read_write:
      flags |= SQLITE_OPEN_READWRITE;
      break;
    case Mode::read_only:
      flags |= SQLITE_OPEN_READONLY;
      break;
  }
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The handle exists even on failure (unless out of memory) and carries the message.
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    // The destructor does not run when a constructor throws, so the handle is closed here, after
    // its message has been copied.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw DatabaseError(message, code);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busy_timeout_ms);
}

Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::fail(int rc, std::string_view context) const {
  std::string message = sqlite3_errmsg(db_);
  if (!context.empty()) message = std::string(context) + ": " + message;
  const int code = sqlite3_extended_errcode(db_);
  throw DatabaseError(message, code != 0 ? code : rc);
}

void Connection::exec(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc);
}

std::string Connection::query_text(const char* sql) {
  Statement statement(*this, sql);
  if (!statement.step()) return {};
  // Copied because the view points into the statement, which is finalised on return.
  return std::string(statement.column_text(0));
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Connection::changes() const { return sqlite3_changes(db_); }

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

bool Connection::read_only() const { return sqlite3_db_readonly(db_, "main") == 1; }

Statement::Statement(Connection& db, std::string_view sql, bool persistent) : db_(db) {
  const unsigned flags = persistent ? SQLITE_PREPARE_PERSISTENT : 0;
  // The tail pointer is null, so of a text holding several statements only the first is compiled.
  const int rc = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()), flags,
                                    &stmt_, nullptr);
  if (rc != SQLITE_OK) db.fail(rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
  const int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_.fail(rc);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  const int rc = sqlite3_bind_double(stmt_, index, value);
  if (rc != SQLITE_OK) db_.fail(rc);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  const int rc =
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) db_.fail(rc);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Statement& Statement::bind_null(int index) {
  const int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) db_.fail(rc);
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.fail(rc);
}

void Statement::run() {
  // Resets after a failed step too; fail() has copied the error message by then.
  ResetGuard guard(*this);
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bindings, so without this a parameter left unbound next time would
  // reuse its old value.
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

bool Statement::is_integer(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER;
}

std::int64_t Statement::column_int64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }

std::string_view Statement::column_text(int column) const {
  // The text is fetched before its length, since the fetch may convert the value and change its
  // byte count.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // A NULL column gives an empty view, so callers that must tell it from empty text ask is_null.
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

Transaction::Transaction(Connection& db, const char* begin) : db_(db) { db_.exec(begin); }

Transaction::~Transaction() { rollback(); }

void Transaction::commit() {
  db_.exec("COMMIT");
  // Set only after COMMIT succeeds: if it throws, done_ stays false and the destructor still rolls
  // back.
  done_ = committed_ = true;
}

void Transaction::rollback() {
  if (done_) return;
  done_ = true;
  // Called directly because Connection::exec would throw on failure, and this also runs in the
  // destructor.
  sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace hl::datastore
