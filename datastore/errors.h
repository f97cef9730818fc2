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

// A database file that fails SQLite's integrity check or is not a database at all. The storage
// refuses to open it, so nothing is written into a damaged file.
class CorruptDatabaseError : public DatabaseError {
 public:
  CorruptDatabaseError(std::string path, std::string problem, int code)
      : DatabaseError("The database file '" + path + "' is damaged: " + problem, code),
        path_(std::move(path)),
        problem_(std::move(problem)) {}
  [[nodiscard]] const std::string& path() const { return path_; }
  // What SQLite found, for example "*** in database main *** Page 3: free space corruption".
  [[nodiscard]] const std::string& problem() const { return problem_; }

 private:
  std::string path_;
  std::string problem_;
};

}  // namespace hl::datastore
