// The HTTP application in-process: static files and their safety, custom pages, CORS, the
// access log, binding errors and the orderly stop.
#include "server/http/http_app.h"
#include "server/http/log.h"

#include <sys/socket.h>

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tests/testing/http_raw.h"
#include "tests/testing/testing.h"

namespace hl::server {
namespace {

namespace fs = std::filesystem;
using testing::get_request;
using testing::raw_http;

// Runs the HTTP application on a loopback port and sends it hand-written requests, so paths reach
// it exactly as typed. The fixture writes a temporary tree, binds to a port the system picks and
// serves on a second thread; tests send requests to that port, and teardown stops the server and
// waits for the thread. Origin matching and the origin list are tested by direct calls, and the
// stop race builds its own applications. Missing parent directories are created before a file is
// written, because opening a stream does not create them.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// A running HttpApp over a temporary tree:
//   static/index.html, static/css/app.css, static/ok_link -> static/css/app.css,
//   static/link_dir -> outside/, static/link_file -> outside/secret.txt,
//   outside/secret.txt, pages/w/index.html, pages/w/a.js
class HttpAppTest : public ::testing::Test {
 protected:
  // Prepares everything before serving begins: the API handler is set first, then the port is
  // bound on this thread, so port_ is known by the time a test sends its first request.
  void start(HttpAppOptions options) {
    app_ = std::make_unique<HttpApp>(std::move(options));
    app_->set_api_handler([](const httplib::Request& req, httplib::Response& res) {
      // Keeps one request busy for 400 ms, which gives the stop test a window in which to act.
      if (req.path == "/api/slow") std::this_thread::sleep_for(std::chrono::milliseconds(400));
      res.set_content("{\"api\":\"" + req.path + "\"}\n", "application/json");
    });
    // Port 0 asks the system for a free port, so tests running side by side do not collide; the
    // port actually chosen is returned.
    port_ = app_->bind(0);
    // The async policy forces a real thread. A deferred task would not run until something waited
    // on the future.
    serving_ = std::async(std::launch::async, [this] { app_->serve(); });
  }

  // Writes the tree and returns options that point into it. Call it once per test: creating a
  // symlink that already exists throws.
  HttpAppOptions options() {
    const fs::path root = dir_.path();
    write_file(root / "static/index.html", "<h1>the UI</h1>");
    write_file(root / "static/css/app.css", "body{}");
    write_file(root / "outside/secret.txt", "TOP SECRET");
    write_file(root / "pages/w/index.html", "<p>page w</p>");
    write_file(root / "pages/w/a.js", "let a;");
    // The next two links lead out of the static directory, while ok_link stays inside it. Together
    // they show that links are followed but may not leave the root.
    fs::create_directory_symlink(root / "outside", root / "static/link_dir");
    fs::create_symlink(root / "outside/secret.txt", root / "static/link_file");
    fs::create_symlink(root / "static/css/app.css", root / "static/ok_link");
    HttpAppOptions o;
    o.host = "127.0.0.1";
    o.static_dir = root / "static";
    o.custom_static = {{"w", (root / "pages/w").string()}};
    o.cors_origins = {"https://allowed.example", "moz-extension://*"};
    // A connection left idle by a test is given up after one second, so it does not linger.
    o.tuning.keep_alive_timeout_sec = 1;
    return o;
  }

  // Stops the server and waits for its thread before the members go away. A test may have stopped
  // it already, so a second stop has to be harmless; app_ is null if the test never called start.
  void TearDown() override {
    if (app_) {
      app_->stop();
      serving_.wait();
    }
  }

