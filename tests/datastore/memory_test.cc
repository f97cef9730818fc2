#include "datastore/storages/memory.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/testing/testing.h"

namespace hl::datastore {
namespace {

using testing::ev;
using testing::ts;

class MemoryStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage.create_bucket("b", "window", "client", "host", "2021-01-01T00:00:00+00:00", {}, {});
    storage.create_bucket("other", "window", "client", "host", "2021-01-01T00:00:00+00:00", {}, {});
  }
  MemoryStorage storage;
};

TEST_F(MemoryStorageTest, IdsArePerBucketAndReusedAfterDeletingTheLargest) {
  EXPECT_EQ(storage.insert_one("b", ev("2021-01-01T10:00:00Z"))->id(), 0);
  EXPECT_EQ(storage.insert_one("b", ev("2021-01-01T10:00:01Z"))->id(), 1);
  EXPECT_EQ(storage.insert_one("b", ev("2021-01-01T10:00:02Z"))->id(), 2);
  EXPECT_TRUE(storage.delete_event("b", 2));
  EXPECT_FALSE(storage.delete_event("b", 2));
  EXPECT_EQ(storage.insert_one("b", ev("2021-01-01T10:00:03Z"))->id(), 2);
  EXPECT_EQ(storage.insert_one("other", ev("2021-01-01T10:00:00Z"))->id(), 0);
}

TEST_F(MemoryStorageTest, InsertDoesNotGiveTheCallersEventAnId) {
  auto e = ev("2021-01-01T10:00:00Z");
  auto stored = storage.insert_one("b", e);
  EXPECT_TRUE(e->id().is_null());
  stored->mutable_data()["changed"] = true;
  EXPECT_TRUE(storage.get_event("b", 0)->data().empty()) << "returned events are copies";
}

TEST_F(MemoryStorageTest, InsertWithUnknownIdStoresNothing) {
  auto e = ev("2021-01-01T10:00:00Z");
  e->set_id(7);
  EXPECT_EQ(storage.insert_one("b", e).get(), e.get());
  EXPECT_EQ(storage.get_eventcount("b", {}, {}), 0);
}

TEST_F(MemoryStorageTest, InsertWithKnownIdOverwrites) {
  storage.insert_one("b", ev("2021-01-01T10:00:00Z", 1, {{"v", 1}}));
  auto e = ev("2021-01-01T11:00:00Z", 2, {{"v", 2}});
  e->set_id(0);
  storage.insert_many("b", {e});
  const auto got = storage.get_event("b", 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*got, *e);
  EXPECT_EQ(storage.get_eventcount("b", {}, {}), 1);
}

TEST_F(MemoryStorageTest, EqualTimestampsListLaterInsertedFirstAndReplaceLastHitsIt) {
  storage.insert_one("b", ev("2021-01-01T10:00:00Z", 0, {{"n", 0}}));
  storage.insert_one("b", ev("2021-01-01T10:00:00Z", 0, {{"n", 1}}));
  auto events = storage.get_events("b", -1, {}, {});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->data()["n"], 1);
  storage.replace_last("b", *ev("2021-01-01T10:00:00Z", 5, {{"n", 9}}));
  events = storage.get_events("b", -1, {}, {});
  EXPECT_EQ(events[0]->data()["n"], 9);
  EXPECT_EQ(events[0]->id(), 1);
  EXPECT_EQ(events[1]->data()["n"], 0);
}

TEST_F(MemoryStorageTest, RangeAndCountTestsDiffer) {
  // 09:59:59 lasting 2 s ends inside the range but starts before it.
  storage.insert_one("b", ev("2021-01-01T09:59:59Z", 2));
  storage.insert_one("b", ev("2021-01-01T10:30:00Z", 1));
  storage.insert_one("b", ev("2021-01-01T11:00:00Z", 1));
  storage.insert_one("b", ev("2021-01-01T11:00:01Z", 1));
  const auto start = ts("2021-01-01T10:00:00Z");
  const auto end = ts("2021-01-01T11:00:00Z");
  EXPECT_EQ(storage.get_events("b", -1, start, end).size(), 3u);
  EXPECT_EQ(storage.get_eventcount("b", start, end), 2);
  EXPECT_EQ(storage.get_events("b", 0, {}, {}).size(), 0u);
  EXPECT_EQ(storage.get_events("b", 2, {}, {}).size(), 2u);
  EXPECT_EQ(storage.get_events("b", -1, {}, {}).size(), 4u);
}

TEST_F(MemoryStorageTest, BucketRecords) {
  storage.create_bucket("named", "t", "c", "h", "2021-01-01T00:00:00", std::string(""), {});
  EXPECT_EQ(storage.get_metadata("named")["name"], "named");
  EXPECT_EQ(storage.get_metadata("named")["created"], "2021-01-01T00:00:00");
  EXPECT_EQ(storage.get_metadata("named")["data"], core::Json::object());
  EXPECT_THROW(storage.create_bucket("named", "t", "c", "h", "x", {}, {}), core::ValueError);

  storage.update_bucket("named", {.name = "", .data = core::Json::object()});
  EXPECT_EQ(storage.get_metadata("named")["name"], "named");
  storage.update_bucket("named", {.type = "new", .data = core::Json{{"k", 1}}});
  EXPECT_EQ(storage.get_metadata("named")["type"], "new");
  EXPECT_EQ(storage.get_metadata("named")["data"]["k"], 1);

  auto listing = storage.buckets();
  EXPECT_EQ(listing.begin().key(), "b") << "creation order";
  listing["named"]["last_updated"] = "x";
  EXPECT_FALSE(storage.get_metadata("named").contains("last_updated"));

  storage.delete_bucket("named");
  EXPECT_FALSE(storage.buckets().contains("named"));
}

TEST_F(MemoryStorageTest, FailuresCarryTheirMessages) {
  auto message = [](auto&& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { storage.update_bucket("nope", {.name = "x"}); }),
            "Bucket did not exist, could not update");
  EXPECT_EQ(message([&] { storage.delete_bucket("nope"); }),
            "Bucket did not exist, could not delete");
  EXPECT_EQ(message([&] { (void)storage.get_metadata("nope"); }),
            "Bucket did not exist, could not get metadata");
  EXPECT_THROW((void)storage.get_events("nope", -1, {}, {}), core::NotFoundError);
  EXPECT_THROW(storage.replace_last("b", *ev("2021-01-01T10:00:00Z")), core::NotFoundError);
}

}  // namespace
}  // namespace hl::datastore
