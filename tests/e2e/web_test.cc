// The web application around the REST interface, through the real program: the host header
// check, CORS, custom pages, refused paths, the self-description, compression, the access log and
// the internal-error answer.
#include <fstream>

#include <gtest/gtest.h>

#include "tests/e2e/e2e.h"
#include "tests/testing/http_raw.h"

namespace hl::e2e {
namespace {

namespace fs = std::filesystem;
using testing::get_request;
using testing::raw_http;
using testing::ServerHome;
using testing::ServerProcess;
using testing::ServerStart;

TEST(HostHeader, OnlyLocalNamesAndTheConfiguredHostPass) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "memory", "--host", "127.0.0.2"});
  struct Case {
    std::string name, host;
    int status;
  };
  const std::vector<Case> cases = {
      {"localhost with a port", "localhost:5600", 200},
      {"127.0.0.1", "127.0.0.1", 200},
      {"the configured host with any port", "127.0.0.2:1", 200},
      {"the configured host", "127.0.0.2", 200},
      {"another machine", "evil.example:5600", 400},
      {"upper case", "LOCALHOST", 400},
      {"a name that starts like localhost", "localhost.evil.example", 400},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto res = raw_http(server.port(), get_request("/api/0/info", tc.host),
                              std::chrono::seconds(10), server.address());
    EXPECT_EQ(res.status, tc.status);
    if (tc.status == 400) {
      // The message repeats the header as it was sent, including the port, for example
      // "evil.example:5600".
      EXPECT_EQ(Json::parse(res.body),
                Json({{"message", "host header is invalid (was " + tc.host + ")"}}));
    }
  }
  // HTTP/1.0 allows a request without a Host header, while HTTP/1.1 requires one. The older
  // version therefore makes this a well-formed request that only the application's own check turns
  // down.
  const auto missing = raw_http(server.port(), "GET /api/0/info HTTP/1.0\r\n\r\n",
                                std::chrono::seconds(10), server.address());
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(Json::parse(missing.body), Json({{"message", "host header is missing"}}));
}

TEST(HostHeader, ListeningOnAllAddressesDisablesTheCheckWithAWarning) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "memory", "--host", "0.0.0.0"});
  // The same kind of foreign name gets 400 in the test above; here it must pass.
  const auto res = raw_http(server.port(), get_request("/api/0/info", "evil.example"));
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(server.wait_for_stderr(
      "Server is listening on 0.0.0.0, host header check is disabled (potential security "
      "issue)."));
}

// Builds a request whose Host is local, so it gets through the host header check and the Origin
// alone decides the outcome.
std::string origin_request(const std::string& origin) {
  return "GET /api/0/info HTTP/1.1\r\nHost: localhost\r\nOrigin: " + origin + "\r\n\r\n";
}

// The allowed origins depend on the mode and the command line, so each case starts its own server.
// The testing origin appears twice, once per mode, to show that only the mode changes the answer.
TEST(Cors, OriginsAllowedByModeAndSettings) {
  struct Case {
    std::string name;
    bool testing;
    std::vector<std::string> extra_args;
    std::string origin;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"unknown origin", false, {}, "https://evil.example", false},
      {"browser extension", false, {}, "moz-extension://0a1b2c", true},
      {"testing origin outside testing mode", false, {}, "http://127.0.0.1:27180", false},
      {"testing origin in testing mode", true, {}, "http://127.0.0.1:27180", true},
      {"configured origin",
       false,
       {"--cors-origins", "https://a.example,,https://b.example"},
       "https://b.example",
       true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    ServerHome home;
    std::vector<std::string> args = {"--storage", "memory"};
    args.insert(args.end(), tc.extra_args.begin(), tc.extra_args.end());
    ServerProcess server(home, ServerStart{.args = args, .testing = tc.testing});
    const auto res = raw_http(server.port(), origin_request(tc.origin));
    // An origin that is not allowed still gets a normal 200. CORS works by leaving out the
    // response header, and it is the browser that then withholds the answer from the page.
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.header("access-control-allow-origin"), tc.allowed ? tc.origin : "");
    const std::string warning = "Running with additional allowed CORS origins";
    const std::string err = server.stderr_text();
    // The warning belongs to configured origins only. The option has an empty entry between two
    // commas, "a,,b", and the logged list must show just the two real origins.
    if (tc.extra_args.empty()) {
      EXPECT_EQ(err.find(warning), std::string::npos);
    } else {
      const size_t at = err.find(warning);
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(err.find(warning, at + 1), std::string::npos);  // once
      EXPECT_NE(err.find("[https://a.example, https://b.example]"), std::string::npos);
    }
  }
}

