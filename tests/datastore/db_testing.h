// Helpers for the database storage tests: a private per-user data directory, a second connection
// that sees only committed data, and a clock that a background thread may read.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/time.h"
#include "datastore/sqlite_db.h"
#include "tests/testing/testing.h"

namespace hl::datastore::testing_db {

// Points XDG_DATA_HOME at a fresh temporary directory while alive; `server_dir()` is where the
// storage methods put their default files.
class DataHome {
 public:
  DataHome() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
    setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
  }
  ~DataHome() {
    if (old_) {
      setenv("XDG_DATA_HOME", old_->c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
  }
  [[nodiscard]] std::filesystem::path server_dir() const {
    return dir_.path() / "hourlight" / "hl-server";
  }

 private:
  testing::TempDir dir_;
  std::optional<std::string> old_;
};

// What another process would see of the file: committed rows only.
inline std::int64_t committed_count(const std::string& path, const char* sql) {
  datastore::Connection observer(path, datastore::Connection::Mode::read_only);
  datastore::Statement count(observer, sql);
  return count.step() ? count.column_int64(0) : -1;
}

inline std::int64_t committed_events(const std::string& path) {
  return committed_count(path, "SELECT count(*) FROM events");
}

// A clock that tests move while a background thread reads it.
class SharedClock : public core::Clock {
 public:
  explicit SharedClock(core::Timestamp now) : micros_(now.time_since_epoch().count()) {}
  [[nodiscard]] core::Timestamp now() const override {
    return core::Timestamp{core::Duration{micros_.load()}};
  }
  void advance(core::Duration d) { micros_ += d.count(); }

 private:
  std::atomic<std::int64_t> micros_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace hl::datastore::testing_db
