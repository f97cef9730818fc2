/*
 * Calls ServerAPI directly, with no HTTP in between, and checks its results, its exceptions and
 * what it leaves stored. The parameterised tests run once per storage id, each on a fresh
 * datastore and fresh user directories from the fixture, so they can assume that no bucket exists
 * at the start. Most of them write through the API and read back through it; the device id tests
 * also look at or prepare the file on disk. The test of the error classes needs no storage and
 * runs once.
 */
#include "server/api/api.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "server/api/exceptions.h"
#include "tests/server_api/api_fixture.h"

namespace hl::server::testing {
namespace {

using core::Json;
using hl::testing::ev;
using hl::testing::secs;
using hl::testing::ts;

// The buffer is zero-filled and gethostname is told it is one byte shorter than it is, so the last
// byte stays zero and the text is terminated even if the name fills the rest.
std::string machine_host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  ::gethostname(buf, sizeof buf - 1);
  return buf;
}

// The class fixes the status, while the type word and the message come from the thrower. Catching
// by HttpError shows that one handler serves all three classes, and what() carries the message
// alone, without the type word.
TEST(ServerErrors, CarryTypeWordMessageAndStatus) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    int status;
    const char* type;
    const char* message;
  };
  const Case cases[] = {
      {"bad request", [] { throw BadRequest("MissingParameter", "Missing pulsetime"); }, 400,
       "MissingParameter", "Missing pulsetime"},
      {"not found", [] { throw NotFound("NoSuchBucket", "There's no bucket named b"); }, 404,
       "NoSuchBucket", "There's no bucket named b"},
      {"unauthorized", [] { throw Unauthorized("DeleteBucketUnauthorized", "Nope"); }, 401,
       "DeleteBucketUnauthorized", "Nope"},
      {"empty message", [] { throw BadRequest("Invalid POST data", ""); }, 400, "Invalid POST data",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      ADD_FAILURE() << "nothing thrown";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.status(), c.status);
      EXPECT_EQ(e.type(), c.type);
      EXPECT_EQ(e.message(), c.message);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The bucket named other gives the store something to lose: after each refused call there must
// still be one bucket, holding no events. That also catches a create_events or heartbeat that
// makes the missing bucket on the way.
TEST_P(ApiTest, GuardedOperationsOnAMissingBucketThrowNoSuchBucketAndChangeNothing) {
  make_bucket("other");
  const core::EventList events{ev("2021-01-01T10:00:00Z")};
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"get_bucket_metadata", [&] { (void)api->get_bucket_metadata("nope"); }},
      {"update_bucket", [&] { api->update_bucket("nope", "t"); }},
      {"delete_bucket", [&] { api->delete_bucket("nope"); }},
      {"get_event", [&] { (void)api->get_event("nope", 0); }},
      {"get_events", [&] { (void)api->get_events("nope"); }},
      {"create_events", [&] { api->create_events("nope", events); }},
      {"get_eventcount", [&] { (void)api->get_eventcount("nope"); }},
      {"delete_event", [&] { api->delete_event("nope", 0); }},
      {"heartbeat", [&] { api->heartbeat("nope", *ev("2021-01-01T10:00:00Z"), secs(5)); }},
      {"export_bucket", [&] { (void)api->export_bucket("nope"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "nothing thrown";
    } catch (const NotFound& e) {
      EXPECT_EQ(e.type(), "NoSuchBucket");
      EXPECT_EQ(e.message(), "There's no bucket named nope");
      EXPECT_EQ(e.status(), 404);
    }
    // Checked inside the loop, so the trace names the call that changed something.
    EXPECT_EQ(api->get_buckets().size(), 1u);
    EXPECT_EQ(api->get_eventcount("other"), 0);
  }
}

// A duplicate id is an answer, not an exception. The second attempt also passes !local and data,
// so a refusal that came after filling in the host name or device id would show in the stored
// record.
TEST_P(ApiTest, CreateBucketReturnsFalseForAnExistingIdAndChangesNothing) {
  ASSERT_TRUE(api->create_bucket("b", "type1", "client1", "host1",
                                 core::DateTime::utc(ts("2021-01-01T00:00:00Z")),
                                 Json{{"k", "v"}}));
  const core::BucketRecord before = api->get_bucket_metadata("b");
  EXPECT_FALSE(api->create_bucket("b", "type2", "client2", "host2"));
  EXPECT_FALSE(api->create_bucket("b", "type2", "client2", "!local", std::nullopt, Json{}));
  EXPECT_EQ(api->get_bucket_metadata("b"), before);
  EXPECT_EQ(before.type, "type1");
  EXPECT_EQ(before.data, (Json{{"k", "v"}}));
}

// The server's device id wins over one sent by the caller: the value forged is replaced while the
// key keep survives. A bucket created without data ends up with the device id as its only key.
TEST_P(ApiTest, LocalHostnameStandsForThisMachineAndAddsTheDeviceId) {
  const std::string device_id = api->get_info()["device_id"];
  ASSERT_TRUE(api->create_bucket("plain", "t", "c", "!local"));
  ASSERT_TRUE(api->create_bucket("with-data", "t", "c", "!local", std::nullopt,
                                 Json{{"keep", 1}, {"device_id", "forged"}}));
  const core::BucketRecord plain = api->get_bucket_metadata("plain");
  EXPECT_EQ(plain.hostname, machine_host_name());
  EXPECT_EQ(plain.data, (Json{{"device_id", device_id}}));
  const core::BucketRecord with_data = api->get_bucket_metadata("with-data");
  EXPECT_EQ(with_data.hostname, machine_host_name());
  EXPECT_EQ(with_data.data["keep"], 1);
  EXPECT_EQ(with_data.data["device_id"], device_id);
}

// The type check comes before any write: the refused creation leaves no bucket, and the refused
// update leaves the empty object that a bucket created without data holds.
TEST_P(ApiTest, BucketDataMustBeAnObject) {
  EXPECT_THROW(api->create_bucket("b", "t", "c", "h", std::nullopt, Json::array({1})),
               core::TypeError);
  EXPECT_TRUE(api->get_buckets().empty());
  make_bucket("b");
  EXPECT_THROW(api->update_bucket("b", std::nullopt, std::nullopt, std::nullopt, Json(3)),
               core::TypeError);
  EXPECT_EQ(api->get_bucket_metadata("b").data, Json::object());
}

// A nullopt or omitted argument means leave the field alone. Two separate updates show that the
// second, which gives only data, does not put the old client back.
TEST_P(ApiTest, UpdateBucketChangesOnlyTheGivenFields) {
  make_bucket("b");
  api->update_bucket("b", std::nullopt, "new-client");
  api->update_bucket("b", std::nullopt, std::nullopt, std::nullopt, Json{{"x", 1}});
  const core::BucketRecord meta = api->get_bucket_metadata("b");
  EXPECT_EQ(meta.client, "new-client");
  EXPECT_EQ(meta.type, "test-type");
  EXPECT_EQ(meta.hostname, "test-host");
  EXPECT_EQ(meta.data, (Json{{"x", 1}}));
}

TEST_P(ApiTest, BucketListingAddsLastUpdatedOnlyToBucketsWithEvents) {
  make_bucket("empty");
  make_bucket("full");
  api->create_events("full", {ev("2021-01-01T09:00:00Z", 1), ev("2021-01-01T10:00:00Z", 5.5)});
  const std::vector<BucketListing> buckets = api->get_buckets();
  ASSERT_EQ(buckets.size(), 2u);
  EXPECT_EQ(buckets[0].record.id, "empty");
  EXPECT_FALSE(buckets[0].last_updated.has_value());
  // The end of the newest event, not its start: 10:00:00 plus 5.5 seconds.
  EXPECT_EQ(buckets[1].last_updated, ts("2021-01-01T10:00:05.5Z"));
  EXPECT_EQ(buckets[1].record.id, "full");
  // The listing keeps last_updated beside the record, so the record itself still equals the
  // bucket's metadata.
  EXPECT_EQ(buckets[1].record, api->get_bucket_metadata("full"));
  EXPECT_FALSE(api->get_buckets()[0].last_updated.has_value());
}

TEST_P(ApiTest, DeleteBucketRemovesItAndItsEvents) {
  make_bucket("b");
  api->create_events("b", {ev("2021-01-01T10:00:00Z")});
  api->delete_bucket("b");
  EXPECT_TRUE(api->get_buckets().empty());
  EXPECT_THROW((void)api->get_events("b"), NotFound);
  // Creating the same id again would bring back any events that the deletion had left in storage.
  make_bucket("b");
  EXPECT_EQ(api->get_eventcount("b"), 0);
}

TEST_P(ApiTest, EventReadsCountsAndDeletes) {
  make_bucket("b");
  api->create_events(
      "b", {ev("2021-01-01T10:00:00Z", 1, {{"n", 1}}), ev("2021-01-01T11:00:00Z", 1, {{"n", 2}}),
            ev("2021-01-01T12:00:00Z", 1, {{"n", 3}})});
  const Json all = api->get_events("b");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["data"]["n"], 3);  // newest first
  EXPECT_EQ(all[2]["data"]["n"], 1);
  // A limit of 0 asks for nothing, while -1 below sets no limit.
  EXPECT_TRUE(api->get_events("b", 0).empty());
  EXPECT_EQ(api->get_events("b", 1).size(), 1u);
  // The end bound is widened to the next millisecond: an event starting exactly there counts.
  const Json in_range =
      api->get_events("b", -1, ts("2021-01-01T10:30:00Z"), ts("2021-01-01T11:00:00Z"));
  ASSERT_EQ(in_range.size(), 1u);
  EXPECT_EQ(in_range[0]["id"], all[1]["id"]);  // (the older layout cuts events to the range)
  EXPECT_EQ(api->get_eventcount("b"), 3);
  // The bound at 10:30 drops the 10:00 event and leaves those of 11:00 and 12:00.
  EXPECT_EQ(api->get_eventcount("b", ts("2021-01-01T10:30:00Z")), 2);

  const std::int64_t id = all[1]["id"].get<std::int64_t>();
  ASSERT_TRUE(api->get_event("b", id).has_value());
  EXPECT_EQ(*api->get_event("b", id), all[1]);
  // In an existing bucket an unknown event id gives an empty optional, whereas an unknown bucket
  // throws.
  EXPECT_FALSE(api->get_event("b", 987654).has_value());
  // The older layout answers the number of events removed.
  const bool counts = GetParam() == "orm";
  EXPECT_EQ(api->delete_event("b", id), counts ? Json(1) : Json(true));
  EXPECT_FALSE(api->get_event("b", id).has_value());
  // Deleting the same event again is no error; the answer only says that nothing was removed.
  EXPECT_EQ(api->delete_event("b", id), counts ? Json(0) : Json(false));
  EXPECT_EQ(api->get_eventcount("b"), 2);
}

