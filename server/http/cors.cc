/*
 * Decides which web origins may call the server and writes the headers that tell a browser so. The
 * configured origins become a pattern list, which a CorsPolicy holds unchanged; for each request,
 * apply() runs the Origin through that list and leaves the response untouched when no pattern
 * matches.
 */
#include "server/http/cors.h"

#include <cctype>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.h"

namespace hl::server {
namespace {

bool equal_ci(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Wildcard match where "*" matches any run of characters (greedy with backtracking to the last
// star, linear in practice).
bool glob_match(std::string_view pattern, std::string_view text) {
  // star is the last "*" seen and mark the text position where its run ends; a mismatch lengthens
  // that run by one and retries. "a*c" on "abcc" moves mark from 1 to 2 to 3, where the last "c"
  // matches.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && equal_ci(pattern[p], text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::vector<std::string> cors_origin_list(std::vector<std::string> extra, bool testing) {
  static const auto log = core::get_logger("server");
  if (!extra.empty()) {
    HL_WARNING(log,
               "Running with additional allowed CORS origins specified through config or CLI "
               "argument (could be a security risk): {}",
               fmt::format("[{}]", fmt::join(extra, ", ")));
  }
  if (testing) extra.emplace_back("http://127.0.0.1:27180/*");
  extra.emplace_back("moz-extension://*");
  return extra;
}

bool origin_matches(std::string_view pattern, std::string_view origin) {
  if (glob_match(pattern, origin)) return true;
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == "/*") {
    return glob_match(pattern.substr(0, pattern.size() - 2), origin);
  }
  return false;
}

bool CorsPolicy::allows(std::string_view origin) const {
  // A request without an Origin header arrives here as empty text, which a bare "*" pattern would
  // otherwise match.
  if (origin.empty()) return false;
  for (const auto& pattern : origins_) {
    if (origin_matches(pattern, origin)) return true;
  }
  return false;
}

bool CorsPolicy::is_preflight(const httplib::Request& req) {
  return req.method == "OPTIONS" && req.has_header("Access-Control-Request-Method");
}

void CorsPolicy::apply(const httplib::Request& req, httplib::Response& res) const {
  const std::string origin = req.get_header_value("Origin");
  if (!allows(origin)) return;
  // Echoes the one origin, not the pattern, as browsers compare this header literally; Vary keeps
  // caches from reusing the answer for another origin.
  res.set_header("Access-Control-Allow-Origin", origin);
  res.set_header("Vary", "Origin");
  if (is_preflight(req)) {
    res.set_header("Access-Control-Allow-Methods", "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT");
    const std::string headers = req.get_header_value("Access-Control-Request-Headers");
    if (!headers.empty()) res.set_header("Access-Control-Allow-Headers", headers);
    res.set_header("Access-Control-Max-Age", "600");
  }
}

}  // namespace hl::server
