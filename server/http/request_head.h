// A request's head (request line and header fields) as the connection layer sees it before
// cpp-httplib parses it: where it ends, and whether its framing is unambiguous. Heads that a
// proxy and this server could read differently (two Host fields, two Content-Length values,
// Content-Length beside Transfer-Encoding, folded or malformed field lines) are refused.
//
//   buffer.erase(0, skip_empty_lines(buffer));
//   if (auto length = head_length(buffer)) {
//     const HeadCheck check = check_head(std::string_view(buffer).substr(0, *length));
//     if (check.status != 0) answer(check.status, check.message);
//     else if (check.add_empty_length) buffer.insert(*length - 2, EMPTY_LENGTH_FIELD);
//   }
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace hl::server {

// Largest head accepted; a longer one is answered 431.
inline constexpr size_t MAX_HEAD_BYTES = 64 * 1024;

// The field that gives a head without body framing its empty body.
inline constexpr std::string_view EMPTY_LENGTH_FIELD = "Content-Length: 0\r\n";

// Bytes of empty lines (CRLF or a bare LF) at the start of `buffer`; a client may send them
// between requests.
[[nodiscard]] size_t skip_empty_lines(std::string_view buffer);

// The length of the head at the start of `buffer`, through its blank line (CRLF CRLF), or
// nothing when the blank line has not arrived yet.
[[nodiscard]] std::optional<size_t> head_length(std::string_view buffer);

struct HeadCheck {
  int status = 0;                 // 0: sound; otherwise the status to answer before closing
  std::string message;            // why, for the answer's body
  bool add_empty_length = false;  // neither Content-Length nor Transfer-Encoding: empty body
};

// Checks a whole head (as head_length delimits it). Refused with 400: a NUL, a bare CR or LF,
// an empty or malformed request line, a field line without a name, with blanks before its colon
// or folded onto the previous one, more than one Host field, a Content-Length that is not a
// decimal number or that differs from another one, Content-Length together with
// Transfer-Encoding, more than one Transfer-Encoding field. A transfer coding other than
// "chunked" is answered 501. Never throws.
[[nodiscard]] HeadCheck check_head(std::string_view head);

// The HTTP library compresses every answer of a compressible type, and picks brotli at its
// highest quality whenever the client accepts it: about 0.4 MB/s, 1.2 s for the dashboard's
// chart script (gzip: 0.03 s). Blanks out each "br" in the Accept-Encoding fields of a head
// that check_head found sound, in place and keeping its length, so that the library answers such
// clients with gzip instead. Returns whether anything changed.
bool decline_brotli(std::span<char> head);

}  // namespace hl::server
