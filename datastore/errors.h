// Errors of the database storage methods. SQLite's own failures (a uniqueness or NOT NULL
// constraint, a locked or corrupt file) reach callers as DatabaseError carrying SQLite's message
// unchanged; failures to open a database file name the file and the cause.
#pragma once

#include <stdexcept>
#include <string>

namespace hl::datastore {

class DatabaseError : public std::runtime_error {
 public:
  // `code` is SQLite's extended result code (SQLITE_CONSTRAINT_UNIQUE, SQLITE_BUSY, ...), or 0.
  DatabaseError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  [[nodiscard]] int code() const { return code_; }

 private:
  int code_;
};

}  // namespace hl::datastore
