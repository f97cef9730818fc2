// The REST layer's route table: each route is an HTTP method, a path template, a handler and
// the description that the OpenAPI document shows. The same table dispatches requests and
// describes them, so the documentation cannot drift from what is served.
//
// Path templates are matched segment by segment, exactly (trailing slashes count):
//   "/api/0/buckets/"                       literal segments
//   "/api/0/buckets/<bucket_id>"            <name>: one non-empty segment (any text but "/")
//   "/api/0/buckets/<bucket_id>/events/<int:event_id>"
//                                           <int:name>: a non-negative decimal integer that fits
//                                           in 64 bits; anything else matches no route
//
//   router.add({.method = "GET", .path = "/api/0/buckets/<bucket_id>/events/count",
//               .doc = {.summary = "Count a bucket's events", .tag = "buckets"},
//               .handler = [&](const RestRequest& req) {
//                 return RestResponse::json(api.get_eventcount(req.param("bucket_id")));
//               }});
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>

#include "core/json.h"
#include "server/http/status.h"

namespace hl::server {

// A query parameter as the documentation shows it.
struct ParamDoc {
  std::string name;
  std::string description;
  std::string type = "string";  // OpenAPI type: string, integer, number, boolean
  std::string format;           // OpenAPI format, e.g. "date-time"; empty for none
  bool required = false;
};

struct RouteDoc {
  std::string summary;
  std::string tag;
  std::vector<ParamDoc> query;
  std::string body_model;         // model of the JSON body; empty for none
  bool body_is_list = false;      // the body may also be a list of body_model
  bool multipart_upload = false;  // the body may be uploaded files instead
  std::string response_model;     // model of the 200 answer; empty for a free JSON value
  bool response_is_list = false;
  bool download = false;  // the answer is offered as a file (Content-Disposition)
  std::vector<std::pair<int, std::string>> responses;  // statuses besides 200 and their meaning
  bool not_found_null = false;  // the 404 answer may be null instead of an error object
};

class RestRequest;
struct RestResponse;
using RestHandler = std::function<RestResponse(const RestRequest&)>;

struct Route {
  std::string method;  // "GET", "POST", "PUT", "DELETE"
  std::string path;    // template, see above
  RouteDoc doc;
  std::string validate_model;  // when set, the JSON body must match this model's schema
  RestHandler handler;
  // The handler reads the body as it arrives (RestRequest::read_body / read_multipart) instead
  // of getting it whole; only for POST routes with a literal path and no validate_model.
  bool streams_body = false;
};

// A request as a handler sees it: the HTTP request, the path parameters and the decoded body.
class RestRequest {
 public:
  // `body`: the reader of a body not yet read (a streamed route), or null when `http` holds it.
  RestRequest(const httplib::Request& http, std::vector<std::pair<std::string, std::string>> params,
              const httplib::ContentReader* body = nullptr)
      : http_(http), params_(std::move(params)), body_reader_(body) {}

  [[nodiscard]] const httplib::Request& http() const { return http_; }

  // The text of path parameter `name` (decoded). Throws std::out_of_range for a name that the
  // route's template does not have (a programming error).
  [[nodiscard]] const std::string& param(std::string_view name) const;
  // Path parameter `name` of an <int:...> segment.
  [[nodiscard]] std::int64_t int_param(std::string_view name) const;

  // The query parameter's (first) value, or nothing when absent.
  [[nodiscard]] std::optional<std::string> query(const std::string& name) const;

  // The body decoded as JSON, decoded once and kept. Throws HttpError 415 "UnsupportedMediaType"
  // when a Content-Type other than JSON was sent, 400 "InvalidJSON" when the body is empty or not
  // JSON: a NUL byte anywhere, a syntax error or a number out of range (the message says where
  // decoding failed).
  [[nodiscard]] const core::Json& json() const;
  // Throws HttpError 415 "UnsupportedMediaType" when a Content-Type other than JSON was sent.
  void require_json_content_type() const;

