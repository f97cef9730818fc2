// The HTTP access log: one line per answered request through the logger `web`. Successful (200)
// and not-modified (304) answers are logged at DEBUG, every other answer at INFO, so the default
// level shows only what went wrong.
//
//   server.set_logger([](const auto& req, const auto& res) { RequestLogHandler::log(req, res); });
//   // 404 (127.0.0.1): GET /api/0/buckets/nope HTTP/1.1
#pragma once

#include <string>

#include <httplib.h>
#include <spdlog/common.h>

namespace hl::server {

class RequestLogHandler {
 public:
  // The level of the access line for an answer with `status`.
  [[nodiscard]] static spdlog::level::level_enum level_for(int status);

  // "{status} ({client address}): {method} {target} {protocol}". Control characters of the
  // request line are written as "?" so that one request is always one log line. A request that
  // the HTTP server could not parse (no method) shows "<malformed request>".
  [[nodiscard]] static std::string access_line(const httplib::Request& req,
                                               const httplib::Response& res);

  // Logs the access line through the logger `web`. Thread-safe.
  static void log(const httplib::Request& req, const httplib::Response& res);
};

}  // namespace hl::server