TEST(CustomPages, ServedListedEscapedAndConfined) {
  ServerHome home;
  // Only pages/w is served, and the secret file lies two levels above it. On disk
  // "w/../../secret.txt" goes from w to pages to the root and does name that file, so the dot-dot
  // cases aim at something that exists.
  const fs::path pages = home.root() / "pages";
  fs::create_directories(pages / "w");
  std::ofstream(pages / "w/index.html") << "<p>watcher page</p>";
  std::ofstream(home.root() / "secret.txt") << "TOP SECRET";
  // The link sits inside the served directory and its URL has no dot-dot, so looking at the text
  // of the path is not enough to notice that it leads outside.
  fs::create_symlink(home.root() / "secret.txt", pages / "w/leak.txt");
  ServerProcess server(home,
                       {"--storage", "memory", "--custom-static", "w=" + (pages / "w").string()});
  EXPECT_TRUE(server.wait_for_stderr("Using custom_static: {'w': '" + (pages / "w").string()));
  struct Case {
    std::string name, target;
    int status;
    std::string body_part;
  };
  // "%3Cx%3E" decodes to "<x>", and the error text must carry it as "&lt;x&gt;" so that a browser
  // does not read it as markup. The dot-dot cases come in plain and percent-encoded form, since a
  // check made before decoding would miss the second.
  const std::vector<Case> cases = {
      {"page names", "/pages/", 200, "\"w\""},
      {"page index", "/pages/w/", 200, "watcher page"},
      {"unknown page", "/pages/x/a.js", 404, "Static content: a.js of watcher: x not found!"},
      {"escaped name", "/pages/%3Cx%3E/a.js", 404, "of watcher: &lt;x&gt; not found!"},
      {"dot-dot", "/pages/w/../../secret.txt", 404, ""},
      {"encoded dot-dot", "/pages/w/%2e%2e/%2e%2e/secret.txt", 404, ""},
      {"symlink out", "/pages/w/leak.txt", 404, ""},
      {"root dot-dot", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd", 404, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Targets are sent as they stand, because an ordinary client may fold dot segments away before
    // the server sees them.
    const auto res = raw_http(server.port(), get_request(tc.target));
    EXPECT_EQ(res.status, tc.status);
    // An empty body_part is found at position 0 and always matches, so those cases rest on the
    // status and on the two searches below. "root:" is how /etc/passwd usually begins.
    EXPECT_NE(res.body.find(tc.body_part), std::string::npos) << res.body;
    EXPECT_EQ(res.body.find("TOP SECRET"), std::string::npos);
    EXPECT_EQ(res.body.find("root:"), std::string::npos);
  }
}

TEST(SelfDescription, OpenApiDocumentAndBrowsablePage) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "memory"});
  auto c = server.client();
  const Json doc = body_json(c->Get("/api/openapi.json"));
  EXPECT_EQ(doc["openapi"], "3.1.0");
  for (const char* path :
       {"/api/0/info", "/api/0/buckets/", "/api/0/buckets/{bucket_id}",
        "/api/0/buckets/{bucket_id}/events", "/api/0/buckets/{bucket_id}/events/count",
        "/api/0/buckets/{bucket_id}/events/{event_id}", "/api/0/buckets/{bucket_id}/heartbeat",
        "/api/0/export", "/api/0/buckets/{bucket_id}/export", "/api/0/import", "/api/0/log"}) {
    EXPECT_TRUE(doc["paths"].contains(path)) << path;
  }
  const Json heartbeat = doc["paths"]["/api/0/buckets/{bucket_id}/heartbeat"]["post"];
  EXPECT_NE(
      heartbeat.dump().find("Largest timewindow allowed between heartbeats for them to merge"),
      std::string::npos);
  EXPECT_NE(doc["paths"]["/api/0/buckets/{bucket_id}"]["delete"].dump().find(
                "Needs to be =1 to delete a bucket it non-testing mode"),
            std::string::npos);
  for (const char* model : {"Info", "CreateBucket", "UpdateBucket", "Event", "Bucket", "Export"}) {
    EXPECT_TRUE(doc["components"]["schemas"].contains(model)) << model;
  }
  // Every reference points at a component that exists.
  const std::string text = doc.dump();
  // Each hit is followed by the component name up to the closing quote. The prefix has 21
  // characters, so for "#/components/schemas/Event" the name starts at at + 21 and is "Event".
  // Searching again from at + 1 moves past the current hit.
  for (size_t at = text.find("#/components/schemas/"); at != std::string::npos;
       at = text.find("#/components/schemas/", at + 1)) {
    const size_t start = at + std::string("#/components/schemas/").size();
    const std::string name = text.substr(start, text.find('"', start) - start);
    EXPECT_TRUE(doc["components"]["schemas"].contains(name)) << name;
  }
  auto page = c->Get("/api/");
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // The page comes in two forms, and the test accepts whichever the server sends. With the viewer,
  // its script, style and start files must be served too; without it, the page has to link the
  // document and list the paths, with the angle brackets escaped.
  const bool viewer = page->body.find("swagger-ui-bundle.js") != std::string::npos;
  if (viewer) {
    EXPECT_EQ(c->Get("/api/apidocs/swagger-ui-bundle.js")->status, 200);
    EXPECT_EQ(c->Get("/api/apidocs/swagger-ui.css")->status, 200);
    EXPECT_EQ(c->Get("/api/apidocs/init.js")->status, 200);
  } else {
    EXPECT_NE(page->body.find("/api/openapi.json"), std::string::npos);
    EXPECT_NE(page->body.find("/api/0/buckets/&lt;bucket_id&gt;/heartbeat"), std::string::npos);
  }
  EXPECT_EQ(page->body.find("http://"), std::string::npos);  // nothing fetched from elsewhere
  EXPECT_EQ(page->body.find("https://"), std::string::npos);
  auto root = c->Get("/");
  EXPECT_EQ(root->status, 200);
}