  // For routes that stream their body: hands its pieces to `receive` in order, as they arrive.
  // Returns true when the whole body was read; false when `receive` returned false or the body
  // could not be read to its end.
  using Receiver = std::function<bool(std::string_view)>;
  bool read_body(const Receiver& receive) const;
  // The same for a multipart form: `part` at the start of each part (its field name, file name
  // and content type; the content is empty), then `receive` with the part's pieces.
  bool read_multipart(const std::function<bool(const httplib::MultipartFormData&)>& part,
                      const Receiver& receive) const;

 private:
  const httplib::Request& http_;
  std::vector<std::pair<std::string, std::string>> params_;
  const httplib::ContentReader* body_reader_;
  mutable std::optional<core::Json> body_;
};

// What a handler answers: a status, a JSON body (none for 304) and extra headers; or, instead of
// the body, a JSON text sent as it is written (`stream`).
struct RestResponse {
  // Replaces its argument with the next piece of the answer's text; false once there is none.
  // Runs on the request's thread after the handler returned, as the client takes the pieces.
  using Stream = std::function<bool(std::string& piece)>;

  int status = http_status::OK;
  std::optional<core::Json> body;
  std::vector<std::pair<std::string, std::string>> headers;
  Stream stream;

  [[nodiscard]] static RestResponse streamed(Stream stream) {
    return {http_status::OK, std::nullopt, {}, std::move(stream)};
  }

  [[nodiscard]] static RestResponse json(core::Json body, int status = http_status::OK) {
    return {status, std::move(body), {}};
  }
  [[nodiscard]] static RestResponse no_body(int status) { return {status, std::nullopt, {}}; }
};

class Router {
 public:
  // Adds a route. Throws std::invalid_argument for a malformed template or a method and path
  // that are already taken. Not thread-safe: build the table before serving.
  void add(Route route);

  struct Match {
    const Route* route = nullptr;  // null when no route matched
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<std::string> allowed_methods;  // of the routes whose path matched
  };
  // The route for `method` and the path as sent (`raw_path`): the path is split at "/" first,
  // then each segment is percent-decoded, so "x%2Fy" is the one segment "x/y". HEAD matches GET
  // routes. When the path matches routes of other methods only, `route` is null and
  // `allowed_methods` lists them. Throws HttpError 400 "InvalidPath" when a segment is not
  // valid percent-encoded UTF-8. Thread-safe (reads only).
  [[nodiscard]] Match match(std::string_view method, std::string_view raw) const;

  // Every route in the order of registration.
  [[nodiscard]] std::vector<const Route*> routes() const;
  // The paths of the routes that stream their body.
  [[nodiscard]] std::vector<std::string> streamed_paths() const;

 private:
  struct Segment {
    enum Kind { LITERAL, TEXT, INTEGER } kind;
    std::string text;  // the literal, or the parameter name
  };
  struct Entry {
    Route route;
    std::vector<Segment> segments;
  };
  [[nodiscard]] static std::vector<Segment> compile(const std::string& path);
  [[nodiscard]] static bool match_segments(
      const std::vector<Segment>& segments, const std::vector<std::string_view>& parts,
      std::vector<std::pair<std::string, std::string>>* params);

  std::vector<Entry> entries_;
};

// The request's path as the client sent it: still percent-encoded, without the query.
[[nodiscard]] std::string_view raw_path(const httplib::Request& req);

// One path segment percent-decoded ("+" stays "+"), or nothing when an escape is malformed or
// the decoded text is not valid UTF-8.
[[nodiscard]] std::optional<std::string> decode_segment(std::string_view raw);

// Splits a path at "/" after its leading "/": "/a/b/" -> {"a", "b", ""}.
[[nodiscard]] std::vector<std::string_view> split_path(std::string_view path);

}  // namespace hl::server
