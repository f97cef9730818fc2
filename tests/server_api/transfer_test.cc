// Export, import and the default creation time of buckets.
#include <time.h>

#include <functional>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "server/api/api.h"
#include "server/api/exceptions.h"
#include "tests/server_api/api_fixture.h"

namespace hl::server::testing {
namespace {

using core::Json;
using hl::testing::ev;
using hl::testing::ts;

class TransferTest : public ApiTest {};

TEST_P(TransferTest, ExportOfABucketWithoutEventsHasAnEmptyList) {
  make_bucket("b");
  const Json record = api->export_bucket("b");
  // Built from the metadata in the storage's own layout, so the export may add nothing but the
  // events member.
  Json expected = api->get_bucket_metadata("b").to_json(api->record_layout());
  expected["events"] = Json::array();
  EXPECT_EQ(record, expected);
  EXPECT_EQ(record.dump(), expected.dump()) << "the storage's key order";
}

TEST_P(TransferTest, ExportDeleteImportGivesTheBucketBackWithoutNameAndData) {
  ASSERT_TRUE(api->create_bucket("b", "t", "c", "h", core::parse_iso8601("2021-02-03T04:05:06"),
                                 Json{{"k", "v"}}));
  // Gives the bucket a name as well as data, so that the import below can be seen to leave out
  // both.
  datastore::BucketUpdate rename;
  rename.name = "Nice name";
  api->db().update_bucket("b", rename);
  api->create_events("b", {ev("2021-01-01T10:00:00Z", 1.5, {{"n", 1}}),
                           ev("2021-01-01T11:00:00Z", 2, {{"n", 2}})});
  const Json exported = api->export_all();
  ASSERT_EQ(exported.size(), 1u);
  const Json& record = exported["b"];
  ASSERT_EQ(record["events"].size(), 2u);
  // Ids belong to the storage that gave them, so an export carries none.
  for (const auto& e : record["events"]) EXPECT_FALSE(e.contains("id"));
  EXPECT_EQ(record["events"][0]["data"]["n"], 2);  // newest first

  // The import refuses an id that already exists, so the bucket has to go first.
  api->delete_bucket("b");
  api->import_all(exported);

  const core::BucketRecord meta = api->get_bucket_metadata("b");
  EXPECT_EQ(meta.type, "t");
  EXPECT_EQ(meta.client, "c");
  EXPECT_EQ(meta.hostname, "h");
  EXPECT_EQ(meta.data, Json::object());
  // The export did contain the name and the data, so it is the import that leaves them out.
  EXPECT_EQ(record["name"], "Nice name");
  EXPECT_EQ(record["data"], (Json{{"k", "v"}}));
  EXPECT_NE(meta.name, "Nice name");
  // A creation text without an offset comes back as the same reading in UTC.
  EXPECT_EQ(meta.created_time(), core::parse_iso8601("2021-02-03T04:05:06+00:00"));
  // A second export must give the same events in the same order, which covers their times,
  // durations and data at once.
  EXPECT_EQ(api->export_bucket("b")["events"], record["events"]);
}

TEST_P(TransferTest, ImportStoresAllOfItsBucketsOrNone) {
  make_bucket("exists");
  // Builds a record that can be imported, with one event. Its id is given apart from the key in
  // the document, so the two can differ.
  auto record = [](const std::string& id, Json data = Json::object()) {
    return Json{{"id", id},
                {"type", "t"},
                {"client", "c"},
                {"hostname", "h"},
                {"created", "2021-01-01T00:00:00+00:00"},
                {"events", Json::array({Json{{"timestamp", "2021-01-01T10:00:00Z"},
                                             {"duration", 1},
                                             {"data", std::move(data)}}})}};
  };
  struct Case {
    std::string name;
    Json doc;
    std::string message;  // part of the BadRequest message; empty: another error
  };
  // In each case a good record comes first, so an import that stored records as it read them would
  // leave "first" behind. The repeated id stands under two different keys, because the id inside
  // the record is what counts.
  const std::vector<Case> cases = {
      {"existing id",
       {{"first", record("first")}, {"second", record("exists")}, {"third", record("third")}},
       "'exists' already exists"},
      {"one id twice", {{"first", record("first")}, {"again", record("first")}}, "'first' twice"},
      {"unreadable later record",
       {{"first", record("first")}, {"second", Json{{"id", "second"}}}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.message.empty()) {
      EXPECT_ANY_THROW(api->import_all(c.doc));
    } else {
      try {
        api->import_all(c.doc);
        ADD_FAILURE() << "no error";
      } catch (const BadRequest& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
    }
    // Only the bucket made at the start may remain, and without events. The cases share one
    // storage, so nothing may be left for the next case either.
    const std::vector<BucketListing> buckets = api->get_buckets();
    EXPECT_EQ(buckets.size(), 1u) << (buckets.empty() ? "" : buckets.back().record.id);
    EXPECT_EQ(api->get_eventcount("exists"), 0);
  }
}

TEST_P(TransferTest, ImportUsesTheRecordsOwnIdAndDropsEventIds) {
  Json doc = Json::object();
  // The event's id is a member the import accepts, unlike the unknown key x that is refused in the
  // test below.
  doc["key-not-used"] = Json{{"id", "real"},
                             {"type", "t"},
                             {"client", "c"},
                             {"hostname", "h"},
                             {"created", "2021-01-01T00:00:00Z"},
                             {"events", Json::array({Json{{"id", 12345},
                                                          {"timestamp", "2021-01-01T10:00:00Z"},
                                                          {"duration", 1},
                                                          {"data", {{"a", 1}}}}})}};
  api->import_all(doc);
  const Json events = api->get_events("real");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["data"], (Json{{"a", 1}}));
  ASSERT_EQ(api->get_buckets().size(), 1u);
  EXPECT_EQ(api->get_buckets()[0].record.id, "real") << "not the key, which is unused";
}

TEST_P(TransferTest, ARecordThatCannotBeReadCreatesNothing) {
  // Complete and importable as it stands, so each case built from it fails for the one member it
  // changes.
  const Json good = {{"id", "b"},
                     {"type", "t"},
                     {"client", "c"},
                     {"hostname", "h"},
                     {"created", "2021-01-01T00:00:00Z"},
                     {"events", Json::array()}};
  // Both helpers work on a copy, which keeps the good record unchanged for the following cases.
  auto with = [&](const char* key, Json value) {
    Json r = good;
    r[key] = std::move(value);
    return r;
  };
  auto without = [&](const char* key) {
    Json r = good;
    r.erase(key);
    return r;
  };
  struct Case {
    const char* name;
    Json record;
  };
  // The faults go from the record as a whole, through its members, down to single events. The last
  // ones matter most for the order of work: events must be read before the bucket is created. A
  // duration of "1" is refused because it is text and not a number.
  const Case cases[] = {
      {"not an object", Json::array()},
      {"no id", without("id")},
      {"id not text", with("id", 5)},
      {"no type", without("type")},
      {"client not text", with("client", nullptr)},
      {"no created", without("created")},
      {"created not a time", with("created", "yesterday")},
      {"no events", without("events")},
      {"events not a list", with("events", Json::object())},
      {"event not an object", with("events", Json::array({1}))},
      {"event with an unknown key",
       with("events", Json::array({Json{{"timestamp", "2021-01-01T00:00:00Z"}, {"x", 1}}}))},
      {"event with a bad timestamp", with("events", Json::array({Json{{"timestamp", "never"}}}))},
      {"event with a bad duration",
       with("events",
            Json::array({Json{{"timestamp", "2021-01-01T00:00:00Z"}, {"duration", "1"}}}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Either of the two error types will do, but the message must not be empty. An exception of
    // another kind leaves the test and fails it.
    try {
      api->import_bucket(c.record);
      ADD_FAILURE() << "nothing thrown";
    } catch (const core::ValueError& e) {
      EXPECT_NE(std::string(e.what()), "");
    } catch (const core::TypeError& e) {
      EXPECT_NE(std::string(e.what()), "");
    }
    // Checked after each record, so a bucket created before its events were found to be bad would
    // show up here.
    EXPECT_TRUE(api->get_buckets().empty());
  }
  // The whole document must be an object that holds the records; even an empty list is refused.
  EXPECT_THROW(api->import_all(Json::array()), core::TypeError);
}

INSTANTIATE_TEST_SUITE_P(Storages, TransferTest, ::testing::ValuesIn(storage_ids()));

// The default creation time is the local wall time with its UTC offset: the same instant in
// every time zone.
TEST(CreateBucketTime, DefaultsToTheLocalTimeWithItsOffset) {
  struct ResetZone {
    ~ResetZone() { ::tzset(); }  // runs after env has restored TZ
  } reset_zone;
  ScopedEnv env;
  // POSIX zone texts count hours west of UTC as positive, which is why a zone to the east has a
  // minus sign.
  env.set("TZ", "HLT-2");  // two hours east of UTC, no tz database needed
  ::tzset();
  // The clock stands still, so both buckets are created at the same instant and only the zone
  // differs.
  hl::testing::FixedClock clock(ts("2021-06-20T09:30:00.123456Z"));
  ServerAPI api(std::make_unique<datastore::Datastore>(datastore::find_storage_method("memory"),
                                                       datastore::StorageSettings{}, clock),
                false, clock);
  ASSERT_TRUE(api.create_bucket("b", "t", "c", "h"));
  // 09:30 UTC is 11:30 two hours further east, and the microseconds are kept.
  EXPECT_EQ(api.get_bucket_metadata("b").created, "2021-06-20T11:30:00.123456+02:00");
  // The zone changes while the API object lives on, so the offset must be worked out at each
  // creation and not once at the start.
  env.set("TZ", "UTC0");
  ::tzset();
  ASSERT_TRUE(api.create_bucket("c", "t", "c", "h"));
  // The same instant as above, now written with offset zero as +00:00 and not as Z.
  EXPECT_EQ(api.get_bucket_metadata("c").created, "2021-06-20T09:30:00.123456+00:00");
}

}  // namespace
}  // namespace hl::server::testing
