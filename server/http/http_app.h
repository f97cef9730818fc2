// The HTTP side of the web application: one cpp-httplib server tuned for many small requests
// (TCP_NODELAY, a connection layer that keeps idle and slow clients off the workers, a large
// listen backlog), the access
// log, CORS for /api/*, and the route groups: the REST group under /api/, the custom static pages
// under /pages/ and the user interface's static files at "/". The REST group is a handler that
// the owner installs; this class knows nothing of buckets or events. CORS preflights are
// answered here and never reach the REST group.
//
//   HttpApp app({.host = "127.0.0.1", .static_dir = "server/static"});
//   app.set_api_handler([&](const auto& req, auto& res) { rest.handle(req, res); });
//   app.bind(5600);
//   std::thread stopper([&] { wait_for_signal(); app.stop(); });
//   app.serve();   // returns once stop() was called and requests in flight are answered
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>

#include "server/http/cors.h"
#include "server/http/custom_static.h"
#include "server/http/http_server.h"
#include "server/http/json_provider.h"
#include "server/http/static_files.h"

namespace hl::server {

struct HttpTuning {
  size_t min_threads = 8;
  size_t max_threads = 256;           // requests handled at once (idle connections hold none)
  time_t keep_alive_timeout_sec = 5;  // an idle connection closes after this
  time_t head_timeout_sec = 10;       // a request's head must arrive within this
  int listen_backlog = 1024;          // connections waiting to be accepted
  size_t payload_max_length = size_t{256} << 20;  // bodies read whole first: larger get 413
  // Bodies of the routes that read them as they arrive (imports): larger ones get 413.
  std::uint64_t stream_max_length = std::uint64_t{16} << 30;
};

struct HttpAppOptions {
  std::string host = "localhost";
  bool testing = false;
  std::filesystem::path static_dir;       // the user interface; may be missing
  std::vector<std::string> cors_origins;  // the full list (see cors_origin_list)
  CustomStaticMap custom_static;
  HttpTuning tuning;
};

class HttpApp {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit HttpApp(HttpAppOptions options);
  ~HttpApp();
  HttpApp(const HttpApp&) = delete;
  HttpApp& operator=(const HttpApp&) = delete;

  // The handler for every request whose path starts with "/api/". Call before bind().
  void set_api_handler(Handler handler) { api_handler_ = std::move(handler); }
  // The handler for POST requests to `paths` (exact paths under "/api/"): these get their body
  // unread, to read it as it arrives through the ContentReader, up to
  // tuning.stream_max_length bytes (more: 413, whatever the handler answered). A connection
  // whose body was not read to its end closes after the answer. Call before bind().
  using StreamHandler = std::function<void(const httplib::Request&, httplib::Response&,
                                           const httplib::ContentReader&)>;
  void set_api_stream_handler(const std::vector<std::string>& paths, StreamHandler handler);

  [[nodiscard]] const CustomJSONProvider& json() const { return json_; }
  [[nodiscard]] const HttpAppOptions& options() const { return options_; }

  // Binds the listening socket on the host and `port` (0: any free port) and returns the port.
  // Throws std::system_error with the system's reason when the address cannot be resolved or
  // bound (port in use, address not on this machine).
  int bind(int port);

  // Serves until stop(); then closes idle connections, waits for requests in flight and
  // returns. Requests that arrive on an open
  // connection after stop() get 503 and the connection is closed.
  void serve();

  // Stops accepting connections. Thread-safe, idempotent, may be called before serve().
  void stop();

  [[nodiscard]] bool stopping() const { return stopping_; }

  // Work outside requests that made and freed much memory ended (see
  // HttpServer::large_work_ended). Thread-safe.
  void large_work_ended() { http_.large_work_ended(); }

 private:
  void dispatch(const httplib::Request& req, httplib::Response& res);
  void dispatch_stream(const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader);
  // Refuses a body whose Content-Length is over the route's limit before it is read.
  httplib::Server::HandlerResponse check_length(const httplib::Request& req,
                                                httplib::Response& res) const;
  // The 413 answer for a body over `limit` bytes.
  void answer_too_large(httplib::Response& res, std::uint64_t limit) const;
  void serve_ui(const httplib::Request& req, httplib::Response& res);
  void fill_error_body(const httplib::Request& req, httplib::Response& res) const;

  const HttpAppOptions options_;
  const CustomJSONProvider json_;
  const CorsPolicy cors_;
  const StaticDir ui_;
  const CustomStaticPages pages_;
  Handler api_handler_;
  StreamHandler api_stream_handler_;
  std::set<std::string> streamed_paths_;
  HttpServer http_;
  std::atomic<int> listen_fd_{-1};
  std::atomic<bool> stopping_{false};
  std::mutex state_mutex_;  // orders serve() against stop()
  bool serving_ = false;    // serve() has begun listening (guarded by state_mutex_)
  std::atomic<bool> listen_returned_{false};
};

// The page served at "/" while the user interface is not built: says that the server runs and
// links to the API page.
[[nodiscard]] std::string fallback_index_html();

}  // namespace hl::server
