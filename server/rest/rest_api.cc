/*
 * Turns each HTTP request under the API into one answer. handle tries the documentation paths
 * first, then the route table; a matching route goes through handle_route, which checks the host
 * header and, where the route names a model, the body before the handler runs, and then sends a
 * streamed, a JSON or an empty answer. What is thrown on that way ends in write_error, which picks
 * the status by the exception's type. Streamed text is produced only after handle has returned, so
 * stream_answer deals with its errors itself. Requests only read the router and the models, which
 * must be filled before serving.
 */
#include "server/rest/rest_api.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.h"
#include "datastore/storages/checked.h"
#include "query/exceptions.h"
#include "server/api/exceptions.h"
#include "server/http/status.h"
#include "server/rest/openapi.h"

namespace hl::server {
namespace {

const core::Logger& rest_log() {
  static const auto log = core::get_logger("rest");
  return log;
}

constexpr std::string_view APIDOCS_PREFIX = "/api/apidocs/";
// A null validatorUrl keeps Swagger UI from sending the document's address to its online
// validator.
constexpr std::string_view VIEWER_INIT = R"(window.ui = SwaggerUIBundle({
  url: "/api/openapi.json",
  dom_id: "#swagger-ui",
  deepLinking: true,
  validatorUrl: null,
});
)";

// typeid looks through the reference at the object's own class, so a derived error is named as
// itself and not as std::exception. When demangling fails, the raw name is returned.
std::string type_name(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  // __cxa_demangle allocates the text with malloc, so it has to be released with free, not delete.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

}  // namespace

std::optional<std::string> host_header_check(const std::string& host_setting,
                                             const httplib::Request& req) {
  if (host_setting == "0.0.0.0") {
    HL_WARNING(rest_log(),
               "Server is listening on 0.0.0.0, host header check is disabled (potential security "
               "issue).");
    return std::nullopt;
  }
  if (!req.has_header("Host")) return "host header is missing";
  const std::string header = req.get_header_value("Host");
  // Only the part before the first colon is compared: "localhost:8080" gives "localhost". Without
  // a colon, find returns npos and substr takes the whole header.
  const std::string host = header.substr(0, header.find(':'));
  if (host != "localhost" && host != "127.0.0.1" && host != host_setting) {
    return fmt::format("host header is invalid (was {})", header);
  }
  return std::nullopt;
}

// `json` is kept by reference and must outlive this object. `options` is moved from, so apidocs_
// takes its path from options_, which is declared, and therefore initialised, before it.
RestApi::RestApi(RestApiOptions options, const CustomJSONProvider& json)
    : options_(std::move(options)), json_(json), apidocs_(options_.apidocs_dir) {}

void RestApi::write_json(httplib::Response& res, int status, const core::Json& body) const {
  res.status = status;
  res.set_content(json_.dumps(body), "application/json");
}

void RestApi::stream_answer(httplib::Response& res, const RestResponse::Stream& stream) const {
  // Chunked: each piece goes out as it is written, and a client that stops reading or goes away
  // ends the stream at its next piece (the write fails), which frees what it held.
  res.set_chunked_content_provider(
      "application/json", [stream, piece = std::string()](size_t, httplib::DataSink& sink) mutable {
        try {
          while (stream(piece)) {
            // An empty piece is skipped, because in chunked coding a chunk of length zero marks
            // the end of the body.
            if (piece.empty()) continue;
            return sink.write(piece.data(), piece.size());
          }
        } catch (const std::exception& e) {
          // The status is gone already; the client sees a cut document (no last chunk).
          HL_ERROR(rest_log(), "A streamed answer failed: {}", e.what());
          return false;
        }
        // Reached when `stream` returns false; text it leaves in `piece` on that call is not sent.
        // done() writes the closing chunk that tells the client the document is complete.
        sink.done();
        return true;
      });
}

void RestApi::handle(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader* body) const {
  try {
    if (handle_docs(req, res)) return;
    const Router::Match match = router_.match(req.method, raw_path(req));
    if (match.route) {
      handle_route(match, req, res, body);
    } else if (!match.allowed_methods.empty()) {
      // The path exists, but only under other methods, which the header lists, for example "GET,
      // POST". OPTIONS gets this list as its whole answer.
      res.set_header("Allow", fmt::format("{}", fmt::join(match.allowed_methods, ", ")));
      if (req.method == "OPTIONS") {
        res.status = http_status::OK;
      } else {
        write_json(res, http_status::METHOD_NOT_ALLOWED,
                   {{"message",
                     fmt::format("The method {} is not allowed for {}", req.method, req.path)}});
      }
    } else {
      write_json(res, http_status::NOT_FOUND,
                 {{"message", fmt::format("No such route: {}", req.path)}});
    }
  } catch (...) {
    write_error(req, res, std::current_exception());
  }
}

