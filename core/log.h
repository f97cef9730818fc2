// Named loggers. Every component logs through a logger of its own name; the logging set-up
// (setup_logging) decides where records go. Calls go through the HL_* macros so that each
// record carries the source line of the call.
//
//   static const auto log = hl::core::get_logger("datastore");
//   HL_INFO(log, "Creating bucket '{}'", bucket_id);
#pragma once

#include <memory>
#include <string>

#include <spdlog/spdlog.h>

namespace hl::core {

using Logger = std::shared_ptr<spdlog::logger>;

// The process-wide logger `name`, created on first use with the current root level and the
// root's handlers. Thread-safe.
[[nodiscard]] Logger get_logger(const std::string& name);

// Attaches a handler to the root: every logger's records reach it from then on. Thread-safe.
void add_root_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_root_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

}  // namespace hl::core

#define HL_LOG_AT(logger, level, ...) \
  (logger)->log(spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION}, level, __VA_ARGS__)
#define HL_DEBUG(logger, ...) HL_LOG_AT(logger, spdlog::level::debug, __VA_ARGS__)
#define HL_INFO(logger, ...) HL_LOG_AT(logger, spdlog::level::info, __VA_ARGS__)
#define HL_WARNING(logger, ...) HL_LOG_AT(logger, spdlog::level::warn, __VA_ARGS__)
#define HL_ERROR(logger, ...) HL_LOG_AT(logger, spdlog::level::err, __VA_ARGS__)
#define HL_CRITICAL(logger, ...) HL_LOG_AT(logger, spdlog::level::critical, __VA_ARGS__)
