// The REST group: every request under /api/ lands here. It serves the self-description (the
// OpenAPI document at /api/openapi.json and the browsable page at /api/), and for every route of
// its table runs, in this order: the host header check, the validation of the JSON body against
// the route's model, the handler; then it writes the handler's answer as JSON. Errors become
// answers at this one place: a server error type (HttpError) gives its status and
// {"message": ...}; a query error gives 400 with {"type": <kind>, "message": ...} (and a line on
// standard error); any other error gives 500 with {"message": <what went wrong>}, and in testing
// mode also the error's type and the request.
//
// Adding a resource (e.g. in server/rest/rest_query.cc):
//   void register_query_resource(RestApi& rest, ServerAPI& api) {
//     rest.models().add("Query", query_schema);
//     rest.router().add({.method = "POST", .path = "/api/0/query/",
//                        .doc = {.summary = "Run a query", .tag = "query", .body_model = "Query"},
//                        .handler = [&api](const RestRequest& req) {
//                          return RestResponse::json(api.query2(req.json()...));
//                        }});
//   }
// and call it from register_rest_resources (server/rest/rest.cc).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <httplib.h>

#include "core/json.h"
#include "server/http/json_provider.h"
#include "server/http/static_files.h"
#include "server/rest/models.h"
#include "server/rest/router.h"

namespace hl::server {

struct RestApiOptions {
  std::string host;                   // the host setting; the host header check compares against it
  bool testing = false;               // detailed 500 answers
  std::string version;                // shown in the OpenAPI document
  std::filesystem::path apidocs_dir;  // the API viewer's files; may be missing
};

// The outcome of the host header check: nothing when the request may go on, else the message of
// the 400 answer. Logs the WARNING about the disabled check when the host setting is "0.0.0.0".
[[nodiscard]] std::optional<std::string> host_header_check(const std::string& host_setting,
                                                           const httplib::Request& req);

class RestApi {
 public:
  RestApi(RestApiOptions options, const CustomJSONProvider& json);

  // Build the table before serving; not thread-safe.
  [[nodiscard]] Router& router() { return router_; }
  [[nodiscard]] Models& models() { return models_; }
  [[nodiscard]] const Router& router() const { return router_; }
  [[nodiscard]] const Models& models() const { return models_; }
  [[nodiscard]] const RestApiOptions& options() const { return options_; }

  // Answers a request whose path starts with "/api/". `body`: the reader of a body not yet read
  // (the HTTP layer leaves the bodies of the routes that stream theirs unread), or null when
  // `req` holds the body. Never throws. Thread-safe.
  void handle(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader* body = nullptr) const;

 private:
  void handle_route(const Router::Match& match, const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader* body) const;
  bool handle_docs(const httplib::Request& req, httplib::Response& res) const;
  void write_json(httplib::Response& res, int status, const core::Json& body) const;
  // Sends the answer's text as `stream` writes it (chunked).
  void stream_answer(httplib::Response& res, const RestResponse::Stream& stream) const;
  void write_error(const httplib::Request& req, httplib::Response& res,
                   const std::exception_ptr& error) const;

  const RestApiOptions options_;
  const CustomJSONProvider& json_;
  const StaticDir apidocs_;
  Router router_;
  Models models_;
};

}  // namespace hl::server
