// Settings kept by the server: the round trip, refused keys and values, the host check and CORS
// like every route, a restart on each storage method, export and import, the self-description.
#include <gtest/gtest.h>

#include "tests/e2e/e2e.h"

namespace hl::e2e {
namespace {

using testing::ServerHome;
using testing::ServerProcess;

// The fixture holds no home, because the tests manage their own: one restarts a server on the same
// home, the other needs two homes at once.
class Settings : public ::testing::TestWithParam<std::string> {};

TEST_P(Settings, RoundTripAndRestart) {
  ServerHome home;
  {
    // The inner block ends this server's life before a second one is started on the same home.
    ServerProcess server(home, {"--storage", GetParam()});
    auto c = server.client();
    EXPECT_EQ(body_json(c->Get("/api/0/settings")), Json::object());
    const Json rules = Json::array({{{"name", Json::array({"Work", "Programming"})},
                                     {"rule", {{"type", "regex"}, {"regex", "Code"}}}}});
    // The values cover text, a number, a nested list and null. A stored null must stay distinct
    // from a setting that doesn't exist, which answers 404 below.
    const std::pair<const char*, Json> values[] = {
        {"theme", "dark"}, {"startOfDay", 4}, {"classes", rules}, {"nothing", nullptr}};
    for (const auto& [key, value] : values) {
      auto res = post_json(*c, std::string("/api/0/settings/") + key, value);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200) << res->body;
    }
    // Reading starts after the last write, so a write that damaged another key would be noticed.
    for (const auto& [key, value] : values) {
      EXPECT_EQ(body_json(c->Get((std::string("/api/0/settings/") + key).c_str())), value) << key;
    }
    // The expected members stand in key order, though "theme" was posted first.
    EXPECT_EQ(
        body_json(c->Get("/api/0/settings")),
        (Json{{"classes", rules}, {"nothing", nullptr}, {"startOfDay", 4}, {"theme", "dark"}}));
    ASSERT_EQ(post_json(*c, "/api/0/settings/theme", "light")->status, 200);
    EXPECT_EQ(body_json(c->Get("/api/0/settings/theme")), "light") << "replaced";
    auto missing = c->Get("/api/0/settings/never");
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(body_json(missing)["message"], "There's no setting named never");
    // The server must have ended with 0 before its home is used again; otherwise the second part
    // would not test an orderly restart.
    EXPECT_EQ(server.stop(), 0);
  }
  ServerProcess again(home, {"--storage", GetParam()});
  const Json after = body_json(again.client()->Get("/api/0/settings"));
  // Memory storage starts empty again. For the others, "light" shows that the replacement was kept
  // and not the first value, and a size of 4 that replacing added no second entry.
  if (GetParam() == "memory") {
    EXPECT_EQ(after, Json::object());
  } else {
    EXPECT_EQ(after["theme"], "light");
    EXPECT_EQ(after.size(), 4u);
  }
}

TEST_P(Settings, TravelThroughExportAndImport) {
  ServerHome home;
  ServerProcess server(home, {"--storage", GetParam()});
  auto c = server.client();
  create_bucket(*c, "b");
  ASSERT_EQ(post_json(*c, "/api/0/settings/theme", "dark")->status, 200);
  ASSERT_EQ(post_json(*c, "/api/0/settings/startOfDay", 5)->status, 200);
  const Json doc = export_all(*c);
  EXPECT_EQ(doc["settings"], (Json{{"startOfDay", 5}, {"theme", "dark"}}));

  ServerHome other_home;
  ServerProcess other(other_home, {"--storage", GetParam()});
  auto o = other.client();
  // The target gets one setting that clashes with the document and one the document lacks, so the
  // import has to deal with both.
  ASSERT_EQ(post_json(*o, "/api/0/settings/theme", "light")->status, 200);
  ASSERT_EQ(post_json(*o, "/api/0/settings/kept", true)->status, 200);
  auto imported = post_json(*o, "/api/0/import", doc);
  ASSERT_EQ(imported->status, 200) << imported->body;
  // Settings merge on import: "theme" takes the imported value, "startOfDay" is added and "kept"
  // stays. This differs from buckets, where an existing one makes the import fail.
  EXPECT_EQ(body_json(o->Get("/api/0/settings")),
            (Json{{"kept", true}, {"startOfDay", 5}, {"theme", "dark"}}));
  EXPECT_TRUE(body_json(o->Get("/api/0/buckets/")).contains("b"));

  // An export written before settings existed imports its buckets and leaves settings alone.
  Json old = doc;
  old.erase("settings");
  // The bucket is renamed because "b" now exists on the target and importing it again would be
  // refused. As the id is a copy inside the entry, the next line changes it too.
  old["buckets"] = {{"c", old["buckets"]["b"]}};
  old["buckets"]["c"]["id"] = "c";
  ASSERT_EQ(post_json(*o, "/api/0/import", old)->status, 200);
  EXPECT_TRUE(body_json(o->Get("/api/0/buckets/")).contains("c"));
  EXPECT_EQ(body_json(o->Get("/api/0/settings"))["theme"], "dark");
}

INSTANTIATE_TEST_SUITE_P(Storages, Settings, ::testing::ValuesIn(all_storages()));

TEST(SettingsRefused, BadKeysValuesAndHosts) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "memory"});
  auto c = server.client();
  struct Case {
    const char* name;
    std::string key;  // as it goes into the path
    std::string body;
    int status;
  };
  const std::string longest(128, 'k');
  // The limits are tested on both sides: 128 characters pass as a key and 129 don't. For values
  // the two quotes count, so 1024 * 1024 - 2 letters make a body of exactly 1 MiB, and one more
  // letter gives 413. The percent escapes in the keys stand for a blank, a control byte and a
  // two-byte UTF-8 letter.
  const std::vector<Case> cases = {
      {"longest key", longest, "1", 200},
      {"key too long", longest + "k", "1", 400},
      {"blank in key", "a%20b", "1", 400},
      {"control character in key", "a%01b", "1", 400},
      {"non-ASCII key", "th%C3%A8me", "1", 400},
      {"body not JSON", "theme", "{dark", 400},
      {"empty body", "theme", "", 400},
      {"largest value", "big", "\"" + std::string(1024 * 1024 - 2, 'x') + "\"", 200},
      {"value too large", "big", "\"" + std::string(1024 * 1024 - 1, 'x') + "\"", 413},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto res = c->Post(("/api/0/settings/" + tc.key).c_str(), tc.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, tc.status) << res->body;
    if (tc.status != 200) {
      EXPECT_TRUE(body_json(res).contains("message"));
    }
    // The row's name decides whether reading is tried too, so a row for a refused key must have
    // "key" in its name. Rows with a bad body use a valid key, for which a read would not be a
    // 400.
    if (tc.status == 400 && std::string(tc.name).find("key") != std::string::npos) {
      EXPECT_EQ(c->Get(("/api/0/settings/" + tc.key).c_str())->status, 400) << "read refused too";
    }
  }
  // The two are the longest key and "big". The refused bodies for "theme" left nothing behind.
  EXPECT_EQ(body_json(c->Get("/api/0/settings")).size(), 2u) << "only the accepted values";

  httplib::Headers foreign = {{"Host", "evil.example"}};
  // Key and body are acceptable in these two requests, so the foreign host is what gets them
  // refused, for reading and writing alike.
  EXPECT_EQ(c->Get("/api/0/settings", foreign)->status, 400);
  EXPECT_EQ(c->Post("/api/0/settings/theme", foreign, "\"x\"", "application/json")->status, 400);
  auto cors = c->Get("/api/0/settings", {{"Origin", "moz-extension://abc"}});
  EXPECT_EQ(cors->get_header_value("Access-Control-Allow-Origin"), "moz-extension://abc");

  const Json doc = body_json(c->Get("/api/openapi.json"));
  EXPECT_TRUE(doc["paths"].contains("/api/0/settings"));
  EXPECT_TRUE(doc["paths"]["/api/0/settings/{key}"].contains("post"));
  EXPECT_TRUE(doc["paths"]["/api/0/settings/{key}"].contains("get"));
  EXPECT_TRUE(doc["components"]["schemas"]["Export"]["properties"].contains("settings"));
}

}  // namespace
}  // namespace hl::e2e
