/*
 * Ties the HTTP library to the application: sets limits and socket options, routes requests to the
 * API, the custom pages or the web interface, and controls start and stop. Requests pass
 * check_length first, then go to dispatch(), or to dispatch_stream() for the registered upload
 * paths; fill_error_body() completes errors that have no body. The calls go bind(), then serve(),
 * which blocks, while stop() comes from another thread. stopping_ and serving_ settle the race
 * between those two.
 */
#include "server/http/http_app.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "server/http/log.h"
#include "server/http/status.h"

namespace hl::server {
namespace {

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_read(const httplib::Request& req) { return req.method == "GET" || req.method == "HEAD"; }

void method_not_allowed(httplib::Response& res) {
  res.status = http_status::METHOD_NOT_ALLOWED;
  res.set_header("Allow", "GET, HEAD");
}

}  // namespace

std::string fallback_index_html() {
  return R"(<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Hourlight</title></head>
<body>
<h1>Hourlight server is running</h1>
<p>The web interface is not installed in this build.</p>
<p>The REST interface and its documentation are at <a href="/api/">/api/</a>.</p>
</body>
</html>
)";
}

// The initialisers read options_, since the parameter has been moved from. pages_ keeps a
// reference to json_, so both must live in the same object.
HttpApp::HttpApp(HttpAppOptions options)
    : options_(std::move(options)),
      json_(!options_.testing),
      cors_(options_.cors_origins),
      ui_(options_.static_dir),
      pages_(options_.custom_static, json_),
      http_(ConnectionLimits{
          .idle_timeout = std::chrono::seconds(options_.tuning.keep_alive_timeout_sec),
          .head_timeout = std::chrono::seconds(options_.tuning.head_timeout_sec),
          .min_threads = options_.tuning.min_threads,
          .max_threads = options_.tuning.max_threads}) {
  const HttpTuning& tuning = options_.tuning;
  http_.set_tcp_nodelay(true);
  // The library's one limit lets the streamed bodies through; check_length holds the others to
  // theirs before they are read.
  http_.set_payload_max_length(static_cast<size_t>(
      std::max<std::uint64_t>(tuning.payload_max_length, tuning.stream_max_length)));
  http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return check_length(req, res);
  });
  // IPv6 only for an IPv6 address; "localhost" binds the IPv4 loopback that clients expect.
  http_.set_address_family(options_.host.find(':') != std::string::npos ? AF_INET6 : AF_INET);
  // Replaces the library's default options: SO_REUSEADDR only (never SO_REUSEPORT, which would
  // let a second server share the port instead of failing), and remember the socket so that
  // bind() can raise its backlog.
  http_.set_socket_options([this](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    listen_fd_ = sock;
  });
  http_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    RequestLogHandler::log(req, res);
  });
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    dispatch(req, res);
  };
  // Every path of every method goes to dispatch() ("." would miss decoded line breaks).
  const std::string any = R"([\s\S]*)";
  // HEAD needs no line of its own: the library sends it to the GET handlers.
  http_.Get(any, handler);
  http_.Post(any, handler);
  http_.Put(any, handler);
  http_.Patch(any, handler);
  http_.Delete(any, handler);
  http_.Options(any, handler);
  http_.set_error_handler(httplib::Server::HandlerWithResponse(
      [this](const httplib::Request& req, httplib::Response& res) {
        fill_error_body(req, res);
        return httplib::Server::HandlerResponse::Handled;
      }));
}

// stop() does not wait for serve() to return, so the serving thread must have left serve() before
// the object is destroyed.
HttpApp::~HttpApp() {
  stop();
  std::scoped_lock lock(state_mutex_);
  if (!serving_ && listen_fd_ >= 0) ::close(listen_fd_);  // bound but never served
}

