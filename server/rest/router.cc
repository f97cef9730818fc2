/*
 * Finds the route for a request and gives its handler access to the path parameters, query and
 * body. Templates are compiled once into segments when a route is added; a request path is split,
 * decoded and compared with those segments in order of registration. RestRequest then reads the
 * body in one of two ways: whole, as JSON that is parsed on first use and kept, or in pieces
 * through a receiver. Requests that cannot be decoded end in an HttpError carrying the status to
 * answer, while mistakes in the route table throw standard exceptions. The table must be complete
 * before matching starts, because matches point into it.
 */
#include "server/rest/router.h"

#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

#include "core/json_parse.h"
#include "server/api/exceptions.h"
#include "server/http/status.h"

namespace hl::server {
namespace {

// Deeper documents are refused before decoding: the writers and comparers downstream recurse.
constexpr int MAX_BODY_NESTING = 256;

// Compares the media type alone, without parameters or case: "Application/JSON ; charset=utf-8" is
// reduced to "application/json". Types with a "+json" suffix, such as "application/problem+json",
// count as JSON too.
bool is_json_content_type(std::string_view type) {
  const size_t semicolon = type.find(';');
  std::string media(type.substr(0, semicolon));
  while (!media.empty() && media.back() == ' ') media.pop_back();
  for (char& c : media) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return media == "application/json" ||
         (media.size() > 5 && media.rfind("+json") == media.size() - 5);
}

// The deepest nesting of arrays and objects in JSON text (strings skipped).
int nesting_depth(std::string_view text) {
  // Only counts brackets and leaves their pairing to the parser. The text {"a":[1,"]"]} gives 2,
  // since the bracket inside the string is skipped; tracking escapes keeps \" from ending a string
  // early.
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

std::optional<std::int64_t> parse_non_negative(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  // "-0" parses to 0 and so passes the test for negative values; the sign itself is refused here.
  // Leading zeros are allowed: "007" gives 7.
  if (text.front() == '+' || text.front() == '-') return std::nullopt;
  return value;
}

// Text that is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    // Bounds for the first continuation byte, narrowed below for four lead bytes: E0 and F0 raise
    // the lower bound to exclude overlong forms, ED lowers the upper one to exclude surrogates,
    // and F4 lowers it to stop at U+10FFFF. Later bytes use the full range 80 to BF.
    unsigned char low = 0x80, high = 0xBF;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its bytes are read: E2 82 alone
    // has i = 0, extra = 2 and size 2.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return false;
    }
    i += extra + 1;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> decode_segment(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out.push_back(raw[i]);
      continue;
    }
    // A failed `hi` makes `lo` fail as well, so the single test below covers a short escape such
    // as "%4" and a digit that is not hexadecimal.
    const int hi = i + 2 < raw.size() ? hex_value(raw[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_value(raw[i + 2]) : -1;
    if (lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // Checked on the whole result, because one character may be spread over several escapes, as in
  // "%C3%A9".
  if (!is_utf8(out)) return std::nullopt;
  return out;
}

// The view points into `req` and must not outlive it.
std::string_view raw_path(const httplib::Request& req) {
  const std::string_view target = req.target.empty() ? req.path : req.target;
  return target.substr(0, target.find('?'));
}

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  // A path without a leading "/" gives no parts, whereas "/" alone gives one empty part. The parts
  // are views into `path`.
  if (path.empty() || path.front() != '/') return parts;
  size_t start = 1;
  for (;;) {
    const size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
}

const std::string& RestRequest::param(std::string_view name) const {
  for (const auto& [key, value] : params_) {
    if (key == name) return value;
  }
  throw std::out_of_range(fmt::format("no path parameter '{}'", name));
}

std::int64_t RestRequest::int_param(std::string_view name) const {
  // Use it only for <int:name> parameters: for a <name> parameter the text may not be a number,
  // and the optional would then be empty when dereferenced.
  return *parse_non_negative(param(name));  // the router matched only such values
}

std::optional<std::string> RestRequest::query(const std::string& name) const {
  // Keeps an absent parameter apart from one sent with an empty value, which is returned as an
  // empty string.
  if (!http_.has_param(name.c_str())) return std::nullopt;
  return http_.get_param_value(name.c_str());
}

void RestRequest::require_json_content_type() const {
  const std::string type = http_.get_header_value("Content-Type");
  // A request without a Content-Type is accepted as JSON.
  if (!type.empty() && !is_json_content_type(type)) {
    throw HttpError(http_status::UNSUPPORTED_MEDIA_TYPE, "UnsupportedMediaType",
                    fmt::format("The request body must be JSON (Content-Type: application/json), "
                                "not {}",
                                type));
  }
}

bool RestRequest::read_body(const Receiver& receive) const {
  // A body already in memory is handed over as one piece, so a handler can use the same receiver
  // for both cases.
  if (body_reader_ == nullptr) return receive(http_.body);
  return (*body_reader_)(
      [&](const char* data, size_t n) { return receive(std::string_view(data, n)); });
}

bool RestRequest::read_multipart(const std::function<bool(const httplib::MultipartFormData&)>& part,
                                 const Receiver& receive) const {
  if (body_reader_ == nullptr) {
    for (const auto& [name, file] : http_.files) {
      httplib::MultipartFormData head = file;
      // `part` is promised a head without content; the content follows through `receive`, as it
      // does when streaming.
      head.content.clear();
      if (!part(head) || !receive(file.content)) return false;
    }
    return true;
  }
  return (*body_reader_)(
      [&](const httplib::MultipartFormData& head) { return part(head); },
      [&](const char* data, size_t n) { return receive(std::string_view(data, n)); });
}

const core::Json& RestRequest::json() const {
  // Only a successful parse is kept; after a failure the next call runs the checks again. The
  // cache is filled without a lock, so one request object must not be shared between threads.
  if (body_) return *body_;
  require_json_content_type();
  if (http_.body.find_first_not_of(" \t\r\n") == std::string::npos) {
    throw HttpError(http_status::BAD_REQUEST, "InvalidJSON",
                    "The request body is empty; a JSON document was expected");
  }
  // Measured on the raw text, so that a deep document is refused before the parser builds it.
  // Exactly 256 levels still pass.
  if (nesting_depth(http_.body) > MAX_BODY_NESTING) {
    throw HttpError(
        http_status::BAD_REQUEST, "InvalidJSON",
        fmt::format("The request body is nested more than {} levels deep", MAX_BODY_NESTING));
  }
  // The parser stops at a NUL as if the text ended there; a body is the whole body.
  if (const size_t nul = http_.body.find('\0'); nul != std::string::npos) {
    throw HttpError(
        http_status::BAD_REQUEST, "InvalidJSON",
        fmt::format("The request body is not valid JSON: a NUL byte at offset {}", nul));
  }
  try {
    body_ = core::parse_json(http_.body);
  } catch (const core::Json::exception& e) {  // syntax errors, and numbers out of range
    std::string_view reason = e.what();
    // Drops the library's "[json.exception...] " prefix from the message. `reason` points into the
    // exception's text, so it is used within this block.
    if (const size_t bracket = reason.find("] "); bracket != std::string_view::npos) {
      reason.remove_prefix(bracket + 2);
    }
    throw HttpError(http_status::BAD_REQUEST, "InvalidJSON",
                    fmt::format("The request body is not valid JSON: {}", reason));
  }
  return *body_;
}

std::vector<Router::Segment> Router::compile(const std::string& path) {
  if (path.empty() || path.front() != '/') {
    throw std::invalid_argument("route path must start with '/': " + path);
  }
  std::vector<Segment> segments;
  for (const auto part : split_path(path)) {
    if (part.size() >= 2 && part.front() == '<' && part.back() == '>') {
      const std::string_view inner = part.substr(1, part.size() - 2);
      // "<int:event_id>" becomes an INTEGER segment named "event_id". Both "<>" and "<int:>" leave
      // an empty name and are refused below.
      if (inner.rfind("int:", 0) == 0) {
        segments.push_back({Segment::INTEGER, std::string(inner.substr(4))});
      } else {
        segments.push_back({Segment::TEXT, std::string(inner)});
      }
      if (segments.back().text.empty()) throw std::invalid_argument("unnamed parameter: " + path);
    } else {
      segments.push_back({Segment::LITERAL, std::string(part)});
    }
  }
  return segments;
}

bool Router::match_segments(const std::vector<Segment>& segments,
                            const std::vector<std::string_view>& parts,
                            std::vector<std::pair<std::string, std::string>>* params) {
  if (segments.size() != parts.size()) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Segment& s = segments[i];
    switch (s.kind) {
      case Segment::LITERAL:
        if (parts[i] != s.text) return false;
        break;
      case Segment::TEXT:
        if (parts[i].empty()) return false;
        break;
      case Segment::INTEGER:
        if (!parse_non_negative(parts[i])) return false;
        break;
    }
  }
  // Parameters are written only after every segment has matched, so a failed match leaves `params`
  // untouched. They are copied into strings because the parts are views into the caller's data.
  if (params) {
    for (size_t i = 0; i < parts.size(); ++i) {
      if (segments[i].kind != Segment::LITERAL) params->emplace_back(segments[i].text, parts[i]);
    }
  }
  return true;
}

void Router::add(Route route) {
  auto segments = compile(route.path);
  for (const auto& e : entries_) {
    // Compares the template text, so "/a/<x>" and "/a/<y>" are not duplicates; for a path that
    // fits both, the one added first answers.
    if (e.route.method == route.method && e.route.path == route.path) {
      throw std::invalid_argument("route registered twice: " + route.method + " " + route.path);
    }
  }
  entries_.push_back({std::move(route), std::move(segments)});
}

Router::Match Router::match(std::string_view method, std::string_view raw) const {
  const std::string_view wanted = method == "HEAD" ? "GET" : method;
  std::vector<std::string> decoded;
  for (const auto part : split_path(raw)) {
    auto text = decode_segment(part);
    if (!text) {
      throw HttpError(http_status::BAD_REQUEST, "InvalidPath",
                      "A path segment is not valid percent-encoded UTF-8 text");
    }
    decoded.push_back(std::move(*text));
  }
  // The views are taken only once `decoded` has stopped growing, since a reallocation could move
  // the strings they point to.
  const std::vector<std::string_view> parts(decoded.begin(), decoded.end());
  Match result;
  for (const auto& e : entries_) {
    if (!match_segments(e.segments, parts, nullptr)) continue;
    if (e.route.method == wanted) {
      result.route = &e.route;
      // Methods collected from earlier entries with the same path no longer matter once a route
      // fits; the list is meant for the case without a route.
      result.allowed_methods.clear();
      (void)match_segments(e.segments, parts, &result.params);
      return result;
    }
    result.allowed_methods.push_back(e.route.method);
  }
  return result;
}

std::vector<const Route*> Router::routes() const {
  std::vector<const Route*> all;
  // The pointers refer to elements of `entries_` and stay valid only until the next add().
  for (const auto& e : entries_) all.push_back(&e.route);
  return all;
}

std::vector<std::string> Router::streamed_paths() const {
  std::vector<std::string> paths;
  for (const auto& e : entries_) {
    if (e.route.streams_body) paths.push_back(e.route.path);
  }
  return paths;
}

}  // namespace hl::server
