// Named loggers and the process-wide logging set-up. Every component logs through a logger of
// its own name; setup_logging decides where records go. Calls go through the HL_* macros so that
// each record carries the source line of the call.
//
//   static const auto log = hl::core::get_logger("datastore");
//   HL_INFO(log, "Creating bucket '{}'", bucket_id);
//   HL_EXCEPTION(log, std::current_exception(), "Request {} failed", path);  // with its trace
//
//   int main(int argc, char** argv) {
//     return hl::core::run_main([&] {
//       ...load configuration, parse options...
//       hl::core::setup_logging("hl-server", testing, verbose, true, true);
//       ...
//       return 0;
//     });
//   }
//
// All loggers share one level, the root level: changing it changes every logger's, also of
// loggers created later. Every record at or above it reaches every handler of the root. Before
// any handler is attached (or after all were removed), records at WARNING and above are written
// to standard error as the bare message. Record lines: see core/log_format.h; log files:
// core/log_file.h.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

#include "core/log_file.h"
#include "core/log_format.h"

namespace hl::core {

using Logger = std::shared_ptr<spdlog::logger>;

// The process-wide logger `name`, created on first use with the root level and the root's
// handlers. The logger named "root" is the one that the logging set-up itself uses. Thread-safe.
[[nodiscard]] Logger get_logger(const std::string& name);

// Attaches a handler to the root: every logger's records reach it from then on. The handler is
// called under no lock of the root; it must serialise its own writes (spdlog's *_mt sinks and
// base_sink<std::mutex> do). Thread-safe.
void add_root_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_root_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);
// Detaches every handler. Thread-safe.
void remove_all_root_sinks();

// The root level (INFO until set) and its change, applied to every logger. Thread-safe.
[[nodiscard]] spdlog::level::level_enum root_level();
void set_root_level(spdlog::level::level_enum level);

// The level of a level name: CRITICAL or FATAL, ERROR, WARNING or WARN, INFO, DEBUG, NOTSET
// (NOTSET lets every record through). Names are matched exactly (callers upper-case first).
[[nodiscard]] std::optional<spdlog::level::level_enum> parse_level_name(std::string_view name);

// Sets up logging for program `name`, once at start-up before other threads exist:
// 1. root level DEBUG when `verbose`, else INFO; every handler of the root is detached;
// 2. the environment variable LOG_LEVEL, when set and not empty, upper-cased, names the level
//    instead; an unknown name logs the warning "No logging level called <value> (as specified in
//    env var)" (bare, on standard error only) and keeps the level of step 1;
// 3. `log_stderr` attaches the standard-error handler;
// 4. `log_file` creates get_log_dir(name)/log_file_name(name, testing, now) (appending when it
//    exists), records its path for get_log_file_path() and attaches a RotatingFileSink for it;
// 5. installs the handler for unhandled errors (std::terminate): the escaping error is logged at
//    ERROR as "Unhandled exception" with its trace; without `log_stderr` it is also reported on
//    standard error.
// `clock` gives "now" for the file name.
// Throws DirectoryError when the log directory cannot be created and LogError when the file
// cannot be opened; nothing is attached then (records keep going to the fallback).
void setup_logging(const std::string& name, bool testing = false, bool verbose = false,
                   bool log_stderr = true, bool log_file = false,
                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The path of the file that the file handler writes (the same after rotations), or absent when
// no file handler was created. Deprecated: the first call in the process writes the warning
// "Call to deprecated function get_log_file_path, this warning will only show once per
// function." to standard error. Thread-safe.
[[nodiscard]] std::optional<std::string> get_log_file_path();

// Runs `body`, the main work of a program, and returns its result. An error escaping it is
// logged through the root at ERROR as "Unhandled exception" with its trace (reported on standard
// error as well when the standard-error handler is not attached), and the result is then 1.
[[nodiscard]] int run_main(const std::function<int()>& body);

// Logs `message` with `error`'s trace on the lines after it (see describe_exception).
void log_exception(const Logger& logger, spdlog::level::level_enum level, spdlog::source_loc where,
                   std::string_view message, const std::exception_ptr& error);

namespace internal {
template <typename... Args>
void log_with_trace(const Logger& logger, spdlog::level::level_enum level, spdlog::source_loc where,
                    const std::exception_ptr& error, fmt::format_string<Args...> format,
                    Args&&... args) {
  if (!logger->should_log(level)) return;
  log_exception(logger, level, where, fmt::format(format, std::forward<Args>(args)...), error);
}
}  // namespace internal

}  // namespace hl::core

#define HL_LOG_AT(logger, level, ...) \
  (logger)->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, level, __VA_ARGS__)
#define HL_DEBUG(logger, ...) HL_LOG_AT(logger, spdlog::level::debug, __VA_ARGS__)
#define HL_INFO(logger, ...) HL_LOG_AT(logger, spdlog::level::info, __VA_ARGS__)
#define HL_WARNING(logger, ...) HL_LOG_AT(logger, spdlog::level::warn, __VA_ARGS__)
#define HL_ERROR(logger, ...) HL_LOG_AT(logger, spdlog::level::err, __VA_ARGS__)
#define HL_CRITICAL(logger, ...) HL_LOG_AT(logger, spdlog::level::critical, __VA_ARGS__)
// An ERROR record carrying the trace of `error` (a std::exception_ptr).
#define HL_EXCEPTION(logger, error, ...)                                                        \
  ::hl::core::internal::log_with_trace(logger, spdlog::level::err,                              \
                                       spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, \
                                       error, __VA_ARGS__)
