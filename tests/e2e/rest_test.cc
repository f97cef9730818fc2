// Every route of the REST interface against the real program, for each storage method.
#include <gtest/gtest.h>

#include "tests/e2e/e2e.h"

namespace hl::e2e {
namespace {

using testing::ServerHome;
using testing::ServerProcess;
using testing::ServerStart;

// GoogleTest builds a new fixture object for each parameter, so each storage method starts from
// its own home.
class RestRoutes : public ::testing::TestWithParam<std::string> {
 protected:
  // A member outlives the locals of the test body, so the home is still there when the server
  // object is destroyed.
  ServerHome home_;
};

// One long scenario in which later steps rely on what earlier ones left. "b1" gets three events,
// loses one, is exported with two, deleted, imported again and finally copied as "b2". Inserting
// or moving a step changes the counts expected after it.
TEST_P(RestRoutes, EveryRouteMainPathAndItsErrors) {
  ServerProcess server(home_, {"--storage", GetParam()});
  auto c = server.client();

  auto info = c->Get("/api/0/info");
  ASSERT_EQ(info->status, 200);
  const Json info_body = body_json(info);
  std::vector<std::string> keys;
  for (const auto& [k, v] : info_body.items()) keys.push_back(k);
  // The order of the members is part of the check, as Json keeps the order of the answer.
  EXPECT_EQ(keys, (std::vector<std::string>{"hostname", "version", "testing", "device_id"}));
  const Json integrity = body_json(c->Get("/api/0/integrity"));
  // The check may still be running when this request arrives, so both states are accepted.
  EXPECT_TRUE(integrity["state"] == "ok" || integrity["state"] == "checking") << integrity;
  EXPECT_EQ(info_body["testing"], true);
  EXPECT_EQ(info_body["version"], "v0.12.3b7");
  EXPECT_EQ(info->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(info->body.back(), '\n');

  EXPECT_EQ(body_json(c->Get("/api/0/buckets/")), Json::object());

  // Create; a second create answers 304 without a body and changes nothing.
  create_bucket(*c, "b1");
  // Each field differs from the first create, so if the server applied any of them the reads below
  // would show it.
  auto again = post_json(*c, "/api/0/buckets/b1",
                         {{"type", "other"}, {"client", "other"}, {"hostname", "other"}});
  EXPECT_EQ(again->status, 304);
  EXPECT_TRUE(again->body.empty());
  Json meta = body_json(c->Get("/api/0/buckets/b1"));
  EXPECT_EQ(meta["id"], "b1");
  EXPECT_EQ(meta["type"], "currentwindow");
  EXPECT_EQ(meta["client"], "e2e");
  EXPECT_EQ(meta["hostname"], "host1");

  // Update with only a client changes the client alone.
  auto put = put_json(*c, "/api/0/buckets/b1", {{"client", "c2"}});
  EXPECT_EQ(put->status, 200);
  EXPECT_EQ(body_json(put), Json::object());
  meta = body_json(c->Get("/api/0/buckets/b1"));
  EXPECT_EQ(meta["client"], "c2");
  EXPECT_EQ(meta["type"], "currentwindow");

  // Events: one object, then an array of two; both answer null.
  auto one = post_json(
      *c, "/api/0/buckets/b1/events",
      {{"timestamp", "2024-01-01T10:00:00+00:00"}, {"duration", 5.5}, {"data", {{"app", "a"}}}});
  EXPECT_EQ(one->status, 200);
  EXPECT_EQ(body_json(one), nullptr);
  auto two = post_json(
      *c, "/api/0/buckets/b1/events",
      Json::array(
          {{{"timestamp", "2024-01-01T09:00:00Z"}, {"duration", 1}, {"data", {{"app", "b"}}}},
           {{"timestamp", "2024-01-01T08:00:00Z"}, {"duration", 2}, {"data", {{"app", "c"}}}}}));
  EXPECT_EQ(two->status, 200);
  EXPECT_EQ(body_json(two), nullptr);

  // The three events start at 10:00, 09:00 and 08:00, with app "a", "b" and "c". The expected
  // counts below follow from these times.
  const Json events = body_json(c->Get("/api/0/buckets/b1/events"));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["data"]["app"], "a");  // newest first
  EXPECT_EQ(events[0]["timestamp"], "2024-01-01T10:00:00+00:00");
  EXPECT_EQ(events[2]["data"]["app"], "c");
  // A limit of 0 means no events, not "no limit".
  EXPECT_EQ(body_json(c->Get("/api/0/buckets/b1/events?limit=0")), Json::array());
  EXPECT_EQ(body_json(c->Get("/api/0/buckets/b1/events?limit=1")).size(), 1u);
  // The window from 08:30 to 09:30 holds just the 09:00 event. The 08:00 one lasts 2 s and is long
  // over, and the 10:00 one has not begun.
  EXPECT_EQ(body_json(c->Get("/api/0/buckets/b1/events?start=2024-01-01T08:30:00Z&"
                             "end=2024-01-01T09:30:00Z"))
                .size(),
            1u);
  EXPECT_EQ(body_json(c->Get("/api/0/buckets/b1/events/count")), 3);
  // With a start and no end the window is open towards later times, so the events at 09:00 and
  // 10:00 count.
  EXPECT_EQ(body_json(c->Get("/api/0/buckets/b1/events/count?start=2024-01-01T08:30:00Z")), 2);

  // One event by id; a missing id answers 404 null; a missing bucket the NoSuchBucket message.
  const std::int64_t id = events[0]["id"].get<std::int64_t>();
  // The id belongs to events[0], the 10:00 event. The same path is used further down to delete it.
  const std::string event_path = "/api/0/buckets/b1/events/" + std::to_string(id);
  auto got = c->Get(event_path.c_str());
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(body_json(got)["data"]["app"], "a");
  // Both misses answer 404, and the body tells them apart: null for an event that isn't there, an
  // object with a message for a bucket that isn't.
  auto missing_event = c->Get("/api/0/buckets/b1/events/999999");
  EXPECT_EQ(missing_event->status, 404);
  EXPECT_EQ(body_json(missing_event), nullptr);
  auto missing_bucket = c->Get("/api/0/buckets/nope/events/1");
  EXPECT_EQ(missing_bucket->status, 404);
  EXPECT_EQ(body_json(missing_bucket), Json({{"message", "There's no bucket named nope"}}));

  // Listing with last_updated: the end of the newest event.
  const Json buckets = body_json(c->Get("/api/0/buckets/"));
  // The newest event starts at 10:00:00 and lasts 5.5 s, which gives 10:00:05.500000.
  EXPECT_EQ(buckets["b1"]["last_updated"], "2024-01-01T10:00:05.500000+00:00");

  // Delete one event.
  auto deleted = c->Delete(event_path.c_str());
  EXPECT_EQ(deleted->status, 200);
  // The older layout (orm) answers the number of events removed.
  EXPECT_EQ(body_json(deleted)["success"], GetParam() == "orm" ? Json(1) : Json(true));
  EXPECT_EQ(body_json(c->Get("/api/0/buckets/b1/events/count")), 2);

  // Export one bucket as a download, delete it, import the file as an upload.
  auto exported = c->Get("/api/0/buckets/b1/export");
  EXPECT_EQ(exported->status, 200);
  EXPECT_EQ(exported->get_header_value("Content-Disposition"),
            "attachment; filename=hl-bucket-export_b1.json");
  const Json doc = body_json(exported);
  // Two events are left after the deletion, and the import below must bring back the same number.
  ASSERT_EQ(doc["buckets"]["b1"]["events"].size(), 2u);
  // The exported events carry no ids, so the file doesn't tie an import to the ids of the storage
  // it came from.
  EXPECT_FALSE(doc["buckets"]["b1"]["events"][0].contains("id"));

  // The bucket has to go before the import, because importing a bucket that exists is refused.
  auto gone = c->Delete("/api/0/buckets/b1");  // testing mode: no force needed
  EXPECT_EQ(gone->status, 200);
  EXPECT_EQ(body_json(gone), Json::object());
  EXPECT_EQ(c->Get("/api/0/buckets/b1")->status, 404);

  // The bytes of the download are sent back unchanged, so this also shows that the server accepts
  // its own file.
  httplib::MultipartFormDataItems upload = {
      {"file", exported->body, "hl-bucket-export_b1.json", "application/json"}};
  auto imported = c->Post("/api/0/import", upload);
  EXPECT_EQ(imported->status, 200) << imported->body;
  EXPECT_EQ(body_json(imported), nullptr);
  meta = body_json(c->Get("/api/0/buckets/b1"));
  EXPECT_EQ(meta["type"], "currentwindow");
  EXPECT_EQ(body_json(c->Get("/api/0/buckets/b1/events")).size(), 2u);

  // Import from a JSON body, then export everything.
  Json other = doc;
  // The id is changed first, while the bucket can still be reached under "b1". The next line
  // replaces the whole map by one with the key "b2", so that key and id agree.
  other["buckets"]["b1"]["id"] = "b2";
  other["buckets"] = {{"b2", other["buckets"]["b1"]}};
  auto imported_body = post_json(*c, "/api/0/import", other);
  EXPECT_EQ(imported_body->status, 200) << imported_body->body;
  auto all = c->Get("/api/0/export");
  EXPECT_EQ(all->get_header_value("Content-Disposition"),
            "attachment; filename=hl-buckets-export.json");
  const Json all_doc = body_json(all);
  EXPECT_TRUE(all_doc["buckets"].contains("b1"));
  EXPECT_TRUE(all_doc["buckets"].contains("b2"));

  // Importing a bucket that exists is refused, naming it, and leaves it as it was.
  auto duplicate = post_json(*c, "/api/0/import", other);
  EXPECT_EQ(duplicate->status, 400);
  // value() with a default turns a missing message into an empty string, so the check fails
  // instead of throwing.
  EXPECT_NE(body_json(duplicate).value("message", "").find("'b2' already exists"),
            std::string::npos);
  // Comparing the full export covers the events and metadata of both buckets, not just the one
  // named in the refused import.
  EXPECT_EQ(export_all(*c), all_doc);

  // The log: entries newest first.
  auto log = c->Get("/api/0/log");
  EXPECT_EQ(log->status, 200);
  EXPECT_TRUE(body_json(log).is_array());
  EXPECT_FALSE(body_json(log).empty());
}

INSTANTIATE_TEST_SUITE_P(Storages, RestRoutes, ::testing::ValuesIn(all_storages()));

TEST(RestDelete, OutsideTestingModeOnlyWithForceOne) {
  ServerHome home;
  // The other servers in these tests run in testing mode, where deleting needs no force.
  ServerProcess server(home, ServerStart{.args = {"--storage", "memory"}, .testing = false});
  auto c = server.client();
  create_bucket(*c, "b1");
  const Json refusal = {{"message",
                         "Deleting buckets is only permitted if hl-server is running in testing "
                         "mode or if ?force=1"}};
  struct Case {
    std::string name, path;
    int status;
  };
  // The order matters: "b1" must exist until the last row, which deletes it. "force=true" is
  // refused because the value has to be 1. Permission is checked before existence, so a missing
  // bucket answers 401 without force and 404 with it.
  const std::vector<Case> cases = {
      {"no force", "/api/0/buckets/b1", 401},
      {"force=true", "/api/0/buckets/b1?force=true", 401},
      {"missing bucket without force: 401, not 404", "/api/0/buckets/nope", 401},
      {"missing bucket with force", "/api/0/buckets/nope?force=1", 404},
      {"force=1", "/api/0/buckets/b1?force=1", 200},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto res = c->Delete(tc.path.c_str());
    EXPECT_EQ(res->status, tc.status);
    if (tc.status == 401) {
      EXPECT_EQ(body_json(res), refusal);
    }
  }
  EXPECT_EQ(c->Get("/api/0/buckets/b1")->status, 404);
  EXPECT_EQ(body_json(c->Get("/api/0/info"))["testing"], false);
}

TEST(RestUpdate, AnEmptyUpdateDependsOnTheStorage) {
  // Each round has its own home and server, so nothing carries over from one storage to the next.
  for (const auto& [storage, status] :
       std::vector<std::pair<std::string, int>>{{"memory", 200}, {"sqlite", 500}}) {
    SCOPED_TRACE(storage);
    ServerHome home;
    ServerProcess server(home, {"--storage", storage});
    auto c = server.client();
    create_bucket(*c, "b1");
    const Json before = export_all(*c);
    auto res = put_json(*c, "/api/0/buckets/b1", Json::object());
    EXPECT_EQ(res->status, status);
    if (status == 500) {
      EXPECT_EQ(body_json(res)["message"], "At least one field must be updated.");
    }
    // Whether the empty update is accepted or fails, the stored state must be the same as before.
    EXPECT_EQ(export_all(*c), before);
  }
}

}  // namespace
}  // namespace hl::e2e