int HttpApp::bind(int port) {
  // Cleared so that an old error is not reported as the cause. Where the library fails without
  // setting errno, EADDRNOTAVAIL stands in below.
  errno = 0;
  int bound = -1;
  // Port 0 lets the system choose a free port; the caller learns the number from the return value.
  if (port == 0) {
    bound = http_.bind_to_any_port(options_.host);
  } else if (http_.bind_to_port(options_.host, port)) {
    bound = port;
  }
  if (bound < 0) {
    const int err = errno != 0 ? errno : EADDRNOTAVAIL;
    throw std::system_error(err, std::generic_category(),
                            fmt::format("Could not bind to {}:{}", options_.host, port));
  }
  // The library listens with a backlog of 5; a burst of new clients would meet resets.
  ::listen(listen_fd_, options_.tuning.listen_backlog);
  return bound;
}

void HttpApp::serve() {
  {
    // The check and the flag share one lock with stop(): either serve() sees stopping_ and never
    // listens, or stop() sees serving_ and ends the loop.
    std::scoped_lock lock(state_mutex_);
    if (stopping_) return;
    serving_ = true;
  }
  http_.listen_after_bind();
  // Releases a stop() that is still waiting for the loop to run when listening has already ended,
  // for example because it failed at once.
  listen_returned_ = true;
  http_.close_connections();
}

