// Owning wrappers over the SQLite C API, the project's one SQLite layer (the storages, backups
// and the desktop watcher's spool use it): a connection, a prepared statement and a
// transaction. Values are always bound as parameters, never spliced into SQL.
// Every failure throws DatabaseError with SQLite's message and extended result code.
//
//   Connection db("/tmp/x.db", Connection::Mode::create);
//   Statement insert(db, "INSERT INTO t(a, b) VALUES (?, ?)");
//   insert.bind(1, 42).bind(2, "text").run();
//
// Thread-safety: a connection is opened in multi-thread mode (no locking of its own); the owner
// serialises every use of the connection and its statements under one mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "datastore/errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace hl::datastore {

class Connection {
 public:
  enum class Mode { create, read_write, read_only };

  // Opens `path` (creating it in Mode::create) with a busy time-out of `busy_timeout_ms`.
  // Throws DatabaseError when SQLite refuses the file.
  Connection(const std::string& path, Mode mode, int busy_timeout_ms = 2000);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one or more statements without parameters (schema, pragmas, BEGIN/COMMIT).
  void exec(const char* sql);
  // A single integer or text value of a query without parameters ("PRAGMA journal_mode").
  [[nodiscard]] std::string query_text(const char* sql);

  [[nodiscard]] std::int64_t last_insert_rowid() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  [[nodiscard]] int changes() const;
  // True while an explicit transaction is open.
  [[nodiscard]] bool in_transaction() const;
  // True when SQLite could open the file for reading only.
  [[nodiscard]] bool read_only() const;
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] sqlite3* handle() const { return db_; }

  // Throws DatabaseError for the connection's current error, prefixed with `context` when given.
  [[noreturn]] void fail(int rc, std::string_view context = {}) const;

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
};

class Statement {
 public:
  // Prepares one statement; `persistent` hints that it is kept and reused many times.
  Statement(Connection& db, std::string_view sql, bool persistent = false);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1. Text is copied by SQLite.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, std::int64_t{value}); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Statement& bind(int index, const std::optional<std::string>& text);  // NULL when absent
  Statement& bind_null(int index);

  // Steps once: true when a row is ready, false when the statement is done.
  bool step();
  // Steps to the end (for statements without result rows), then resets.
  void run();
  // Ready for new bindings and another run; clears the bindings.
  void reset();

  [[nodiscard]] bool is_null(int column) const;
  [[nodiscard]] bool is_integer(int column) const;
  [[nodiscard]] std::int64_t column_int64(int column) const;
  [[nodiscard]] double column_double(int column) const;
  // The text of a column; valid until the next step or reset.
  [[nodiscard]] std::string_view column_text(int column) const;

 private:
  Connection& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a kept statement when the scope ends, also when a step throws.
class ResetGuard {
 public:
  explicit ResetGuard(Statement& statement) : statement_(statement) {}
  ~ResetGuard() { statement_.reset(); }
  ResetGuard(const ResetGuard&) = delete;
  ResetGuard& operator=(const ResetGuard&) = delete;

 private:
  Statement& statement_;
};

// `begin` ("BEGIN", or "BEGIN IMMEDIATE" to take the write lock at once) on construction; rolls
// back on destruction unless commit() or rollback() was called. A rollback never throws: when a
// failed statement has rolled the transaction back already, nothing is left to undo.
class Transaction {
 public:
  explicit Transaction(Connection& db, const char* begin = "BEGIN");
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();
  void rollback();
  [[nodiscard]] bool committed() const { return committed_; }

 private:
  Connection& db_;
  bool done_ = false;
  bool committed_ = false;
};

}  // namespace hl::datastore
