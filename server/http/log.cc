/*
 * Turns an answered request into one access line. The level is chosen from the status first, so a
 * line that the logger would drop is never formatted.
 */
#include "server/http/log.h"

#include <fmt/format.h>

#include "core/log.h"
#include "server/http/status.h"

namespace hl::server {
namespace {

std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast keeps bytes from 0x80 up out of this test where char is signed, so UTF-8 text
    // passes unchanged; a tab or a line break becomes "?".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

}  // namespace

spdlog::level::level_enum RequestLogHandler::level_for(int status) {
  return status == http_status::OK || status == http_status::NOT_MODIFIED ? spdlog::level::debug
                                                                          : spdlog::level::info;
}

std::string RequestLogHandler::access_line(const httplib::Request& req,
                                           const httplib::Response& res) {
  const std::string request_line =
      req.method.empty() ? "<malformed request>"
                         : printable(fmt::format("{} {} {}", req.method, req.target, req.version));
  return fmt::format("{} ({}): {}", res.status, req.remote_addr, request_line);
}

void RequestLogHandler::log(const httplib::Request& req, const httplib::Response& res) {
  // Looked up once, on the first call; C++ makes this initialisation thread-safe.
  static const auto web = core::get_logger("web");
  const auto level = level_for(res.status);
  if (!web->should_log(level)) return;
  HL_LOG_AT(web, level, "{}", access_line(req, res));
}

}  // namespace hl::server
