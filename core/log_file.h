// Log files: their names, the handler that writes and rotates them, and the lookup of a
// program's newest log file.
//
// Each run of a program writes <name>_<local time>.log (<name>_testing_<local time>.log in
// testing mode) in get_log_dir(<name>), for example hl-server_2024-01-31T14-05-09.log. At
// LOG_FILE_MAX_BYTES the file is rotated: it becomes "<file>.1", older backups move up to ".2"
// and ".3", and the oldest beyond LOG_FILE_BACKUPS is deleted.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <spdlog/sinks/base_sink.h>

namespace hl::core {

inline constexpr std::uint64_t LOG_FILE_MAX_BYTES = 10485760;
inline constexpr int LOG_FILE_BACKUPS = 3;

// A log file or directory could not be created, opened or rotated. The message names the path.
class LogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<name>_<time>.log" or "<name>_testing_<time>.log", the time in the local time zone as
// YYYY-MM-DDTHH-MM-SS (no fraction). Pure; thread-safe.
[[nodiscard]] std::string log_file_name(std::string_view name, bool testing,
                                        std::chrono::system_clock::time_point now);

// The full path of the newest log file of program `name`: among the entries of get_log_dir(name)
// whose names contain `name`, those that contain "testing" (when `testing`) or do not (otherwise),
// the greatest name by plain character order. Rotated backups sort before their file, so for a
// run that rotated this is its oldest backup. Absent when none is left.
// Throws DirectoryError when the directory cannot be created. Thread-safe.
[[nodiscard]] std::optional<std::string> get_latest_log_file(std::string_view name,
                                                             bool testing = false);

// A handler that appends each record to a file and rotates by size. Before a record is written,
// when the file is not empty and its size plus the record's length would reach `max_bytes`, the
// file is rotated: "<path>.<backups>" is deleted, each "<path>.<i>" becomes "<path>.<i+1>", the
// file becomes "<path>.1", and a new empty file is opened. Every record is written with one
// write call and reaches the file before log() returns (no buffering). Records are written one at
// a time under the handler's own lock; rotation happens under it between two records.
class RotatingFileSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens `path` for appending, creating it when missing. Throws LogError naming the path.
  RotatingFileSink(std::string path, std::uint64_t max_bytes = LOG_FILE_MAX_BYTES,
                   int backups = LOG_FILE_BACKUPS);
  ~RotatingFileSink() override;

  [[nodiscard]] const std::string& path() const { return path_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  void open_locked();
  void rotate_locked();

  const std::string path_;
  const std::uint64_t max_bytes_;
  const int backups_;
  int fd_ = -1;             // guarded by base_sink's mutex_
  std::uint64_t size_ = 0;  // bytes in the current file; guarded by mutex_
};

}  // namespace hl::core
