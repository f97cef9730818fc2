// Requests that are wrong in every way the HTTP layer can see: each gets a clear error answer,
// the server keeps serving, and nothing stored changes.
#include <chrono>

#include <gtest/gtest.h>

#include "tests/e2e/e2e.h"
#include "tests/testing/http_raw.h"

namespace hl::e2e {
namespace {

using testing::raw_http;
using testing::ServerHome;
using testing::ServerProcess;

// Sends faulty requests to a real server as raw HTTP text, so the test controls every header and
// byte. request and multipart build that text with a Content-Length taken from the body, and a
// table pairs each request with the status and part of the message it must get. The loop sends
// them one by one to the same server, and an ordinary client checks after each that it still
// answers. An export taken before the first bad request is compared with one taken after the last.
std::string request(const std::string& method, const std::string& target, const std::string& body,
                    const std::string& content_type = "application/json") {
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n";
  if (!content_type.empty()) text += "Content-Type: " + content_type + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return text;
}

// Each part opens with two dashes and the boundary, and two more dashes after the last boundary
// end the body. The content must not contain the boundary itself.
std::string multipart(const std::string& filename, const std::string& content) {
  const std::string boundary = "XyZBoundary";
  const std::string body = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                           filename + "\"\r\nContent-Type: application/json\r\n\r\n" + content +
                           "\r\n--" + boundary + "--\r\n";
  return request("POST", "/api/0/import", body, "multipart/form-data; boundary=" + boundary);
}

// GoogleTest builds a new fixture for each parameter, so each storage method starts with its own
// home. As a member, the home outlives the server created in the test body.
class BadInput : public ::testing::TestWithParam<std::string> {
 protected:
  ServerHome home_;
};

TEST_P(BadInput, ClearAnswersAndNothingChanges) {
  ServerProcess server(home_, {"--storage", GetParam()});
  auto c = server.client();
  create_bucket(*c, "b1");
  ASSERT_EQ(post_json(*c, "/api/0/buckets/b1/events",
                      {{"timestamp", "2024-01-01T10:00:00Z"}, {"data", {{"k", "v"}}}})
                ->status,
            200);
  // Also the body of one case: importing it again must fail because "b1" is already there.
  const Json before = export_all(*c);

  // Brackets nested 2000 deep but properly closed, so the depth is the only thing wrong with the
  // JSON.
  const std::string deep = std::string(2000, '[') + std::string(2000, ']');
  struct Case {
    std::string name;
    std::string request;
    int status;
    std::string message_part;  // in the JSON body's "message"
  };
  // Bad dates, limits and members inside readable JSON are expected as 500, while event ids that
  // do not fit the route's pattern get 404. In the list with one bad event the first is valid, so
  // the final comparison also shows that it was not stored alone. The oversized request announces
  // 300000000 bytes but sends two, so the server has to refuse it by the announced length.
  const std::vector<Case> cases = {
      {"malformed JSON", request("POST", "/api/0/buckets/b1/events", "{\"timestamp\": "), 400,
       "not valid JSON"},
      {"empty body", request("POST", "/api/0/buckets/b1/events", ""), 400, "empty"},
      {"wrong content type", request("POST", "/api/0/buckets/b1/events", "{}", "text/plain"), 415,
       "application/json"},
      {"form content type",
       request("POST", "/api/0/buckets/b2", "type=x", "application/x-www-form-urlencoded"), 415,
       "application/json"},
      {"nested too deeply", request("POST", "/api/0/buckets/b1/events", deep), 400, "nested"},
      {"a number as events", request("POST", "/api/0/buckets/b1/events", "5"), 400, ""},
      {"event with an unknown member",
       request("POST", "/api/0/buckets/b1/events", R"({"timestamp":"2024-01-01","x":1})"), 500,
       "unexpected key 'x'"},
      {"event list with one bad event",
       request("POST", "/api/0/buckets/b1/events",
               R"([{"timestamp":"2024-01-02T00:00:00Z"},{"timestamp":"never"}])"),
       500, "never"},
      {"bucket without hostname",
       request("POST", "/api/0/buckets/b2", R"({"type":"t","client":"c"})"), 500,
       "Missing required member 'hostname'"},
      {"bucket with a number as type",
       request("POST", "/api/0/buckets/b2", R"({"type":1,"client":"c","hostname":"h"})"), 500,
       "'type'"},
      {"limit not a number", request("GET", "/api/0/buckets/b1/events?limit=ten", "", ""), 500,
       "'limit'"},
      {"start not a date", request("GET", "/api/0/buckets/b1/events?start=monday", "", ""), 500,
       "'start'"},
      {"count end not a date", request("GET", "/api/0/buckets/b1/events/count?end=x", "", ""), 500,
       "'end'"},
      {"negative event id", request("GET", "/api/0/buckets/b1/events/-1", "", ""), 404,
       "No such route"},
      {"event id with a fraction", request("DELETE", "/api/0/buckets/b1/events/1.5", "", ""), 404,
       "No such route"},
      {"event id too large",
       request("DELETE", "/api/0/buckets/b1/events/99999999999999999999999", "", ""), 404,
       "No such route"},
      {"unknown route", request("GET", "/api/0/nothing", "", ""), 404, "No such route"},
      {"method not allowed", request("PATCH", "/api/0/info", "{}"), 405, "not allowed"},
      {"oversized body",
       "POST /api/0/buckets/b1/events HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
       "application/json\r\nContent-Length: 300000000\r\n\r\n{}",
       413, ""},
      {"upload that is not JSON", multipart("x.json", "this is not json"), 500,
       "is not a JSON document"},
      {"upload without buckets", multipart("x.json", "{\"other\": 1}"), 500, "buckets"},
      {"import body without buckets", request("POST", "/api/0/import", "{}"), 500, "buckets"},
      {"import of a bucket that exists", request("POST", "/api/0/import", before.dump()), 400,
       "'b1' already exists"},
      {"heartbeat without pulsetime",
       request("POST", "/api/0/buckets/b1/heartbeat",
               R"({"timestamp":"2024-01-01T11:00:00Z","data":{}})"),
       400, "pulsetime"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto res = raw_http(server.port(), tc.request);
    EXPECT_EQ(res.status, tc.status) << res.body;
    EXPECT_EQ(res.header("content-type"), "application/json");
    Json body;
    ASSERT_NO_THROW(body = Json::parse(res.body)) << res.body;
    // Asserted, because the next check reads the member as a string.
    ASSERT_TRUE(body.is_object() && body.contains("message")) << res.body;
    EXPECT_NE(body["message"].get<std::string>().find(tc.message_part), std::string::npos)
        << res.body;
    // Asked after each case, so that a server that died is reported under the request that caused
    // it.
    ASSERT_EQ(c->Get("/api/0/info")->status, 200);
  }
  // A body shorter than its Content-Length: the server gives up after its read time-out.
  const std::string truncated =
      "POST /api/0/buckets/b1/events HTTP/1.1\r\nHost: localhost\r\n"
      "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"timestamp\"";
  // Only 12 of the 100 announced bytes are sent. The 20 seconds must be longer than the server's
  // read time-out, or the test would give up before the answer comes.
  EXPECT_EQ(raw_http(server.port(), truncated, std::chrono::seconds(20)).status, 400);
  // One comparison covers all the requests above, the truncated one included.
  EXPECT_EQ(export_all(*c), before);
}

// Each name reaches the server's --storage option through GetParam, so the whole table runs once
// for each of them.
INSTANTIATE_TEST_SUITE_P(Storages, BadInput, ::testing::Values("memory", "sqlite"));

}  // namespace
}  // namespace hl::e2e