  // Members are destroyed in reverse order, so the directory is declared first and outlives the
  // application that serves files from it.
  testing::TempDir dir_;
  std::unique_ptr<HttpApp> app_;
  std::future<void> serving_;
  int port_ = 0;
};

// Every refused path gets the same 404 as a missing file, so the answer does not reveal whether
// something exists outside the root.
TEST_F(HttpAppTest, ServesFilesAndRefusesEveryWayOut) {
  start(options());
  struct Case {
    std::string name;
    std::string target;
    int status;
    std::string body_part;
  };
  // %2e decodes to a dot and %2f to a slash. "/css/..%2f..%2foutside%2fsecret.txt" thus becomes
  // "/css/../../outside/secret.txt", which climbs from static/css to the temporary root and down
  // into outside/. A check made only on the undecoded text would miss it. The page cases do the
  // same from pages/w, and the escaped page name shows that text from the URL is not put into HTML
  // raw.
  const std::vector<Case> cases = {
      {"root is index.html", "/", 200, "the UI"},
      {"css file", "/css/app.css", 200, "body{}"},
      {"symlink inside the root", "/ok_link", 200, "body{}"},
      {"missing file", "/missing.js", 404, ""},
      {"directory", "/css", 404, ""},
      {"dot-dot", "/../outside/secret.txt", 404, ""},
      {"encoded dot-dot", "/%2e%2e/outside/secret.txt", 404, ""},
      {"encoded slash and dots", "/css/..%2f..%2foutside%2fsecret.txt", 404, ""},
      {"upper-case encoding", "/%2E%2E/%2E%2E/etc/passwd", 404, ""},
      {"absolute path", "//etc/passwd", 404, ""},
      {"encoded absolute path", "/%2fetc%2fpasswd", 404, ""},
      {"symlinked directory leading out", "/link_dir/secret.txt", 404, ""},
      {"symlinked file leading out", "/link_file", 404, ""},
      {"NUL byte", "/index.html%00.css", 404, ""},
      {"page index", "/pages/w/", 200, "page w"},
      {"page file", "/pages/w/a.js", 200, "let a;"},
      {"page dot-dot", "/pages/w/../../outside/secret.txt", 404, ""},
      {"page encoded dot-dot", "/pages/w/%2e%2e/%2e%2e/outside/secret.txt", 404, ""},
      {"page missing file", "/pages/w/nope.js", 404, ""},
      {"page names", "/pages/", 200, "[\"w\"]"},
      {"unknown page", "/pages/x/a.js", 404, "Static content: a.js of watcher: x not found!"},
      {"unknown page name is escaped", "/pages/%3Cb%3E/a&'\".js", 404,
       "Static content: a&amp;&#x27;&quot;.js of watcher: &lt;b&gt; not found!"},
      {"api group", "/api/0/anything", 200, "{\"api\":\"/api/0/anything\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto res = raw_http(port_, get_request(c.target));
    EXPECT_EQ(res.status, c.status);
    // An empty body_part is found in any string, so those cases rest on the status and on the
    // check below.
    EXPECT_NE(res.body.find(c.body_part), std::string::npos) << res.body;
    // Checked for every case whatever the status, so a leaked file fails the test even under an
    // error code.
    EXPECT_EQ(res.body.find("TOP SECRET"), std::string::npos);
  }
}

TEST_F(HttpAppTest, ContentTypesAndRedirects) {
  start(options());
  EXPECT_EQ(raw_http(port_, get_request("/css/app.css")).header("content-type"),
            "text/css; charset=utf-8");
  EXPECT_EQ(raw_http(port_, get_request("/pages/")).header("content-type"), "application/json");
  const auto unknown = raw_http(port_, get_request("/pages/x/a.js"));
  // The not-found message is served as HTML, which is why the names inside it must be escaped.
  EXPECT_EQ(unknown.header("content-type"), "text/html; charset=utf-8");
  // Without the final slash a browser would resolve the page's relative links against /pages/
  // instead of /pages/w/, so the server redirects.
  const auto redirect = raw_http(port_, get_request("/pages/w"));
  EXPECT_EQ(redirect.status, 308);
  EXPECT_EQ(redirect.header("location"), "/pages/w/");
  // Static files accept no POST. The explicit zero length tells the server that no body follows.
  EXPECT_EQ(
      raw_http(port_, "POST /index.html HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n").status,
      405);
}

TEST_F(HttpAppTest, NotModifiedForAMatchingETag) {
  start(options());
  const auto first = raw_http(port_, get_request("/css/app.css"));
  const std::string etag = first.header("etag");
  // Without a tag the second request would prove nothing, so the test ends here if it is empty.
  ASSERT_FALSE(etag.empty());
  const auto again = raw_http(
      port_, "GET /css/app.css HTTP/1.1\r\nHost: x\r\nIf-None-Match: " + etag + "\r\n\r\n");
  EXPECT_EQ(again.status, 304);
  EXPECT_TRUE(again.body.empty());
}

TEST_F(HttpAppTest, WithoutAUserInterfaceTheRootSaysTheServerRuns) {
  auto o = options();
  // This directory is never created. The root then answers with a built-in page linking to the
  // API, while other static paths are 404.
  o.static_dir = dir_.path() / "no-such-dir";
  start(std::move(o));
  const auto res = raw_http(port_, get_request("/"));
  EXPECT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("running"), std::string::npos);
  EXPECT_NE(res.body.find("href=\"/api/\""), std::string::npos);
  EXPECT_EQ(raw_http(port_, get_request("/css/app.css")).status, 404);
}

TEST_F(HttpAppTest, CorsOnlyForApiPathsAndAllowedOrigins) {
  start(options());
  struct Case {
    std::string name;
    std::string target;
    std::string origin;
    std::string allowed;  // expected Access-Control-Allow-Origin, empty for none
  };
  const std::vector<Case> cases = {
      {"listed origin", "/api/0/info", "https://allowed.example", "https://allowed.example"},
      {"pattern origin", "/api/0/info", "moz-extension://1234-abcd", "moz-extension://1234-abcd"},
      {"other origin", "/api/0/info", "https://evil.example", ""},
      {"prefix of a listed origin", "/api/0/info", "https://allowed.example.evil", ""},
      {"outside /api/", "/css/app.css", "https://allowed.example", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto res =
        raw_http(port_, "GET " + c.target + " HTTP/1.1\r\nHost: localhost\r\nOrigin: " + c.origin +
                            "\r\n\r\n");
    EXPECT_EQ(res.header("access-control-allow-origin"), c.allowed);
  }
  // A preflight is what a browser sends before a cross-origin PUT; the reply must name the method
  // and the header asked for, or the browser will not send the real request.
  const auto preflight = raw_http(port_,
                                  "OPTIONS /api/0/buckets/b HTTP/1.1\r\nHost: localhost\r\n"
                                  "Origin: https://allowed.example\r\n"
                                  "Access-Control-Request-Method: PUT\r\n"
                                  "Access-Control-Request-Headers: content-type\r\n\r\n");
  EXPECT_EQ(preflight.status, 200);
  EXPECT_EQ(preflight.header("access-control-allow-origin"), "https://allowed.example");
  EXPECT_NE(preflight.header("access-control-allow-methods").find("PUT"), std::string::npos);
  EXPECT_EQ(preflight.header("access-control-allow-headers"), "content-type");
}

TEST(CorsOriginList, AddsTheTestingAndExtensionOriginsAndWarnsAboutExtras) {
  {
    // This capture has its own scope, so it is gone before the second one starts and each counts
    // only its own messages.
    testing::LogCapture logs;
    EXPECT_EQ(cors_origin_list({}, false), std::vector<std::string>{"moz-extension://*"});
    EXPECT_EQ(logs.count("additional allowed CORS origins"), 0);
  }
  testing::LogCapture logs;
  // Configured origins come first, then the testing origin, then the extension pattern. The
  // warning lists only the configured ones, a and b.
  EXPECT_EQ(cors_origin_list({"a", "b"}, true),
            (std::vector<std::string>{"a", "b", "http://127.0.0.1:27180/*", "moz-extension://*"}));
  EXPECT_EQ(logs.count("Running with additional allowed CORS origins specified through config or "
                       "CLI argument (could be a security risk): [a, b]"),
            1);
}

TEST(OriginMatches, PatternsAndExactOrigins) {
  struct Case {
    std::string pattern, origin;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:27180/*", "http://127.0.0.1:27180", true},
      {"http://127.0.0.1:27180/*", "http://127.0.0.1:2718", false},
      {"moz-extension://*", "moz-extension://abc", true},
      {"moz-extension://*", "chrome-extension://abc", false},
      {"https://a.example", "HTTPS://A.EXAMPLE", true},
      {"https://a.example", "https://a.example:8080", false},
      {"https://*.example", "https://x.y.example", true},
      {"*", "null", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern + " / " + c.origin);
    EXPECT_EQ(origin_matches(c.pattern, c.origin), c.matches);
  }
}

TEST_F(HttpAppTest, AccessLogLevelsFollowTheStatus) {
  start(options());
  auto web = core::get_logger("web");
  // The logger is looked up by name and shared, so its level is saved here and put back once the
  // lines are checked.
  const auto old_level = web->level();
  web->set_level(spdlog::level::info);
  testing::LogCapture logs;
  (void)raw_http(port_, get_request("/css/app.css"));
  (void)raw_http(port_, get_request("/nope?x=1"));
  const std::string line = "404 (127.0.0.1): GET /nope?x=1 HTTP/1.1";
  // The log line may be written after the client has its response, so the test polls for up to 2
  // seconds (200 times 10 ms).
  for (int i = 0; i < 200 && logs.count(line) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(logs.count(line), 1);
  EXPECT_EQ(logs.count("GET /css/app.css"), 0);  // 200 is DEBUG, below INFO
  web->set_level(old_level);
  EXPECT_EQ(RequestLogHandler::level_for(200), spdlog::level::debug);
  EXPECT_EQ(RequestLogHandler::level_for(304), spdlog::level::debug);
  EXPECT_EQ(RequestLogHandler::level_for(201), spdlog::level::info);
  EXPECT_EQ(RequestLogHandler::level_for(500), spdlog::level::info);
}

TEST_F(HttpAppTest, BindingAPortInUseFails) {
  start(options());
  HttpAppOptions o;
  o.host = "127.0.0.1";
  HttpApp second(o);
  try {
    (void)second.bind(port_);
    FAIL() << "bind succeeded on a port in use";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EADDRINUSE) << e.what();
  }
  HttpAppOptions bad;
  bad.host = "203.0.113.7";  // an address this machine does not have
  HttpApp third(bad);
  // Here the address is at fault, not the port: even port 0 cannot be bound on it.
  EXPECT_THROW((void)third.bind(0), std::system_error);
}

TEST_F(HttpAppTest, StopLetsRequestsInFlightFinishAndRefusesNewConnections) {
  start(options());
  // The request blocks until its response arrives, so it runs on its own thread while this one
  // calls stop.
  auto slow =
      std::async(std::launch::async, [this] { return raw_http(port_, get_request("/api/slow")); });
  // After 100 ms the request should be inside the handler, which sleeps for 400 ms, so stop
  // arrives with roughly 300 ms of work left.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  app_->stop();
  EXPECT_EQ(slow.get().status, 200);
  // With the last request answered, serve must return, and the port must then refuse connections.
  EXPECT_EQ(serving_.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_THROW(raw_http(port_, get_request("/")), std::runtime_error);
}

TEST(HttpAppStop, StopAtAnyMomentAroundServeEndsIt) {
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    HttpAppOptions o;
    o.host = "127.0.0.1";
    HttpApp app(o);
    (void)app.bind(0);
    // Declared after app, so on leaving the scope the future is destroyed first and waits for the
    // thread that uses app.
    auto serving = std::async(std::launch::async, [&] { app.serve(); });
    // Even rounds stop at once, possibly before serve has begun; odd rounds wait 1, 3, up to 19 ms
    // to land during startup or after it. A stop that comes first must not be forgotten, or serve
    // would run on.
    if (i % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(i));
    app.stop();
    ASSERT_EQ(serving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }
}

}  // namespace
}  // namespace hl::server
