/*
 * Turns log records into text lines and reads such text back into entries. HumanFormatter and
 * format_log_record both go through append_record, whose layout header_length and split_ending
 * take apart again, so a change on one side needs the same change on the other. An error's trace
 * travels beside the record in a thread-local pointer: ScopedRecordTrace sets it and
 * HumanFormatter::format reads it on the same thread. parse_log_text groups lines into records and
 * hands each group to parse_record.
 */
#include "core/log_format.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <typeinfo>

namespace hl::core {
namespace {

// Null when no trace is set. It points at the caller's string and holds no copy, so that string
// must outlive the ScopedRecordTrace that set it.
thread_local const std::string* record_trace = nullptr;

// Writes the local time of `seconds` as "%Y-%m-%d %H:%M:%S" into `out` (at least 20 bytes).
void format_local_time(std::int64_t seconds, char* out, std::size_t size) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(out, size, "%Y-%m-%d %H:%M:%S", &tm);
}

std::int64_t whole_seconds(std::chrono::system_clock::time_point time) {
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

void append_record(spdlog::memory_buf_t& dest, std::string_view time,
                   spdlog::level::level_enum level, std::string_view logger, int line,
                   std::string_view message, std::string_view trace) {
  fmt::format_to(std::back_inserter(dest), "{} [{:<5}]: {}  ({}:{})\n", time, level_name(level),
                 message, logger, line);
  if (!trace.empty()) {
    dest.append(trace.data(), trace.data() + trace.size());
    if (trace.back() != '\n') dest.push_back('\n');
  }
}

std::string demangled_type_name(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string result = status == 0 && name != nullptr ? name : type.name();
  std::free(name);
  // std::throw_with_nested wraps the error in a library type; name the error itself.
  constexpr std::string_view wrapper = "std::_Nested_exception<";
  if (result.starts_with(wrapper) && result.ends_with('>')) {
    // For "std::_Nested_exception<hl::core::LogError>", 42 characters with a 23-character wrapper,
    // this keeps the 18 from position 23 and drops the closing '>'.
    result = result.substr(wrapper.size(), result.size() - wrapper.size() - 1);
  }
  return result;
}

// Appends the outermost error first, then recurses until an error has nothing nested in it.
// `error` must not be null, since rethrowing a null pointer is undefined; describe_exception
// checks this.
void describe_into(const std::exception_ptr& error, std::string& out) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    out += demangled_type_name(typeid(e)) + ": " + e.what();
    try {
      std::rethrow_if_nested(e);
    } catch (...) {
      out += "\ncaused by ";
      describe_into(std::current_exception(), out);
    }
  } catch (...) {
    out += "unknown exception";
  }
}

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// "YYYY-MM-DD HH:MM:SS [LEVEL]: ": returns the header length, or 0 when `line` has none.
std::size_t header_length(std::string_view line) {
  // 24 is the 21 characters of `shape` plus "]: ", so the loop can index the line without further
  // checks.
  if (line.size() < 24) return 0;
  static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd [";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = line[i];
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i]) return 0;
  }
  const std::size_t close = line.find("]: ", shape.size());
  if (close == std::string_view::npos || close == shape.size()) return 0;
  return close + 3;
}

// When `line` ends in "  (<logger>:<digits>)", fills `entry` and returns the message part.
std::optional<std::string_view> split_ending(std::string_view line, LogEntry& entry) {
  if (line.empty() || line.back() != ')') return std::nullopt;
  const std::size_t colon = line.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view digits = line.substr(colon + 1, line.size() - colon - 2);
  // At most 9 digits, so the number fits an int.
  if (!is_digits(digits) || digits.size() > 9) return std::nullopt;
  // Searching back from the colon finds the last "  (", so an earlier one stays in the message.
  // "Up  (a:4)" has its colon at 6 and the opening at 2, which gives message "Up" and logger "a".
  const std::size_t open = line.rfind("  (", colon);
  if (open == std::string_view::npos) return std::nullopt;
  entry.logger = std::string(line.substr(open + 3, colon - open - 3));
  entry.line = std::atoi(std::string(digits).c_str());
  return line.substr(0, open);
}

