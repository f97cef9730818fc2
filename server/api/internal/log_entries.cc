#include "server/api/internal/log_entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/log_format.h"

namespace hl::server::internal {
namespace {

using core::Json;

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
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
  if (s.size() < len || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    if (!is_cont(b(i))) return 0;
  }
  return len;
}

}  // namespace

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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

Json log_entries(std::string_view text) {
  const std::vector<core::LogEntry> records = core::parse_log_text(text);
  Json out = Json::array();
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const bool headless = it->time.empty();
    const bool has_ending = !it->logger.empty();
    std::string message = it->message;
    if (!it->trace.empty()) message += "\n" + it->trace;
    Json entry = Json::object();
    entry["time"] = headless ? Json(nullptr) : Json(it->time);
    entry["level"] = headless ? Json(nullptr) : Json(repair_utf8(it->level));
    entry["logger"] = has_ending ? Json(repair_utf8(it->logger)) : Json(nullptr);
    entry["line"] = has_ending ? Json(it->line) : Json(nullptr);
    entry["message"] = repair_utf8(message);
    out.push_back(std::move(entry));
  }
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
  return log_entries(content);
}

}  // namespace hl::server::internal
