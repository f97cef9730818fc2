// Cross-origin access to the REST interface: which web pages (origins) other than our own may
// call /api/*. Entries are exact origins or patterns in which "*" stands for any run of
// characters; a pattern ending in "/*" also matches the origin without that tail, since origins
// carry no path ("moz-extension://*" matches "moz-extension://6f1c...").
//
//   CorsPolicy cors(cors_origin_list({"https://example.org"}, /*testing=*/false));
//   cors.apply(req, res);   // adds Access-Control-* headers when the request's Origin may call
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

namespace hl::server {

// The allowed origins for the extra origins of the settings: logs the WARNING about extra
// origins when `extra` is not empty, then appends "http://127.0.0.1:27180/*" in testing mode and
// always "moz-extension://*".
[[nodiscard]] std::vector<std::string> cors_origin_list(std::vector<std::string> extra,
                                                        bool testing);

// True when `origin` matches `pattern` (ASCII case-insensitive; "*" matches any run).
[[nodiscard]] bool origin_matches(std::string_view pattern, std::string_view origin);

class CorsPolicy {
 public:
  explicit CorsPolicy(std::vector<std::string> origins) : origins_(std::move(origins)) {}

  [[nodiscard]] const std::vector<std::string>& origins() const { return origins_; }
  [[nodiscard]] bool allows(std::string_view origin) const;

  // For a request with an allowed Origin header: sets Access-Control-Allow-Origin to that origin
  // and Vary: Origin; for a preflight (OPTIONS with Access-Control-Request-Method) also the
  // allowed methods, the requested headers and a max age. Requests from other origins get no
  // CORS header. Thread-safe (reads only).
  void apply(const httplib::Request& req, httplib::Response& res) const;

  // True when the request is a CORS preflight (OPTIONS with Access-Control-Request-Method).
  [[nodiscard]] static bool is_preflight(const httplib::Request& req);

 private:
  const std::vector<std::string> origins_;
};

}  // namespace hl::server
