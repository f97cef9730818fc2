/*
 * Turns the text of a log file into a JSON array with one object per parsed record. The file
 * reader loads all bytes into memory and passes them on; core::parse_log_text does the splitting,
 * and the rest is reversing the order, setting nulls and repairing text.
 */
#include "server/api/internal/log_entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "core/log_format.h"
#include "core/utf8.h"

namespace hl::server::internal {
namespace {

using core::Json;
using core::repair_utf8;

}  // namespace

Json log_entries(std::string_view text) {
  const std::vector<core::LogEntry> records = core::parse_log_text(text);
  Json out = Json::array();
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    // One empty field decides for two members: an empty time also nulls the level, an empty logger
    // also nulls the line.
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
      // A signal interrupted the read, which is no failure, so it is tried again.
      if (errno == EINTR) continue;
      // Saved at once, because close() below may overwrite errno.
      err = errno;
      break;
    }
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Thrown only after close(), so this path leaks no descriptor; what was read so far is dropped.
  if (err != 0) {
    throw std::system_error(err, std::generic_category(),
                            "Could not read the log file " + file.string());
  }
  return log_entries(content);
}

}  // namespace hl::server::internal