// Answers are compressed with gzip even for clients that also accept brotli, which the HTTP
// library would otherwise pick at a quality that costs about a second per 500 KB.
TEST(Compression, ClientsThatAcceptBrotliGetGzip) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "memory"});
  auto c = server.client();
  struct Case {
    const char* accept;
    const char* encoding;
  };
  // A client that offers only brotli gets the plain body and not an error. Gzip is used only where
  // the client names it.
  for (const Case& tc : {Case{"gzip, deflate, br, zstd", "gzip"}, Case{"br", ""},
                         Case{"gzip", "gzip"}, Case{"identity", ""}}) {
    SCOPED_TRACE(tc.accept);
    const auto res = c->Get("/api/openapi.json", {{"Accept-Encoding", tc.accept}});
    // A failed connection leaves no response to look at, so the test stops here before the
    // pointer-like access below.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Encoding"), tc.encoding);
    EXPECT_EQ(body_json(res)["openapi"], "3.1.0");  // the client undid the coding
  }
}

TEST(AccessLog, FailuresAtInfoSuccessesOnlyWhenVerbose) {
  ServerHome home;
  {
    ServerProcess server(home, {"--storage", "memory"});
    auto c = server.client();
    ASSERT_EQ(c->Get("/api/0/info")->status, 200);
    ASSERT_EQ(c->Get("/api/0/buckets/nope")->status, 404);
    // The 404 was requested after the 200. Waiting for its line first gives the earlier request
    // time to be logged, which makes the absence checked next meaningful.
    EXPECT_TRUE(
        server.wait_for_stderr("[INFO ]: 404 (127.0.0.1): GET /api/0/buckets/nope HTTP/1.1"));
    EXPECT_EQ(server.stderr_text().find("GET /api/0/info HTTP/1.1"), std::string::npos);
  }
  // The first server has ended with its scope, so this one can take over the same home.
  ServerProcess verbose(home, {"--storage", "memory", "--verbose"});
  auto c = verbose.client();
  ASSERT_EQ(c->Get("/api/0/info")->status, 200);
  EXPECT_TRUE(verbose.wait_for_stderr("[DEBUG]: 200 (127.0.0.1): GET /api/0/info HTTP/1.1"));
}

TEST(InternalErrors, DetailsOnlyInTestingMode) {
  for (bool testing : {true, false}) {
    SCOPED_TRACE(testing);
    ServerHome home;
    ServerProcess server(home, ServerStart{.args = {"--storage", "memory"}, .testing = testing});
    auto c = server.client();
    // The bucket has to exist, otherwise the request below could fail with 404 before "limit=ten"
    // is looked at.
    create_bucket(*c, "b1");
    auto res = c->Get("/api/0/buckets/b1/events?limit=ten");
    EXPECT_EQ(res->status, 500);
    const Json body = body_json(res);
    EXPECT_NE(body["message"].get<std::string>().find("'limit'"), std::string::npos);
    // The message names the parameter in both modes, but the "exception" field is for testing mode
    // alone.
    EXPECT_EQ(body.contains("exception"), testing);
    // Indented JSON in testing mode, compact otherwise; a line end at the end either way.
    EXPECT_EQ(res->body.find('\n') != res->body.size() - 1, testing) << res->body;
    // The check above cannot notice a missing line end in testing mode: find() would give npos,
    // which also differs from size - 1. This one covers that case for both modes.
    EXPECT_EQ(res->body.back(), '\n');
  }
}

}  // namespace
}  // namespace hl::e2e
