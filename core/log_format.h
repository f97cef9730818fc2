// The human-readable line format of log records, its inverse for reading a log file back, and
// the text of error traces.
//
//   2024-01-31 14:05:09 [INFO ]: Starting up...  (hl-server:41)
//   2024-01-31 14:05:10 [ERROR]: Unhandled exception  (root:88)
//   hl::core::ConfigError: Invalid TOML in /home/u/.config/hourlight/hl-server/hl-server.toml ...
//
// A record is: local time "%Y-%m-%d %H:%M:%S", " [", the level name left-aligned in five
// characters (longer names whole), "]: ", the message, two spaces, "(" logger ":" source line ")",
// then, when the record carries an error trace, a line feed and the trace; then a line feed.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/formatter.h>

#include "core/json.h"

namespace hl::core {

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL"; "NOTSET" for spdlog's trace level (below
// DEBUG), "OFF" for off.
[[nodiscard]] std::string_view level_name(spdlog::level::level_enum level);

// One record as a line (with its trailing line feed, and the trace lines when `trace` is not
// empty). `time` is shown in the local time zone. Pure; thread-safe.
[[nodiscard]] std::string format_log_record(std::chrono::system_clock::time_point time,
                                            spdlog::level::level_enum level,
                                            std::string_view logger, int line,
                                            std::string_view message, std::string_view trace = {});

// The formatter of the standard-error and file handlers. Not thread-safe by itself: each
// handler owns a clone and calls it under its own lock.
class HumanFormatter : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  [[nodiscard]] std::unique_ptr<spdlog::formatter> clone() const override;

 private:
  std::int64_t cached_second_ = INT64_MIN;
  char cached_time_[32] = {};
};

// The trace text of an error: "<type>: <message>", and for each error nested inside it (thrown
// with std::throw_with_nested) a line "caused by <type>: <message>". An error of a type that is
// not a std::exception is "unknown exception". Empty for a null pointer. Thread-safe.
[[nodiscard]] std::string describe_exception(const std::exception_ptr& error);

// The trace that the record being logged on this thread carries, or empty. Set through
// log_with_trace (core/log.h); read by the formatters and the fallback handler.
[[nodiscard]] std::string_view current_record_trace();

namespace internal {
// Sets the current thread's record trace for the life of the object.
class ScopedRecordTrace {
 public:
  explicit ScopedRecordTrace(const std::string& trace);
  ~ScopedRecordTrace();
  ScopedRecordTrace(const ScopedRecordTrace&) = delete;
  ScopedRecordTrace& operator=(const ScopedRecordTrace&) = delete;

 private:
  const std::string* previous_;
};
}  // namespace internal

// One record read back from a log file written in the human format.
struct LogEntry {
  std::string time;     // "2024-01-31 14:05:09", local time as written
  std::string level;    // "INFO", without the padding
  std::string message;  // may span lines
  std::string logger;   // empty when the line carries no "(logger:line)" ending
  int line = 0;
  std::string trace;  // the lines after the message, empty when none

  // {"time", "level", "logger", "line", "message"} and "trace" when not empty.
  [[nodiscard]] Json to_json() const;
};

// Splits log text into records, in file order. A record starts at a line that begins with a
// "YYYY-MM-DD HH:MM:SS [LEVEL]: " header; lines before the first header (a bare warning written
// before logging was set up) become entries of their own with only a message. The message ends
// at the first line of the record that ends in "  (<logger>:<digits>)"; the lines after it are
// the trace. A record without such an ending keeps all of its text as the message.
[[nodiscard]] std::vector<LogEntry> parse_log_text(std::string_view text);

}  // namespace hl::core
