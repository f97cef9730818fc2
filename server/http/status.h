// Named HTTP status codes: the ones this server answers with. Statuses travel as plain ints (the
// HTTP library's type); these names are what the code writes.
//
//   res.status = http_status::NOT_FOUND;
#pragma once

namespace hl::server::http_status {

inline constexpr int OK = 200;
inline constexpr int NOT_MODIFIED = 304;
inline constexpr int BAD_REQUEST = 400;
inline constexpr int UNAUTHORIZED = 401;
inline constexpr int FORBIDDEN = 403;
inline constexpr int NOT_FOUND = 404;
inline constexpr int METHOD_NOT_ALLOWED = 405;
inline constexpr int REQUEST_TIMEOUT = 408;
inline constexpr int LENGTH_REQUIRED = 411;
inline constexpr int PAYLOAD_TOO_LARGE = 413;
inline constexpr int URI_TOO_LONG = 414;
inline constexpr int UNSUPPORTED_MEDIA_TYPE = 415;
inline constexpr int RANGE_NOT_SATISFIABLE = 416;
inline constexpr int REQUEST_HEADER_FIELDS_TOO_LARGE = 431;
inline constexpr int INTERNAL_SERVER_ERROR = 500;
inline constexpr int SERVICE_UNAVAILABLE = 503;

}  // namespace hl::server::http_status
