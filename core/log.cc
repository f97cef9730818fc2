/*
 * Routes log records from named loggers through one shared root sink to the handlers attached to
 * it, and reports exceptions that nothing caught. A record passes its logger's level first, then
 * each handler's own. setup_logging resets the level and the handlers, attaches the requested ones
 * and installs the terminate handler. Uncaught exceptions arrive through run_main or that
 * terminate handler and leave through log_exception, which makes the trace available beside the
 * record while it is logged.
 */
#include "core/log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include <spdlog/sinks/stdout_sinks.h>

#include "core/dirs.h"
#include "core/log_utils.h"

namespace hl::core {
namespace {

// The root's handlers. Records are handed to each handler without a lock of the root: each
// handler serialises its own writes. With no handler attached, WARNING and above go to standard
// error as the bare message (and its trace).
class RootSink : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    // The snapshot keeps its handlers alive during the loop, so one removed meanwhile may still
    // receive this record.
    const auto sinks = snapshot();
    if (sinks->empty()) {
      if (msg.level >= spdlog::level::warn) write_fallback(msg);
      return;
    }
    for (const auto& sink : *sinks) {
      if (sink->should_log(msg.level)) sink->log(msg);
    }
  }
  void flush() override {
    for (const auto& sink : *snapshot()) sink->flush();
  }
  // Both setters do nothing, so a pattern or formatter set on a logger cannot replace the
  // formatters that the attached handlers carry.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  void add(std::shared_ptr<spdlog::sinks::sink> sink) {
    std::scoped_lock lock(sinks_mutex_);
    // Copy, change, then swap the pointer: a thread still looping over the older list is not
    // disturbed.
    auto next = std::make_shared<Sinks>(*sinks_);
    next->push_back(std::move(sink));
    sinks_ = std::move(next);
  }
  void remove(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    std::scoped_lock lock(sinks_mutex_);
    auto next = std::make_shared<Sinks>(*sinks_);
    // Drops every entry for this handler; when it is not attached, the list stays as it was.
    next->erase(std::remove(next->begin(), next->end(), sink), next->end());
    sinks_ = std::move(next);
  }
  void clear() {
    std::scoped_lock lock(sinks_mutex_);
    sinks_ = std::make_shared<Sinks>();
  }
  [[nodiscard]] bool empty() { return snapshot()->empty(); }

 private:
  using Sinks = std::vector<std::shared_ptr<spdlog::sinks::sink>>;

  std::shared_ptr<const Sinks> snapshot() {
    std::scoped_lock lock(sinks_mutex_);
    return sinks_;
  }

  void write_fallback(const spdlog::details::log_msg& msg) {
    // The payload is a view without a terminating null, hence the copy by size. Text, trace and
    // newline are joined first and go out in a single write.
    std::string text(msg.payload.data(), msg.payload.size());
    if (const auto trace = current_record_trace(); !trace.empty()) {
      text += '\n';
      text += trace;
    }
    text += '\n';
    std::scoped_lock lock(fallback_mutex_);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

  std::mutex sinks_mutex_;  // guards sinks_ (the pointer; the lists are never changed)
  std::shared_ptr<const Sinks> sinks_ = std::make_shared<Sinks>();
  std::mutex fallback_mutex_;  // one fallback line at a time
};

// Loggers hold it through shared pointers; it lives to the end of the process.
const std::shared_ptr<RootSink>& shared_root_sink() {
  static const auto sink = std::make_shared<RootSink>();
  return sink;
}

RootSink& root_sink() { return *shared_root_sink(); }

// Guards the logger registry and the root level, so that a logger created while the level
// changes still gets the new level.
std::mutex registry_mutex;
// Written under registry_mutex; atomic so that root_level can read it without the lock.
std::atomic<spdlog::level::level_enum> current_root_level{spdlog::level::info};

// Set once by setup_logging, read by the error handlers and get_log_file_path.
std::mutex setup_mutex;
std::optional<std::string> log_file_path;  // guarded by setup_mutex
std::atomic<bool> stderr_attached{false};

// The first call goes through get_logger, which takes registry_mutex, so it must not be made while
// that mutex is held.
const Logger& root_logger() {
  static const Logger root = get_logger("root");
  return root;
}

// With a file handler alone, the error goes to the file and is then printed here as well; with the
// handler from setup_logging on standard error, the log record is enough.
void report_unhandled(const std::exception_ptr& error) {
  log_exception(root_logger(), spdlog::level::err, spdlog::source_loc{__FILE__, __LINE__, ""},
                "Unhandled exception", error);
  // The fallback of a root without handlers has shown it on standard error already.
  if (!stderr_attached.load() && !root_sink().empty()) {
    const std::string text = "Unhandled exception\n" + describe_exception(error) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

[[noreturn]] void on_terminate() {
  // Null when terminate was called without an exception, for example on destroying a joinable
  // thread; then there is nothing to report.
  if (const auto error = std::current_exception()) {
    try {
      report_unhandled(error);
    } catch (...) {
    }
  }
  std::abort();
}

}  // namespace

Logger get_logger(const std::string& name) {
  std::scoped_lock lock(registry_mutex);
  // Lookup and registration share one lock, since register_logger throws if the name is already
  // taken. An existing logger comes back with its level untouched.
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<spdlog::logger>(name, shared_root_sink());
  logger->set_level(current_root_level.load());
  spdlog::register_logger(logger);
  return logger;
}

void add_root_sink(std::shared_ptr<spdlog::sinks::sink> sink) { root_sink().add(std::move(sink)); }

void remove_root_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) {
  root_sink().remove(sink);
}

