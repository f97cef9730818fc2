/*
 * Turns the raw bytes of a log into JSON entries. read_log_file collects the whole file,
 * parse_log_text cuts it into lines and groups them into records, and make_entry builds one object
 * from each group. The lines are views into the text given to parse_log_text, so it must stay
 * alive until the entries, which own their strings, are built. Records are recognized on the raw
 * bytes, and UTF-8 is repaired only as text enters an entry.
 */
#include "server/internal/log_entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <system_error>
#include <vector>

namespace hl::server::internal {
namespace {

using core::Json;

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to the 0 below, as does a
  // stray continuation byte.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // The size is tested first so that b(1) is read only when it exists. A sequence cut off by the
  // end of the text gives 0: "\xE2\x82" has 2 bytes of the 3 needed.
  if (s.size() < len || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if (!is_cont(b(i))) return 0;
  }
  return len;
}

struct Suffix {
  std::string_view logger;
  std::int64_t line;
  std::size_t start;  // where "  (" begins in the line
};

// The "  (logger:line)" ending of a line, when it has one.
std::optional<Suffix> find_suffix(std::string_view line) {
  if (line.empty() || line.back() != ')') return std::nullopt;
  const std::size_t open = line.rfind("  (");
  if (open == std::string_view::npos) return std::nullopt;
  // Skips the three characters of "  (" and drops the final ")". For "Starting up...
  // (server:41)", open is 14 and the size 27, which leaves 27 - 14 - 4 = 9 characters,
  // "server:41".
  const std::string_view inner = line.substr(open + 3, line.size() - open - 4);
  // The last colon separates the number, so a logger name may hold colons itself: "a:b:7" gives
  // "a:b" and 7.
  const std::size_t colon = inner.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == inner.size()) {
    return std::nullopt;
  }
  const std::string_view digits = inner.substr(colon + 1);
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The number must use up all of the digits: "12x" or a value too large for 64 bits means there
  // is no suffix, and the text stays in the message.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return Suffix{inner.substr(0, colon), number, open};
}

// One entry from the lines of a record (the first of which starts it, unless `headless`).
Json make_entry(const std::vector<std::string_view>& lines, bool headless) {
  Json entry = Json::object();
  std::vector<std::string_view> body = lines;
  entry["time"] = nullptr;
  entry["level"] = nullptr;
  if (!headless) {
    const std::string_view first = lines.front();
    // The timestamp and " [" take 21 characters, so the level starts at 21. starts_log_record has
    // already matched this line, so "]: " is found.
    const std::size_t close = first.find("]: ", 21);
    entry["time"] = std::string(first.substr(0, 19));
    std::string_view level = first.substr(21, close - 21);
    while (!level.empty() && level.back() == ' ') level.remove_suffix(1);
    entry["level"] = std::string(level);
    body.front() = first.substr(close + 3);
  }
  entry["logger"] = nullptr;
  entry["line"] = nullptr;
  for (auto& text : body) {
    // `text` refers into `body`, so cutting it here also removes the suffix from the message.
    // Later lines that end the same way keep their ending.
    if (auto suffix = find_suffix(text); suffix && !headless) {
      entry["logger"] = repair_utf8(suffix->logger);
      entry["line"] = suffix->line;
      text = text.substr(0, suffix->start);
      break;
    }
  }
  std::string message;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i > 0) message += '\n';
    message += body[i];
  }
  entry["message"] = repair_utf8(message);
  return entry;
}

}  // namespace

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each pass removes at least one byte, so the loop ends. After a bad byte the scan resumes at
  // the very next one, which keeps valid text behind it.
  while (!text.empty()) {
    const std::size_t len = utf8_sequence_length(text);
    if (len == 0) {
      out += REPLACEMENT;
      text.remove_prefix(1);
    } else {
      out += text.substr(0, len);
      text.remove_prefix(len);
    }
  }
  return out;
}

bool starts_log_record(std::string_view line) {
  static constexpr std::string_view SHAPE = "dddd-dd-dd dd:dd:dd [";
  // The 4 stands for one level letter and "]: ". The test also keeps line[i] in range in the loop
  // below.
  if (line.size() < SHAPE.size() + 4) return false;
  for (std::size_t i = 0; i < SHAPE.size(); ++i) {
    if (SHAPE[i] == 'd' ? !is_digit(line[i]) : line[i] != SHAPE[i]) return false;
  }
  std::size_t i = SHAPE.size();
  const std::size_t name_start = i;
  while (i < line.size() && line[i] >= 'A' && line[i] <= 'Z') ++i;
  if (i == name_start) return false;
  while (i < line.size() && line[i] == ' ') ++i;
  return line.substr(i, 3) == "]: ";
}

Json parse_log_text(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Text that ends in a line feed gives no extra empty line, but blank lines inside it are kept:
    // "a\n\nb\n" gives "a", "" and "b".
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }

  std::vector<Json> entries;
  std::vector<std::string_view> record;
  bool headless = false;
  for (const auto line : lines) {
    if (starts_log_record(line)) {
      if (!record.empty()) entries.push_back(make_entry(record, headless));
      record.clear();
      headless = false;
    } else if (record.empty()) {
      // Reached only by the first line of the text, since `record` is never empty after that.
      headless = true;
    }
    record.push_back(line);
  }
  if (!record.empty()) entries.push_back(make_entry(record, headless));

  Json out = Json::array();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) out.push_back(std::move(*it));
  return out;
}

Json read_log_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(),
                            "Could not read the log file " + file.string());
  }
  std::string content;
  char buf[65536];
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved at once, because close() may change errno before the exception is built. A directory
      // can be opened for reading and fails only here.
      err = errno;
      break;
    }
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (err != 0) {
    throw std::system_error(err, std::generic_category(),
                            "Could not read the log file " + file.string());
  }
  return parse_log_text(content);
}

}  // namespace hl::server::internal