void RestApi::handle_route(const Router::Match& match, const httplib::Request& req,
                           httplib::Response& res, const httplib::ContentReader* body) const {
  const Route& route = *match.route;
  if (auto refusal = host_header_check(options_.host, req)) {
    write_json(res, http_status::BAD_REQUEST, {{"message", *refusal}});
    return;
  }
  // Only a route with streams_body gets the reader; for the others the pointer is null and the
  // body is taken from `req`.
  const RestRequest request(req, match.params, route.streams_body ? body : nullptr);
  if (!route.validate_model.empty()) {
    const core::SchemaValidator* validator = models_.validator(route.validate_model);
    // A wrong model name in the route table is a programming error, so it ends as a 500 answer
    // with a log entry and not as a 400.
    if (validator == nullptr) {
      throw std::logic_error("no model named " + route.validate_model);
    }
    const auto errors = validator->validate(request.json());
    if (!errors.empty()) {
      write_json(
          res, http_status::BAD_REQUEST,
          {{"message", fmt::format("Input payload validation failed: {}", fmt::join(errors, "; "))},
           {"errors", errors}});
      return;
    }
  }
  const RestResponse answer = route.handler(request);
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  // A stream takes precedence over a body; with neither, as for a 304, only the status and the
  // headers go out.
  if (answer.stream) {
    res.status = answer.status;
    stream_answer(res, answer.stream);
  } else if (answer.body) {
    write_json(res, answer.status, *answer.body);
  } else {
    res.status = answer.status;
  }
}

bool RestApi::handle_docs(const httplib::Request& req, httplib::Response& res) const {
  if (req.method != "GET" && req.method != "HEAD") return false;
  const std::string_view path = req.path;
  if (path == "/api/") {
    res.set_content(apidocs_page(router_, apidocs_.resolve("swagger-ui-bundle.js").has_value()),
                    "text/html; charset=utf-8");
    return true;
  }
  if (path == "/api/openapi.json" || path == "/api/swagger.json") {
    write_json(res, http_status::OK, build_openapi(router_, models_, options_.version));
    return true;
  }
  if (path.substr(0, APIDOCS_PREFIX.size()) == APIDOCS_PREFIX) {
    const std::string_view file = path.substr(APIDOCS_PREFIX.size());
    if (file == "init.js") {
      res.set_content(std::string(VIEWER_INIT), "text/javascript; charset=utf-8");
    } else if (!apidocs_.serve(file, req, res)) {
      write_json(res, http_status::NOT_FOUND, {{"message", fmt::format("No such file: {}", path)}});
    }
    return true;
  }
  return false;
}

void RestApi::write_error(const httplib::Request& req, httplib::Response& res,
                          const std::exception_ptr& error) const {
  // handle_route sets the handler's headers before the body is serialised. If serialising fails,
  // the error answer would otherwise still be offered as a file to save.
  res.headers.erase("Content-Disposition");
  try {
    // Rethrowing lets the catch clauses sort the error by type. The specific ones must stay before
    // std::exception, since the first clause that matches is taken.
    std::rethrow_exception(error);
  } catch (const HttpError& e) {
    write_json(res, e.status(), {{"message", e.what()}});
  } catch (const datastore::WritesHeldError& e) {
    // Clients keep the write and send it again: soon while the file is checked, after a while
    // once it was found damaged (until a copy is restored).
    res.set_header("Retry-After", e.damaged() ? "60" : "1");
    write_json(res, http_status::SERVICE_UNAVAILABLE, {{"message", e.what()}});
  } catch (const query::QueryException& e) {
    // The client gets the error; the console gets it too, for whoever runs the server and
    // debugs a dashboard query. It is the client's mistake, so it stays out of the log.
    const std::string name = req.has_param("name") ? req.get_param_value("name") : "";
    const std::string which = name.empty() ? "" : fmt::format(" '{}'", name);
    fmt::print(stderr, "Query{} failed: {}: {}\n", which, e.type_name(), e.what());
    write_json(res, http_status::BAD_REQUEST, {{"type", e.type_name()}, {"message", e.what()}});
  } catch (const std::exception& e) {
    core::log_exception(rest_log(), spdlog::level::err,
                        spdlog::source_loc{__FILE__, __LINE__, SPDLOG_FUNCTION},
                        fmt::format("Exception on {} [{}]", req.path, req.method), error);
    core::Json body = {{"message", e.what()}};
    if (options_.testing) {
      body["exception"] = type_name(e);
      body["request"] = fmt::format("{} {}", req.method, req.path);
    }
    write_json(res, http_status::INTERNAL_SERVER_ERROR, body);
  } catch (...) {
    write_json(res, http_status::INTERNAL_SERVER_ERROR, {{"message", "Unknown error"}});
  }
}

}  // namespace hl::server