void remove_all_root_sinks() { root_sink().clear(); }

spdlog::level::level_enum root_level() { return current_root_level.load(); }

void set_root_level(spdlog::level::level_enum level) {
  std::scoped_lock lock(registry_mutex);
  current_root_level.store(level);
  // Overwrites the level of every registered logger, including one set individually before.
  spdlog::apply_all([level](const Logger& logger) { logger->set_level(level); });
}

std::optional<spdlog::level::level_enum> parse_level_name(std::string_view name) {
  using spdlog::level::level_enum;
  static constexpr std::pair<std::string_view, level_enum> NAMES[] = {
      {"CRITICAL", level_enum::critical}, {"FATAL", level_enum::critical},
      {"ERROR", level_enum::err},         {"WARNING", level_enum::warn},
      {"WARN", level_enum::warn},         {"INFO", level_enum::info},
      {"DEBUG", level_enum::debug},       {"NOTSET", level_enum::trace},
  };
  for (const auto& [text, level] : NAMES) {
    // The match is exact and case-sensitive: "INFO" is found, "info" gives nullopt, so callers
    // convert to upper case first.
    if (text == name) return level;
  }
  return std::nullopt;
}

void setup_logging(const std::string& name, bool testing, bool verbose, bool log_stderr,
                   bool log_file, std::chrono::system_clock::time_point now) {
  set_root_level(verbose ? spdlog::level::debug : spdlog::level::info);
  remove_all_root_sinks();
  stderr_attached.store(false);

  // LOG_LEVEL overrides `verbose`: "debug" becomes "DEBUG" and is applied, while an unknown name
  // keeps the level set above.
  if (const char* env = std::getenv("LOG_LEVEL"); env != nullptr && *env != '\0') {
    std::string upper(env);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (const auto level = parse_level_name(upper)) {
      set_root_level(*level);
    } else {
      // No handler is attached at this point, so the warning goes to standard error through the
      // root's fallback and not to the log file.
      HL_WARNING(root_logger(), "No logging level called {} (as specified in env var)", env);
    }
  }

  std::shared_ptr<spdlog::sinks::sink> file_sink;
  if (log_file) {
    // Done before either handler is attached: if the directory cannot be created, the
    // DirectoryError leaves the root without handlers.
    const std::string path =
        (std::filesystem::path(get_log_dir(name)) / log_file_name(name, testing, now)).string();
    file_sink = std::make_shared<RotatingFileSink>(path);
    std::scoped_lock lock(setup_mutex);
    log_file_path = path;
  }
  if (log_stderr) {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_formatter(std::make_unique<HumanFormatter>());
    add_root_sink(std::move(sink));
    // Tells report_unhandled that standard error already gets the records, so it does not print
    // them twice.
    stderr_attached.store(true);
  }
  if (file_sink) add_root_sink(std::move(file_sink));
  // Process-wide; it also covers exceptions that escape other threads, which run_main cannot
  // catch.
  std::set_terminate(on_terminate);
}

std::optional<std::string> get_log_file_path() {
  // Static, so the once-only state is shared by all calls.
  static DeprecationWarning warning("get_log_file_path");
  warning.warn();
  std::scoped_lock lock(setup_mutex);
  return log_file_path;
}

int run_main(const std::function<int()>& body) {
  try {
    return body();
  } catch (...) {
    report_unhandled(std::current_exception());
    // The exception ends here, with the stack unwound and exit code 1, whereas on_terminate
    // aborts.
    return 1;
  }
}

void log_exception(const Logger& logger, spdlog::level::level_enum level, spdlog::source_loc where,
                   std::string_view message, const std::exception_ptr& error) {
  // Declared before `scoped`, so the text outlives it. The log call must run within that scope for
  // handlers to find the trace.
  const std::string trace = describe_exception(error);
  internal::ScopedRecordTrace scoped(trace);
  // Passed as an argument, so braces in the message are not read as placeholders.
  logger->log(where, level, "{}", message);
}

void DeprecationWarning::warn() {
  // Writes straight to standard error, whatever the log level or handlers; concurrent first calls
  // still print one line.
  std::call_once(once_, [this] {
    const std::string text = "DeprecationWarning: Call to deprecated function " + name_ +
                             ", this warning will only show once per function.\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  });
}

void internal::log_restart(const std::string& name, const std::string& message) {
  HL_ERROR(root_logger(), "{} crashed due to exception, restarting.", name);
  HL_ERROR(root_logger(), "{}", message);
}

}  // namespace hl::core
