// Bodies that are large in the ways JSON can be: an object of very many members, an array
// nested as deeply as the server accepts, and one long string. Each route that reads JSON reads
// them in time proportional to their size: the bound below is far above what that takes (tens of
// milliseconds here) and far below what a quadratic reading took (tens of seconds).
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json_parse.h"
#include "tests/e2e/e2e.h"

namespace hl::e2e {
namespace {

using testing::ServerHome;
using testing::ServerProcess;

constexpr auto GENEROUS = std::chrono::seconds(4);

// "k" and the number in base 62: short keys, so that many members fit in a small body.
std::string short_key(int i) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string key = "k";
  do {
    key += digits[i % 62];
    i /= 62;
  } while (i > 0);
  return key;
}

// The compact text of an object of `members` small numbers. Built as text: inserting members one
// by one into an ordered_json costs quadratic time, which is what the server must avoid.
std::string wide_object(int members) {
  std::string text = "{";
  for (int i = 0; i < members; ++i) {
    if (i > 0) text += ',';
    text += '"' + short_key(i) + "\":" + std::to_string(i % 10);
  }
  return text + "}";
}

// An answer read without nlohmann's own parse, which is quadratic on wide objects.
Json answer(const httplib::Result& res) {
  if (!res) {
    ADD_FAILURE() << "no answer: " << httplib::to_string(res.error());
    return nullptr;
  }
  return core::parse_json(res->body);
}

TEST(LargeBodies, EveryJsonRouteReadsThemInLinearTime) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "memory"});
  auto c = server.client();
  c->set_read_timeout(120, 0);
  c->set_write_timeout(120, 0);
  create_bucket(*c, "b");

  const std::string wide = wide_object(200'000);          // 2.3 MB
  const std::string wide_setting = wide_object(110'000);  // under the settings' 1 MiB
  const std::string ts = R"("timestamp":"2024-01-01T00:00:00+00:00")";
  const std::string event = "{" + ts + R"(,"duration":1.0,"data":)" + wide + "}";
  const std::string bucket_body = R"({"type":"t","client":"c","hostname":"h","more":)" + wide + "}";
  const std::string query_body =
      R"({"timeperiods":["2024-01-01/2024-01-02"],"query":["RETURN = 1;"],"more":)" + wide + "}";
  const std::string document =
      R"({"buckets":{"imported":{"id":"imported","type":"t","client":"c","hostname":"h",)"
      R"("created":"2024-01-01T00:00:00+00:00","events":[)" +
      event + "]}}}";
  const std::string deep = std::string(256, '[') + std::string(256, ']');
  const std::string long_title(32 << 20, 'x');
  const std::string long_event =
      R"({"timestamp":"2024-01-02T00:00:00+00:00","duration":0,"data":{"title":")" + long_title +
      "\"}}";

  struct Case {
    std::string name;
    std::string method;
    std::string path;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"events, wide", "POST", "/api/0/buckets/b/events", event},
      {"heartbeat, wide", "POST", "/api/0/buckets/b/heartbeat?pulsetime=60", event},
      {"heartbeat merged, wide", "POST", "/api/0/buckets/b/heartbeat?pulsetime=60", event},
      {"bucket creation, wide", "POST", "/api/0/buckets/wide", bucket_body},
      {"bucket update, wide", "PUT", "/api/0/buckets/b", R"({"data":)" + wide + "}"},
      {"settings, wide", "POST", "/api/0/settings/wide", wide_setting},
      {"query, wide", "POST", "/api/0/query/", query_body},
      {"import, wide", "POST", "/api/0/import", document},
      {"settings, deep array", "POST", "/api/0/settings/deep", deep},
      {"events, long string", "POST", "/api/0/buckets/b/events", long_event},
      {"heartbeat, long string", "POST", "/api/0/buckets/b/heartbeat?pulsetime=0", long_event},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto start = std::chrono::steady_clock::now();
    const auto res = k.method == "PUT" ? c->Put(k.path, k.body, "application/json")
                                       : c->Post(k.path, k.body, "application/json");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << res->body.substr(0, 200);
    EXPECT_LT(took, GENEROUS) << std::chrono::duration<double>(took).count() << " s";
  }

  // What was read is what was sent, member order included. Each heartbeat merged into the event
  // of the same data and time posted before it.
  const Json events = answer(c->Get("/api/0/buckets/b/events"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["data"]["title"].get_ref<const std::string&>(), long_title);
  EXPECT_EQ(events[1]["data"].dump(), wide);
  EXPECT_EQ(answer(c->Get("/api/0/buckets/b"))["data"].dump(), wide);
  EXPECT_EQ(answer(c->Get("/api/0/settings/wide")).dump(), wide_setting);
  EXPECT_EQ(answer(c->Get("/api/0/settings/deep")).dump(), deep);
  const Json imported = answer(c->Get("/api/0/buckets/imported/events"));
  ASSERT_EQ(imported.size(), 1u);
  EXPECT_EQ(imported[0]["data"].dump(), wide);
}

}  // namespace
}  // namespace hl::e2e
