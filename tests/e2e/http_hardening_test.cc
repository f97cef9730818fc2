// The HTTP face under hostile or unusual clients: every request on a connection answered in
// order, framing that could be read two ways refused, paths routed before they are decoded,
// bodies read whole, and nothing half-stored.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/e2e.h"
#include "tests/testing/http_raw.h"

namespace hl::e2e {
namespace {

using testing::raw_exchange;
using testing::raw_http;
using testing::RawSocket;
using testing::ServerHome;
using testing::ServerProcess;
using testing::ServerStart;

// A request with a Content-Length for `body` (none when `body` is absent) and extra header lines.
std::string req(const std::string& method, const std::string& target,
                const std::optional<std::string>& body = std::nullopt,
                const std::string& headers = "") {
  // The headers argument is pasted in unchanged, so each line in it must bring its own CRLF, as
  // CLOSE does.
  std::string text = method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers;
  // An absent body and an empty one differ: without a body no Content-Length is sent at all, while
  // an empty string sends Content-Length: 0. The size counts bytes, so a NUL inside the body is
  // covered by the length.
  if (body) {
    text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body->size()) +
            "\r\n\r\n" + *body;
  } else {
    text += "\r\n";
  }
  return text;
}

// Added to the last request of a pipelined run, so that the server ends the connection after that
// answer.
const std::string CLOSE = "Connection: close\r\n";
const std::string EVENT = R"({"timestamp":"2024-10-01T00:00:00Z","duration":1,"data":{"k":"v"}})";
const std::string QUERY = R"({"query":["RETURN = 1;"],"timeperiods":["2024-01-01/2024-01-02"]})";
// The length 8 is needed because the text begins with a NUL; built from the bare literal, the
// string would end there and be empty.
const std::string NUL_TAIL = std::string("\0garbage", 8);

class HttpHardening : public ::testing::Test {
 protected:
  // Each test gets its own server with one empty bucket, b1. The tests count or export against
  // this starting state.
  void SetUp() override {
    server_ =
        std::make_unique<ServerProcess>(home_, std::vector<std::string>{"--storage", "sqlite"});
    client_ = server_->client();
    create_bucket(*client_, "b1");
  }
  // The route answers with a bare number. -1 marks an answer that is absent or not 200, a value no
  // real count can have.
  [[nodiscard]] std::int64_t count(const std::string& bucket) const {
    auto res = client_->Get(("/api/0/buckets/" + bucket + "/events/count").c_str());
    return res && res->status == 200 ? std::stoll(res->body) : -1;
  }