void HttpApp::stop() {
  {
    std::scoped_lock lock(state_mutex_);
    stopping_ = true;
    if (!serving_) return;  // serve() will not start listening
  }
  // The library ignores stop() until its accept loop runs; wait for it (a few instructions away
  // once serve() has begun) unless the loop has already ended.
  while (!http_.is_running() && !listen_returned_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  http_.stop();
}

void HttpApp::dispatch(const httplib::Request& req, httplib::Response& res) {
  // Connections that are still open during shutdown can bring further requests; they get a 503 and
  // are told to close.
  if (stopping_) {
    res.status = http_status::SERVICE_UNAVAILABLE;
    res.set_header("Connection", "close");
    return;
  }
  const std::string_view path = req.path;
  if (path == "/api") {
    res.set_redirect("/api/", 308);
  } else if (starts_with(path, "/api/")) {
    // Set before the handler runs, so error answers carry the headers too and the calling page can
    // read them. A preflight from an origin that is not allowed still gets 200, but without CORS
    // headers, and so the browser refuses the call.
    cors_.apply(req, res);
    if (CorsPolicy::is_preflight(req)) {
      res.status = http_status::OK;
    } else if (api_handler_) {
      api_handler_(req, res);
    } else {
      res.status = http_status::NOT_FOUND;
    }
  } else if (path == "/pages" || starts_with(path, "/pages/")) {
    if (is_read(req)) {
      pages_.handle(req, res);
    } else {
      method_not_allowed(res);
    }
  } else if (is_read(req)) {
    serve_ui(req, res);
  } else {
    method_not_allowed(res);
  }
}

// Call this before serve(): request threads read the handler and the path set without a lock.
// There is one handler for all paths, so a second call replaces it for the earlier paths as well.
void HttpApp::set_api_stream_handler(const std::vector<std::string>& paths, StreamHandler handler) {
  api_stream_handler_ = std::move(handler);
  for (const auto& path : paths) {
    streamed_paths_.insert(path);
    std::string pattern;  // the path as a regular expression matching only itself
    for (const char c : path) {
      // Letters and digits must stay bare, as a backslash would give some of them a meaning ("\d"
      // is any digit). "/a.b" becomes "/a\.b", where the dot matches only a dot.
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_') pattern += '\\';
      pattern += c;
    }
    // The library tries handlers that take a content reader before the plain POST ones, so the
    // catch-all from the constructor does not take these paths.
    http_.Post(pattern,
               [this](const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader) { dispatch_stream(req, res, reader); });
  }
}

httplib::Server::HandlerResponse HttpApp::check_length(const httplib::Request& req,
                                                       httplib::Response& res) const {
  if (!req.has_header("Content-Length")) return httplib::Server::HandlerResponse::Unhandled;
  const bool streamed = req.method == "POST" && streamed_paths_.contains(req.path);
  const std::uint64_t limit =
      streamed ? options_.tuning.stream_max_length : options_.tuning.payload_max_length;
  // The limit is inclusive: a body of exactly `limit` bytes passes.
  if (req.get_header_value<uint64_t>("Content-Length") <= limit) {
    return httplib::Server::HandlerResponse::Unhandled;
  }
  answer_too_large(res, limit);
  // On a connection kept open, the unread body would be taken for the start of the next request.
  res.set_header("Connection", "close");
  close_connection_after_answer();  // the body stays unread
  return httplib::Server::HandlerResponse::Handled;
}

void HttpApp::answer_too_large(httplib::Response& res, std::uint64_t limit) const {
  res.status = http_status::PAYLOAD_TOO_LARGE;
  res.set_content(json_.dumps({{"message", fmt::format("The request body is larger than the {} "
                                                       "bytes this route accepts",
                                                       limit)}}),
                  "application/json");
}

void HttpApp::dispatch_stream(const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
  // Becomes true only when a read of the body reports success. It stays false if the handler never
  // reads, stops early or goes over the limit, and then the connection is closed at the end.
  bool complete = false;
  if (stopping_ || !api_stream_handler_) {
    dispatch(req, res);
  } else {
    cors_.apply(req, res);
    const std::uint64_t limit = options_.tuning.stream_max_length;
    std::uint64_t received = 0;
    bool too_large = false;
    // Wraps the handler's receiver to count bytes as they arrive, which also covers chunked bodies
    // that declare no length. With a limit of 100 and pieces of 60, the first is passed on; the
    // second makes 120, is dropped whole, and the false return ends the read.
    const auto counted = [&](httplib::ContentReceiver receive) {
      return [&, receive = std::move(receive)](const char* data, size_t n) {
        received += n;
        if (received > limit) {
          too_large = true;
          return false;
        }
        return receive(data, n);
      };
    };
    const httplib::ContentReader limited(
        [&](httplib::ContentReceiver receive) { return complete = reader(counted(receive)); },
        [&](httplib::MultipartContentHeader header, httplib::ContentReceiver receive) {
          return complete = reader(std::move(header), counted(receive));
        });
    // `limited` refers to local variables of this call, so the handler must not keep it after
    // returning.
    api_stream_handler_(req, res, limited);
    // Overrides whatever the handler answered to the broken-off read. A download header it may
    // have set is removed, so that the error is not offered as a file.
    if (too_large) {
      res.headers.erase("Content-Disposition");
      answer_too_large(res, limit);
    }
  }
  if (!complete) {
    res.set_header("Connection", "close");
    close_connection_after_answer();
  }
}

void HttpApp::serve_ui(const httplib::Request& req, httplib::Response& res) {
  const std::string_view path = req.path;
  const std::string relative = path == "/" ? "index.html" : std::string(path.substr(1));
  // An installed file wins; the built-in page stands in only for the index, and other missing
  // paths become 404.
  if (ui_.serve(relative, req, res)) return;
  if (path == "/" || path == "/index.html") {
    res.status = http_status::OK;
    res.set_content(fallback_index_html(), "text/html; charset=utf-8");
    return;
  }
  res.status = http_status::NOT_FOUND;
}

void HttpApp::fill_error_body(const httplib::Request& req, httplib::Response& res) const {
  // A body that is already there stays, such as the JSON message from answer_too_large().
  if (!res.body.empty()) return;
  const std::string_view reason = http_status::reason_phrase(res.status);
  if (starts_with(req.path, "/api/")) {
    res.set_content(json_.dumps({{"message", reason}}), "application/json");
  } else {
    res.set_content(fmt::format("{} {}\n", res.status, reason), "text/plain; charset=utf-8");
  }
}

}  // namespace hl::server