LogEntry parse_record(const std::vector<std::string_view>& lines) {
  LogEntry entry;
  std::string_view head = lines[0];
  if (const std::size_t n = header_length(head); n != 0) {
    entry.time = std::string(head.substr(0, 19));
    // The level starts at position 21, and n also counts the closing "]: ", so its length is n -
    // 24: for "[INFO ]: " n is 29 and the level is 5 characters, padding included.
    std::string_view level = head.substr(21, n - 24);
    while (!level.empty() && level.back() == ' ') level.remove_suffix(1);
    entry.level = std::string(level);
    head.remove_prefix(n);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view text = i == 0 ? head : lines[i];
    if (i > 0) entry.message += '\n';
    if (auto message = split_ending(text, entry)) {
      entry.message += *message;
      for (std::size_t j = i + 1; j < lines.size(); ++j) {
        if (j > i + 1) entry.trace += '\n';
        entry.trace += lines[j];
      }
      return entry;
    }
    entry.message += text;
  }
  entry.logger.clear();
  entry.line = 0;
  return entry;
}

}  // namespace

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return "NOTSET";
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::warn:
      return "WARNING";
    case spdlog::level::err:
      return "ERROR";
    case spdlog::level::critical:
      return "CRITICAL";
    default:
      return "OFF";
  }
}

std::string format_log_record(std::chrono::system_clock::time_point time,
                              spdlog::level::level_enum level, std::string_view logger, int line,
                              std::string_view message, std::string_view trace) {
  char local[32];
  format_local_time(whole_seconds(time), local, sizeof local);
  spdlog::memory_buf_t buffer;
  append_record(buffer, local, level, logger, line, message, trace);
  return fmt::to_string(buffer);
}

void HumanFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  const std::int64_t second = whole_seconds(msg.time);
  // Records in the same second reuse the text, which saves a time zone conversion. The initial
  // INT64_MIN matches no real time, so the first record fills the cache.
  if (second != cached_second_) {
    format_local_time(second, cached_time_, sizeof cached_time_);
    cached_second_ = second;
  }
  append_record(dest, cached_time_, msg.level, {msg.logger_name.data(), msg.logger_name.size()},
                msg.source.line, {msg.payload.data(), msg.payload.size()}, current_record_trace());
}

std::unique_ptr<spdlog::formatter> HumanFormatter::clone() const {
  return std::make_unique<HumanFormatter>();
}

std::string describe_exception(const std::exception_ptr& error) {
  std::string out;
  if (error) describe_into(error, out);
  return out;
}

std::string_view current_record_trace() {
  return record_trace == nullptr ? std::string_view{} : std::string_view{*record_trace};
}

// The old pointer is kept and put back on destruction, so these objects may nest but must end in
// reverse order, as scoped variables do.
internal::ScopedRecordTrace::ScopedRecordTrace(const std::string& trace) : previous_(record_trace) {
  record_trace = &trace;
}

internal::ScopedRecordTrace::~ScopedRecordTrace() { record_trace = previous_; }

Json LogEntry::to_json() const {
  Json out = {
      {"time", time}, {"level", level}, {"logger", logger}, {"line", line}, {"message", message}};
  if (!trace.empty()) out["trace"] = trace;
  return out;
}

std::vector<LogEntry> parse_log_text(std::string_view text) {
  std::vector<LogEntry> entries;
  // These views point into `text`; parse_record copies what it keeps into strings.
  std::vector<std::string_view> record;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The empty check keeps the first header from producing an empty entry. Lines before that
    // header gather in one record.
    if (header_length(line) != 0 && !record.empty()) {
      entries.push_back(parse_record(record));
      record.clear();
    }
    record.push_back(line);
  }
  if (!record.empty()) entries.push_back(parse_record(record));
  return entries;
}

}  // namespace hl::core