  // Members are destroyed in reverse order: the client, then the server, then the home. Keep home_
  // first, so the directory outlives the process that uses it.
  ServerHome home_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<httplib::Client> client_;
};

// Bytes on one connection and the answers that must come back, in order.
TEST_F(HttpHardening, EveryRequestOnAConnectionIsAnsweredInOrder) {
  // Ninety-nine requests keep the connection open and the hundredth asks to close it, so exactly
  // one hundred answers are due before the end.
  std::string hundred;
  for (int i = 0; i < 99; ++i) hundred += req("GET", "/api/0/info");
  hundred += req("GET", "/api/0/info", std::nullopt, CLOSE);
  struct Case {
    std::string name;
    std::string bytes;
    // When true, the client shuts its sending side after the bytes. Those cases carry no
    // Connection: close, so the server has to answer what it already holds and then end the
    // connection by itself.
    bool half_close;
    std::vector<int> statuses;
    std::string message_part;  // in the first answer's body
    int stored = 0;            // events added to b1
  };
  // Some cases also fix where a request ends. The newline after a complete body must not be
  // answered as a second request, and a POST without a length is refused with 400 yet the GET
  // behind it still gets its 200. Where the framing is ambiguous, a single 400 is due and the
  // leftover bytes must bring no further answer.
  const std::vector<Case> cases = {
      {"two pipelined in one write",
       req("GET", "/api/0/info") + req("GET", "/api/0/buckets/", std::nullopt, CLOSE),
       false,
       {200, 200},
       "hostname"},
      {"a hundred pipelined", hundred, false, std::vector<int>(100, 200), "hostname"},
      {"body then half-close",
       req("POST", "/api/0/buckets/b1/events", EVENT + "\n") + "\n",
       true,
       {200},
       "null",
       1},
      {"pipelined then half-close",
       req("GET", "/api/0/info") + req("POST", "/api/0/buckets/b1/events", EVENT),
       true,
       {200, 200},
       "hostname",
       1},
      {"POST without length is an empty body",
       req("POST", "/api/0/buckets/b1/events") + req("GET", "/api/0/info", std::nullopt, CLOSE),
       false,
       {400, 200},
       "empty"},
      {"PUT without length is an empty body",
       req("PUT", "/api/0/buckets/b1", std::nullopt, CLOSE),
       false,
       {400},
       "empty"},
      {"two Host headers",
       "GET /api/0/info HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n",
       false,
       {400},
       "more than one Host"},
      {"two Content-Length values",
       "POST /api/0/buckets/b1/events HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n"
       "Content-Length: 70\r\n\r\n{}",
       false,
       {400},
       "different values"},
      {"Content-Length and Transfer-Encoding",
       "POST /api/0/buckets/b1/events HTTP/1.1\r\nHost: localhost\r\nContent-Length: 2\r\n"
       "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       false,
       {400},
       "both"},
      {"folded header line",
       "GET /api/0/info HTTP/1.1\r\nHost: localhost\r\n evil.example\r\n\r\n",
       false,
       {400},
       "Folded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, because the cases share b1 and some of them add an event to it.
    const auto before = count("b1");
    const auto exchange = raw_exchange(server_->port(), c.bytes, c.half_close);
    std::vector<int> statuses;
    for (const auto& a : exchange.answers) statuses.push_back(a.status);
    // Comparing whole lists catches a missing, an extra and a misplaced answer alike.
    EXPECT_EQ(statuses, c.statuses);
    // Must hold for the refused requests too, although they never asked to close: after unclear
    // framing the server cannot tell where a next request would start.
    EXPECT_TRUE(exchange.closed);
    // Guards the access to the first answer; with none at all, the comparison of statuses has
    // already failed.
    if (!exchange.answers.empty()) {
      EXPECT_NE(exchange.answers[0].body.find(c.message_part), std::string::npos)
          << exchange.answers[0].body;
    }
    EXPECT_EQ(count("b1"), before + c.stored);
  }
}

// Bodies are read whole and refused with 400 when they cannot be read; nothing is stored.
TEST_F(HttpHardening, UnreadableBodiesAre400AndStoreNothing) {
  // The whole export is compared, not a count, so a changed bucket or an altered event would show
  // as well.
  const Json before = export_all(*client_);
  struct Case {
    std::string name;
    std::string target;
    std::string body;
    std::string message_part;
  };
  // 1e400 is correct JSON grammar but exceeds the largest double, about 1.8e308. In the case with
  // two events the first one is sound, so it also shows that a good event is not kept when a later
  // one in the same list is refused.
  const std::vector<Case> cases = {
      {"NUL in an event", "/api/0/buckets/b1/events", EVENT + NUL_TAIL, "NUL"},
      {"NUL in a heartbeat", "/api/0/buckets/b1/heartbeat?pulsetime=5", EVENT + NUL_TAIL, "NUL"},
      {"NUL in a query", "/api/0/query/", QUERY + NUL_TAIL, "NUL"},
      {"number out of range in events", "/api/0/buckets/b1/events", "[1e400]", "not valid JSON"},
      {"number out of range in an event", "/api/0/buckets/b1/events",
       R"({"timestamp":"2024-10-01T00:00:00Z","duration":1e400})", "not valid JSON"},
      {"number out of range in a query", "/api/0/query/", "[1e400]", "not valid JSON"},
      {"event data that is a list", "/api/0/buckets/b1/events",
       R"({"timestamp":"2024-10-01T00:00:00Z","data":[1,2]})", "'data'"},
      {"event data that is text, second in a list", "/api/0/buckets/b1/events",
       "[" + EVENT + R"(,{"timestamp":"2024-10-02T00:00:00Z","data":"x"}])", "'data'"},
      {"event data that is null", "/api/0/buckets/b1/events",
       R"({"timestamp":"2024-10-01T00:00:00Z","data":null})", "'data'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sent as raw bytes with the length of the full body, so the NUL and what follows it belong to
    // the body and must be looked at.
    const auto res = raw_http(server_->port(), req("POST", c.target, c.body));
    EXPECT_EQ(res.status, 400) << res.body;
    EXPECT_NE(res.body.find(c.message_part), std::string::npos) << res.body;
  }
  EXPECT_EQ(export_all(*client_), before);
}

// The path is split into segments before they are decoded: an encoded "/" stays inside its
// segment, and a segment that is not UTF-8 is refused.
TEST_F(HttpHardening, EncodedSlashStaysInItsSegment) {
  // Stores a real event, so that the path built below would hit something if it were decoded too
  // early.
  ASSERT_EQ(post_json(*client_, "/api/0/buckets/b1/events", Json::parse(EVENT))->status, 200);
  const std::int64_t id = body_json(client_->Get("/api/0/buckets/b1/events"))[0]["id"];
  // Decoded before splitting, this would read as /api/0/buckets/b1/events/ plus the id, and the
  // DELETE would remove the event. Split first, it is one segment naming a bucket that does not
  // exist.
  const std::string escaped = "/api/0/buckets/b1%2Fevents%2F" + std::to_string(id);

  auto res = raw_http(server_->port(), req("DELETE", escaped));
  EXPECT_EQ(res.status, 404) << res.body;
  EXPECT_NE(res.body.find("no bucket named b1/events/" + std::to_string(id)), std::string::npos)
      << res.body;
  // The event is still there, so the 404 was not sent after a deletion.
  EXPECT_EQ(count("b1"), 1);

  // A bucket whose id holds "/" can be created, read and deleted.
  res = raw_http(server_->port(), req("POST", "/api/0/buckets/a%2Fb",
                                      R"({"type":"t","client":"c","hostname":"h"})"));
  EXPECT_EQ(res.status, 200) << res.body;
  res = raw_http(server_->port(), req("GET", "/api/0/buckets/a%2Fb"));
  ASSERT_EQ(res.status, 200) << res.body;
  // The id is stored in its decoded form; only the path needs the escape.
  EXPECT_EQ(Json::parse(res.body)["id"], "a/b");
  EXPECT_EQ(raw_http(server_->port(), req("DELETE", "/api/0/buckets/a%2Fb")).status, 200);

  // Four ways to be unreadable: a byte that never occurs in UTF-8, an overlong form of "/", an
  // encoded surrogate, and an escape whose digits are not hexadecimal. The overlong form matters
  // because a lax decoder would turn it into a slash.
  for (const char* target :
       {"/api/0/buckets/bad%FFutf8", "/api/0/buckets/bad%C0%AFutf8/events",
        "/api/0/buckets/bad%ED%A0%80utf8/export", "/api/0/buckets/bad%zzescape"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(raw_http(server_->port(), req("GET", target)).status, 400);
    // The same paths with a body fit for creating a bucket: the refusal must not depend on the
    // method.
    EXPECT_EQ(raw_http(server_->port(), req("POST", target, R"({"type":"t","client":"c",
                                                                "hostname":"h"})"))
                  .status,
              400);
  }
  // Only b1 is left: a/b was deleted above, and none of the refused paths created a bucket.
  EXPECT_EQ(body_json(client_->Get("/api/0/buckets/")).size(), 1u);
}

// An import stores all of its buckets or none; an id that exists is named in a 400.
TEST_F(HttpHardening, ImportIsAllOrNothing) {
  const Json before = export_all(*client_);
  // Builds a bucket record with all its members, so that a case differs from a sound import only
  // in its id or its events.
  auto record = [](const std::string& id, const Json& events) {
    return Json{{"id", id},
                {"type", "t"},
                {"client", "c"},
                {"hostname", "h"},
                {"created", "2024-01-01T00:00:00+00:00"},
                {"events", events}};
  };
  const Json good_events = Json::array({Json::parse(EVENT)});
  struct Case {
    std::string name;
    Json buckets;
    int status;
    std::string message_part;
  };
  // In each case one bucket is acceptable and another is not. With new1 and new2, the sound bucket
  // comes before the faulty one, so anything stored on the way has to be undone.
  const std::vector<Case> cases = {
      {"existing id second",
       {{"new1", record("new1", good_events)}, {"b1", record("b1", good_events)}},
       400,
       "'b1' already exists"},
      {"faulty second bucket",
       {{"new1", record("new1", good_events)},
        {"new2", record("new2", Json::array({{{"timestamp", "never"}}}))}},
       500,
       "never"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto res = post_json(*client_, "/api/0/import", {{"buckets", c.buckets}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_NE(res->body.find(c.message_part), std::string::npos) << res->body;
    // Checked after each case, which also shows that the next one starts from an unchanged store.
    EXPECT_EQ(export_all(*client_), before);
  }
}

// The older storage layout answers an event's deletion with the number of events removed.
TEST(HttpHardeningOrm, DeleteOfAnEventAnswersTheCount) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "orm"});
  auto c = server.client();
  create_bucket(*c, "b1");
  ASSERT_EQ(post_json(*c, "/api/0/buckets/b1/events", Json::parse(EVENT))->status, 200);
  const std::int64_t id = body_json(c->Get("/api/0/buckets/b1/events"))[0]["id"];
  const std::string path = "/api/0/buckets/b1/events/" + std::to_string(id);
  // The extra parentheses are needed: the preprocessor does not group by braces and would split
  // the macro's arguments at the comma.
  EXPECT_EQ(body_json(c->Delete(path.c_str())), (Json{{"success", 1}}));
  EXPECT_EQ(body_json(c->Delete(path.c_str())), (Json{{"success", 0}}));
}

// A bucket created in a zone east of UTC keeps its instant through export and import.
TEST(HttpHardeningZone, CreationTimeKeepsItsOffset) {
  ServerHome home;
  ServerProcess server(home,
                       ServerStart{.args = {"--storage", "sqlite"}, .env = {{"TZ", "HLT-9"}}});
  auto c = server.client();
  create_bucket(*c, "b1");
  const Json exported = export_all(*c);
  const std::string created = exported["buckets"]["b1"]["created"];
  // The offset is the last six characters of the timestamp.
  EXPECT_EQ(created.substr(created.size() - 6), "+09:00") << created;
  // The bucket has to go first, since an import that names an existing id is refused.
  ASSERT_EQ(c->Delete("/api/0/buckets/b1")->status, 200);
  ASSERT_EQ(post_json(*c, "/api/0/import", exported)->status, 200);
  // Compared as text, so both the instant and the written offset must survive.
  EXPECT_EQ(export_all(*c)["buckets"]["b1"]["created"], created);
}

// Hundreds of clients trickling their headers hold connections, yet others are served; a head
// that does not arrive within the server's limit is answered 408.
TEST(HttpHardeningSlow, SlowClientsDoNotStarveOthers) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "memory"});
  std::vector<std::unique_ptr<RawSocket>> slow;
  // Each of the 300 connections sends a request line and never the blank line that ends a head, so
  // the server is left waiting on all of them.
  for (int i = 0; i < 300; ++i) {
    slow.push_back(std::make_unique<RawSocket>(server.port()));
    ASSERT_TRUE(slow.back()->send("GET /api/0/info HTTP/1.1\r\n"));
  }
  for (int round = 0; round < 3; ++round) {
    // The result is dropped on purpose: what is tested is the other client, not whether a trickled
    // line still goes out.
    for (auto& s : slow) (void)s->send("X-Slow: 1\r\n");
    auto c = server.client();
    // Two seconds is well below the 10 s head limit, so a server that could answer only after
    // dropping the slow clients would fail here instead of passing late.
    c->set_connection_timeout(std::chrono::seconds(2));
    c->set_read_timeout(std::chrono::seconds(2));
    const auto res = c->Get("/api/0/info");
    ASSERT_TRUE(res) << "round " << round << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  // The head limit is 10 s from its first byte: the slow clients are answered 408 and closed.
  const std::string answer = slow.front()->read_all(std::chrono::seconds(15));
  // Twelve characters hold exactly the protocol version and the status code.
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 408") << answer;
}

}  // namespace
}  // namespace hl::e2e