TEST_P(ApiTest, InfoReportsHostVersionTestingAndAStableDeviceId) {
  const Json info = api->get_info();
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.items()) keys.push_back(key);
  // The order is compared too, and it is not alphabetical, so the JSON type has to keep keys as
  // inserted.
  EXPECT_EQ(keys, (std::vector<std::string>{"hostname", "version", "testing", "device_id"}));
  EXPECT_EQ(info["hostname"], machine_host_name());
  EXPECT_EQ(info["version"], std::string(server_version()));
  EXPECT_EQ(server_version(), "v0.12.3b7");
  EXPECT_EQ(info["testing"], true);
  const std::string id = info["device_id"];
  EXPECT_TRUE(std::regex_match(
      id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  // The fixture points XDG_DATA_HOME at the data directory, which is why the file appears here and
  // not in the user's home.
  const auto file = dir.path() / "data" / "hourlight" / "hl-server" / "device_id";
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), id);  // no line end
  EXPECT_EQ(api->get_info()["device_id"], id);
  // A second ServerAPI has nothing in memory from the first, so an equal id must come from the
  // file.
  EXPECT_EQ(make_api()->get_info()["device_id"], id);  // after a restart
}

// The file is written after SetUp has built the API, so this also requires that the id is not
// fixed at construction. The content is neither trimmed nor checked for UUID form: the leading
// space and the line end come back.
TEST_P(ApiTest, DeviceIdIsReadBackExactlyAsStored) {
  const auto folder = dir.path() / "data" / "hourlight" / "hl-server";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "device_id", std::ios::binary) << " my-id\n";
  EXPECT_EQ(api->get_info()["device_id"], " my-id\n");
}

}  // namespace

// Without this line the parameterised tests would not run. No name generator is given, so test
// names end in the position of the storage id in the list, not in the id.
INSTANTIATE_TEST_SUITE_P(Storages, ApiTest, ::testing::ValuesIn(storage_ids()));

}  // namespace hl::server::testing
