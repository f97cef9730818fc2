/*
 * Checks what Datastore and its bucket handles add on top of a storage method, using the "memory"
 * method and a clock fixed at noon. Events go in through a handle from create_bucket and are read
 * or counted through the same handle. The clock decides which inserts are logged as reaching into
 * the future. Other cases cover the rounding of the end bound, the lifetime of handles and the
 * lookup of storage methods by id.
 */
#include "datastore/datastore.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/testing/testing.h"

namespace hl::datastore {
namespace {

using core::format_iso;
using testing::ev;
using testing::FixedClock;
using testing::LogCapture;
using testing::ts;

// The fraction is cut to whole milliseconds and one is added: .123456 becomes .123 and then .124.
// A bound already on a millisecond moves too, and .999700 carries into the next second, or at
// midnight into the next day.
TEST(RoundEndBound, AlwaysMovesToTheNextMillisecond) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"2021-01-01T11:00:00Z", "2021-01-01T11:00:00.001000+00:00"},
      {"2021-01-01T11:00:00.123456Z", "2021-01-01T11:00:00.124000+00:00"},
      {"2021-01-01T11:00:00.999700Z", "2021-01-01T11:00:01+00:00"},
      {"2021-01-01T23:59:59.999999Z", "2021-01-02T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(format_iso(round_end_bound(ts(c.in))), c.out);
  }
}

class DatastoreTest : public ::testing::Test {
 protected:
  // Declared before `ds`, which takes it in its initializer; members are initialized in the order
  // of declaration.
  FixedClock clock{ts("2021-01-01T12:00:00Z")};
  Datastore ds{find_storage_method("memory"), {}, clock};
};

TEST_F(DatastoreTest, GetRoundsBoundsButEventcountDoesNot) {
  auto bucket = ds.create_bucket("b", "t", "c", "h", core::DateTime::utc(clock.now()));
  bucket->insert(ev("2021-01-01T11:00:00Z", 60));   // starts exactly at the end bound
  bucket->insert(ev("2021-01-01T10:00:00Z", 0.5));  // ends exactly at the start bound
  const auto start = ts("2021-01-01T10:00:00.500Z");
  const auto end = ts("2021-01-01T11:00:00Z");
  EXPECT_EQ(bucket->get(-1, start, end).size(), 2u);
  // Bounds a tenth of a millisecond off show that nothing is rounded here. The second event starts
  // at 10:00:00, just before the start bound, and is not counted; a bound rounded down would make
  // this 2. In the next check an end rounded up to 11:00 would count the first event.
  EXPECT_EQ(bucket->get_eventcount(ts("2021-01-01T10:00:00.0001Z"), end), 1);
  EXPECT_EQ(
      bucket->get_eventcount(ts("2021-01-01T10:00:00.0001Z"), ts("2021-01-01T10:59:59.9999Z")), 0);
}

TEST_F(DatastoreTest, InsertReturnsTheEventForOneAndNothingForAList) {
  auto bucket = ds.create_bucket("b", "t", "c", "h", core::DateTime::utc(clock.now()));
  // The memory method numbers events from 0, so the first one in the bucket has id 0.
  EXPECT_EQ(bucket->insert(ev("2021-01-01T10:00:00Z"))->id(), 0);
  bucket->insert(core::EventList{ev("2021-01-01T10:00:01Z")});
  EXPECT_EQ(bucket->get_eventcount(), 2);
}

TEST_F(DatastoreTest, FutureEventsAreWarnedAboutAndStored) {
  auto bucket = ds.create_bucket("b", "t", "c", "h", core::DateTime::utc(clock.now()));
  LogCapture logs;
  bucket->insert(ev("2021-01-01T11:59:59Z", 1));  // ends exactly now: no warning
  EXPECT_EQ(logs.count("reaches into the future"), 0);
  // Ends one millisecond after the clock's time, which is enough for the warning.
  bucket->insert(ev("2021-01-01T11:59:59Z", 1.001));
  EXPECT_EQ(logs.count("Event inserted into bucket b reaches into the future. Current UTC time: "
                       "2021-01-01 12:00:00+00:00. Event data: "),
            1);
  bucket->insert(core::EventList{ev("2021-01-01T12:00:00Z", 1), ev("2021-01-01T12:00:00Z", 1),
                                 ev("2021-01-01T12:00:00Z", 1)});
  // One warning from before plus one for each of the three listed events; a warning does not stop
  // an event from being stored.
  EXPECT_EQ(logs.count("reaches into the future"), 4);
  EXPECT_EQ(bucket->get_eventcount(), 5);
}

TEST_F(DatastoreTest, LookupOfMissingBucketFailsAndLogs) {
  LogCapture logs;
  EXPECT_THROW((void)ds["missing"], core::NotFoundError);
  EXPECT_EQ(logs.count("Cannot create a Bucket object for missing because it doesn't exist in the "
                       "database"),
            1);
}

TEST_F(DatastoreTest, DeleteDropsTheHandleAndRecreateMakesAFreshOne) {
  auto first = ds.create_bucket("b", "t", "c", "h", core::DateTime::utc(clock.now()));
  EXPECT_EQ(ds["b"].get(), first.get());
  ds.delete_bucket("b");
  EXPECT_THROW((void)ds["b"], core::NotFoundError);
  auto second = ds.create_bucket("b", "t", "c", "h", core::DateTime::utc(clock.now()));
  // `first` still keeps the old handle alive, so its address cannot be reused and differing
  // pointers prove a new object.
  EXPECT_NE(second.get(), first.get());
}

// The time is not converted to UTC, and one given without an offset is listed without one.
TEST_F(DatastoreTest, CreatedKeepsTheGivenOffset) {
  ds.create_bucket("b", "t", "c", "h", core::parse_iso8601("2021-06-20T11:30:00+02:00"));
  ds.create_bucket("n", "t", "c", "h", core::parse_iso8601("2021-06-20T11:30:00"));
  const std::vector<core::BucketRecord> listing = ds.buckets();
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].created, "2021-06-20T11:30:00+02:00");
  EXPECT_EQ(listing[1].created, "2021-06-20T11:30:00");
}

TEST(StorageRegistry, UnknownIdIsALookupError) {
  EXPECT_THROW((void)find_storage_method("nope"), core::NotFoundError);
  EXPECT_EQ(Datastore(find_storage_method("memory")).repr(),
            "<Datastore object using MemoryStorage>");
}

}  // namespace
}  // namespace hl::datastore
