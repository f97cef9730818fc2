// Named HTTP status codes: the ones this server answers with. Statuses travel as plain ints (the
// HTTP library's type); these names are what the code writes.
//
//   res.status = http_status::NOT_FOUND;
#pragma once

#include <string_view>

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
inline constexpr int NOT_IMPLEMENTED = 501;
inline constexpr int SERVICE_UNAVAILABLE = 503;

// The reason phrase of a status line; a class name for statuses without one of their own.
inline std::string_view reason_phrase(int status) {
  switch (status) {
    case http_status::BAD_REQUEST:
      return "Bad Request";
    case http_status::UNAUTHORIZED:
      return "Unauthorized";
    case http_status::FORBIDDEN:
      return "Forbidden";
    case http_status::NOT_FOUND:
      return "Not Found";
    case http_status::METHOD_NOT_ALLOWED:
      return "Method Not Allowed";
    case http_status::REQUEST_TIMEOUT:
      return "Request Timeout";
    case http_status::LENGTH_REQUIRED:
      return "Length Required";
    case http_status::PAYLOAD_TOO_LARGE:
      return "Payload Too Large";
    case http_status::URI_TOO_LONG:
      return "URI Too Long";
    case http_status::UNSUPPORTED_MEDIA_TYPE:
      return "Unsupported Media Type";
    case http_status::RANGE_NOT_SATISFIABLE:
      return "Range Not Satisfiable";
    case http_status::REQUEST_HEADER_FIELDS_TOO_LARGE:
      return "Request Header Fields Too Large";
    case http_status::INTERNAL_SERVER_ERROR:
      return "Internal Server Error";
    case http_status::NOT_IMPLEMENTED:
      return "Not Implemented";
    case http_status::SERVICE_UNAVAILABLE:
      return "Service Unavailable";
    default:
      return status < http_status::INTERNAL_SERVER_ERROR ? "Client Error" : "Server Error";
  }
}

}  // namespace hl::server::http_status
