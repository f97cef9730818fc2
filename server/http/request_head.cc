/*
 * Works on the raw bytes of a request head before they are parsed. Stray empty lines are skipped,
 * the head is cut at its first blank line, and check_head then walks that slice: line endings, the
 * request line, the fields. The first problem found ends the check with a status and a message.
 * The order matters: the field checks rely on the cut that head_length makes, and decline_brotli
 * expects a head that check_head accepted. No state is kept between calls.
 */
#include "server/http/request_head.h"
#include "server/http/status.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace hl::server {
namespace {

bool is_token_char(unsigned char c) {
  static constexpr std::string_view SPECIALS = "!#$%&'*+-.^_`|~";
  return std::isalnum(c) != 0 || SPECIALS.find(static_cast<char>(c)) != std::string_view::npos;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal with three iterators would read past the end of a
  // shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

HeadCheck refuse(int status, std::string message) { return {status, std::move(message), false}; }

// "METHOD SP target SP HTTP/x.y", each part non-empty and without blanks.
bool is_request_line(std::string_view line) {
  // The first and the last space are taken, so a further space falls into the target and is
  // refused there: "GET /a b HTTP/1.1" gives the target "/a b". When both are the same space, a
  // part is missing.
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  if (first == std::string_view::npos || first == last || first == 0) return false;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, last - first - 1);
  const std::string_view version = line.substr(last + 1);
  if (!std::all_of(method.begin(), method.end(),
                   [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
    return false;
  }
  if (target.empty() || target.find_first_of(" \t") != std::string_view::npos) return false;
  return version.size() == 8 && version.substr(0, 5) == "HTTP/" && std::isdigit(version[5]) &&
         version[6] == '.' && std::isdigit(version[7]);
}

}  // namespace

size_t skip_empty_lines(std::string_view buffer) {
  size_t at = 0;
  for (;;) {
    // A CR at the very end of the buffer is not skipped, as its LF may still arrive. CRLF, LF,
    // "GET" gives 3.
    if (buffer.substr(at, 2) == "\r\n") {
      at += 2;
    } else if (buffer.substr(at, 1) == "\n") {
      at += 1;
    } else {
      return at;
    }
  }
}

std::optional<size_t> head_length(std::string_view buffer) {
  const size_t end = buffer.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  return end + 4;
}

HeadCheck check_head(std::string_view head) {
  if (head.size() < 4 || head.substr(head.size() - 4) != "\r\n\r\n") {
    return refuse(http_status::BAD_REQUEST, "The request head does not end with an empty line");
  }
  // Every line ends with CRLF; a lone CR or LF, or a NUL, is refused rather than guessed at.
  for (size_t i = 0; i < head.size(); ++i) {
    const char c = head[i];
    if (c == '\0') return refuse(http_status::BAD_REQUEST, "The request head holds a NUL byte");
    if (c == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) {
      return refuse(http_status::BAD_REQUEST, "The request head holds a CR without LF");
    }
    if (c == '\n' && (i == 0 || head[i - 1] != '\r')) {
      return refuse(http_status::BAD_REQUEST,
                    "The request head holds a line that does not end with CRLF");
    }
  }
  std::vector<std::string_view> lines;
  // The bound leaves out the closing blank line: in an 18-byte head whose request line ends at 14,
  // start becomes 16, and 16 + 2 is not below 18. A head of just two CRLFs yields one empty line,
  // which fails as a request line.
  for (size_t start = 0; start + 2 < head.size();) {
    const size_t end = head.find("\r\n", start);
    lines.push_back(head.substr(start, end - start));
    start = end + 2;
  }
  if (lines.empty() || !is_request_line(lines.front())) {
    return refuse(http_status::BAD_REQUEST, "The request line is malformed");
  }
  int hosts = 0, encodings = 0;
  std::optional<std::string_view> length;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // front() needs a non-empty line; that holds because head_length cuts the head at its first
    // blank line.
    if (line.front() == ' ' || line.front() == '\t') {
      return refuse(http_status::BAD_REQUEST, "Folded header lines are not accepted");
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return refuse(http_status::BAD_REQUEST, "A header line has no field name");
    }
    const std::string_view name = line.substr(0, colon);
    // Blanks before the colon are still part of the name and are no token characters, so "Host :
    // a" is refused here.
    if (!std::all_of(name.begin(), name.end(),
                     [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
      return refuse(http_status::BAD_REQUEST, "A header field name is malformed");
    }
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (equals_ignoring_case(name, "Host")) {
      if (++hosts > 1)
        return refuse(http_status::BAD_REQUEST, "The request has more than one Host header");
    } else if (equals_ignoring_case(name, "Content-Length")) {
      if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
          })) {
        return refuse(http_status::BAD_REQUEST,
                      "The Content-Length header is not a decimal number");
      }
      // Repeats with the same value pass. The values are compared as text, so "5" and "05" count
      // as different, and a very long number cannot overflow.
      if (length && *length != value) {
        return refuse(http_status::BAD_REQUEST,
                      "The request has Content-Length headers with different values");
      }
      length = value;
    } else if (equals_ignoring_case(name, "Transfer-Encoding")) {
      if (++encodings > 1)
        return refuse(http_status::BAD_REQUEST, "The request has more than one Transfer-Encoding");
      // The whole value must be "chunked"; a list such as "gzip, chunked" gets the 501 too.
      if (!equals_ignoring_case(value, "chunked")) {
        return refuse(501, "Only the chunked transfer coding is supported");
      }
    }
  }
  // Tested after the loop because the two fields may come in either order.
  if (length && encodings > 0) {
    return refuse(http_status::BAD_REQUEST,
                  "The request has both Content-Length and Transfer-Encoding");
  }
  return {0, {}, !length && encodings == 0};
}

bool decline_brotli(std::span<char> head) {
  // The colon is part of the match, so a longer field name that merely begins the same is left
  // alone.
  static constexpr std::string_view FIELD = "Accept-Encoding:";
  bool changed = false;
  for (size_t start = 0; start < head.size();) {
    const std::string_view rest(head.data() + start, head.size() - start);
    // Without a further CRLF, find gives npos and the rest of the head counts as the line; start
    // then passes the end and the loop stops.
    const size_t end = std::min(rest.find("\r\n"), rest.size());
    if (end >= FIELD.size() && equals_ignoring_case(rest.substr(0, FIELD.size()), FIELD)) {
      // The library looks for the letters anywhere in the value, so every "br" goes.
      for (size_t i = FIELD.size(); i + 1 < end; ++i) {
        if (rest[i] == 'b' && rest[i + 1] == 'r') {
          head[start + i] = ' ';
          head[start + i + 1] = ' ';
          changed = true;
        }
      }
    }
    start += end + 2;
  }
  return changed;
}

}  // namespace hl::server
