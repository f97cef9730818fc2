// Heartbeats over HTTP: merging, the pulse window, the required pulse time, schema validation,
// concurrent heartbeats, and heartbeats surviving an orderly stop.
#include <signal.h>

#include <future>

#include <gtest/gtest.h>

#include "tests/e2e/e2e.h"

namespace hl::e2e {
namespace {

using testing::ServerHome;
using testing::ServerProcess;

// The braces make a JSON object. Duration defaults to 0, so in most tests an event's length comes
// purely from merging later beats into it.
Json beat(const std::string& ts, const Json& data, double duration = 0) {
  return {{"timestamp", ts}, {"duration", duration}, {"data", data}};
}

// The pulse time is text that goes into the query as it stands, in seconds: with the default of
// 10, a beat 5 s after an equal one merges and one 294 s later does not.
httplib::Result send(httplib::Client& c, const std::string& bucket, const Json& body,
                     const std::string& pulsetime = "10") {
  return post_json(c, "/api/0/buckets/" + bucket + "/heartbeat?pulsetime=" + pulsetime, body);
}

// GoogleTest builds a new fixture for each test and storage, so every run has its own home. As a
// member, home_ also outlives the server that a test body starts in it.
class Heartbeats : public ::testing::TestWithParam<std::string> {
 protected:
  ServerHome home_;
};

// Four beats must leave three events. The second comes 5 s after the first with equal data and is
// merged; the third is only 1 s later but has other data; the fourth repeats that data 294 s on,
// outside the 10 s window.
TEST_P(Heartbeats, MergeWithinThePulseWindowAndInsertOtherwise) {
  ServerProcess server(home_, {"--storage", GetParam()});
  auto c = server.client();
  create_bucket(*c, "hb");
  const Json a = {{"app", "a"}};
  auto first = send(*c, "hb", beat("2024-01-01T10:00:00Z", a));
  ASSERT_EQ(first->status, 200) << first->body;
  EXPECT_EQ(body_json(first)["timestamp"], "2024-01-01T10:00:00+00:00");
  auto merged = send(*c, "hb", beat("2024-01-01T10:00:05Z", {{"app", "a"}}));
  ASSERT_EQ(merged->status, 200);
  // Both beats have duration 0, so the 5.0 is the distance between their timestamps. The merged
  // event keeps the start of the first beat.
  EXPECT_EQ(body_json(merged)["duration"], 5.0);
  EXPECT_EQ(body_json(merged)["timestamp"], "2024-01-01T10:00:00+00:00");
  // Other data: a new event. After the pulse window: a new event.
  EXPECT_EQ(send(*c, "hb", beat("2024-01-01T10:00:06Z", {{"app", "b"}}))->status, 200);
  EXPECT_EQ(send(*c, "hb", beat("2024-01-01T10:05:00Z", {{"app", "b"}}))->status, 200);
  const Json events = body_json(c->Get("/api/0/buckets/hb/events"));
  ASSERT_EQ(events.size(), 3u);
  // Events are listed newest first, so index 2 is the oldest, the merged one.
  EXPECT_EQ(events[2]["duration"], 5.0);
  EXPECT_EQ(events[2]["data"], a);
  EXPECT_TRUE(server.wait_for_stderr("Received heartbeat after pulse window"));
}

// The first "new" beat differs from "old" and is inserted; the other seven must then find it and
// merge. If the server looked up the last event and wrote in separate unguarded steps, two clients
// could both see "old" and both insert, giving more than two events.
TEST_P(Heartbeats, ConcurrentEqualHeartbeatsLeaveOneNewEvent) {
  ServerProcess server(home_, {"--storage", GetParam()});
  auto c = server.client();
  create_bucket(*c, "hb");
  ASSERT_EQ(send(*c, "hb", beat("2024-01-01T10:00:00Z", {{"app", "old"}}))->status, 200);
  constexpr int CLIENTS = 8;
  std::vector<std::future<int>> sent;
  for (int i = 0; i < CLIENTS; ++i) {
    // The async policy forces a thread per beat; a deferred one would run only inside get(), one
    // after another, with nothing concurrent. Each thread has its own client because one httplib
    // client sends its requests in turn.
    sent.push_back(std::async(std::launch::async, [&server] {
      auto own = server.client();
      return send(*own, "hb", beat("2024-01-01T10:00:01Z", {{"app", "new"}}), "60")->status;
    }));
  }
  // Waits for every beat to be answered before the events are read.
  for (auto& f : sent) EXPECT_EQ(f.get(), 200);
  const Json events = body_json(c->Get("/api/0/buckets/hb/events"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["data"]["app"], "new");
}

TEST_P(Heartbeats, AcknowledgedHeartbeatsAreOnDiskAfterAStopSignal) {
  if (GetParam() == "memory") GTEST_SKIP() << "nothing to keep";
  // Each signal gets a home of its own instead of home_, so the second round does not meet the
  // bucket and events of the first. It is declared outside the inner block because two servers in
  // turn use it.
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ServerHome home;
    {
      ServerProcess server(home, {"--storage", GetParam()});
      auto c = server.client();
      create_bucket(*c, "hb");
      // A run of merges (each rewrites the last event) and inserts, all acknowledged.
      for (int i = 0; i < 40; ++i) {
        // The tens of i give the minute and the app, the units give the second in steps of 5: i =
        // 27 becomes 10:02:35 with app 2. Ten beats merge into one event from :00 to :45, and the
        // next minute starts a new one.
        const std::string ts = fmt::format("2024-01-01T10:{:02}:{:02}Z", i / 10, (i % 10) * 5);
        auto res = send(*c, "hb", beat(ts, {{"app", i / 10}}));
        ASSERT_EQ(res->status, 200) << res->body;
      }
      // Drops the client first, so the server is stopped with no connection of this test still
      // open.
      c.reset();
      EXPECT_EQ(server.stop(signal), 0) << server.stderr_text();
      EXPECT_NE(server.stderr_text().find("Stopped"), std::string::npos);
    }
    ServerProcess again(home, {"--storage", GetParam()});
    auto c = again.client();
    const Json events = body_json(c->Get("/api/0/buckets/hb/events"));
    // Forty beats make one event for each of the four minutes, each 45 s long; a lost last merge
    // would show as a shorter duration.
    ASSERT_EQ(events.size(), 4u);
    for (const auto& e : events) EXPECT_EQ(e["duration"], 45.0) << e.dump();
    EXPECT_EQ(events[0]["timestamp"], "2024-01-01T10:03:00+00:00");
  }
}

INSTANTIATE_TEST_SUITE_P(Storages, Heartbeats, ::testing::ValuesIn(all_storages()));

// All cases run against one server and one bucket. Since each must be refused, the final count of
// 0 covers them together.
TEST(HeartbeatErrors, PulseTimeAndBody) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "memory"});
  auto c = server.client();
  create_bucket(*c, "hb");
  const Json good = beat("2024-01-01T10:00:00Z", {{"app", "a"}});
  struct Case {
    std::string name, target;
    Json body;
    int status;
    std::string message_part;
  };
  const std::vector<Case> cases = {
      {"no pulsetime", "/api/0/buckets/hb/heartbeat", good, 400,
       "Missing required parameter pulsetime"},
      {"pulsetime not a number", "/api/0/buckets/hb/heartbeat?pulsetime=soon", good, 500,
       "pulsetime"},
      {"pulsetime not finite", "/api/0/buckets/hb/heartbeat?pulsetime=inf", good, 500, "pulsetime"},
      {"duration of the wrong kind",
       "/api/0/buckets/hb/heartbeat?pulsetime=5",
       {{"timestamp", "2024-01-01T10:00:00Z"}, {"duration", "x"}, {"data", Json::object()}},
       400,
       "validation"},
      {"unknown member",
       "/api/0/buckets/hb/heartbeat?pulsetime=5",
       {{"timestamp", "2024-01-01T10:00:00Z"}, {"data", Json::object()}, {"extra", 1}},
       400,
       "validation"},
      {"no data",
       "/api/0/buckets/hb/heartbeat?pulsetime=5",
       {{"timestamp", "2024-01-01T10:00:00Z"}},
       400,
       "validation"},
      {"timestamp that does not parse",
       "/api/0/buckets/hb/heartbeat?pulsetime=5",
       {{"timestamp", "yesterday"}, {"data", Json::object()}},
       500,
       "yesterday"},
      {"missing bucket", "/api/0/buckets/nope/heartbeat?pulsetime=5", good, 404,
       "There's no bucket named nope"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto res = post_json(*c, tc.target, tc.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, tc.status);
    const Json body = body_json(res);
    // A missing message reads as empty text, in which no expected part can be found, so it fails
    // the check too.
    EXPECT_NE(body.value("message", "").find(tc.message_part), std::string::npos) << res->body;
  }
  EXPECT_EQ(body_json(c->Get("/api/0/buckets/hb/events/count")), 0);
}

}  // namespace
}  // namespace hl::e2e
