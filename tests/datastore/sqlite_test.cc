// The SQLite method's own behaviour: lazy commit and its background commit, the stored form of
// times, and the file it makes.
#include "datastore/storages/sqlite.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "datastore/datastore.h"
#include "tests/datastore/db_testing.h"

namespace hl::datastore {
namespace {

using testing::ev;
using testing::ts;
using testing_db::committed_count;
using testing_db::committed_events;
using testing_db::SharedClock;

// A polling interval longer than a test runs, so that a commit seen in a test comes from a call
// and not from the background.
constexpr auto NO_BACKGROUND = std::chrono::hours{1};

// Gives each test its own directory, file and hand-moved clock. Storages opened in a test body are
// destroyed before these members, so the file is closed before its directory goes away.
class SqliteLazyCommit : public ::testing::Test {
 protected:
  std::unique_ptr<SqliteStorage> open(bool lazy = true,
                                      std::chrono::milliseconds poll = NO_BACKGROUND) {
    auto storage = std::make_unique<SqliteStorage>(
        StorageSettings{.filepath = path, .enable_lazy_commit = lazy}, clock, poll);
    // Lets a test open the same file twice. Creating the bucket leaves nothing pending, which is
    // why the statement counts in the tests start from zero.
    if (!storage->bucket_exists("b")) {
      storage->create_bucket(testing::bucket_record("b", "2021-01-01T00:00:00+00:00"));
    }
    return storage;
  }
  void insert(SqliteStorage& s, int n = 1) {
    for (int i = 0; i < n; ++i) s.insert_one("b", ev("2021-01-01T10:00:00Z", 1));
  }

  testing::TempDir dir;
  // Has to be declared after dir, because members are initialised in order of declaration and this
  // one uses it.
  const std::string path = (dir.path() / "sqlite.db").string();
  SharedClock clock{ts("2021-01-01T12:00:00Z")};
};

// The limit is more than fifty, not fifty: the 51st insert commits itself together with the 50
// before it and sets the count back to zero.
TEST_F(SqliteLazyCommit, FiftyStatementsWaitTheFiftyFirstCommits) {
  auto s = open();
  insert(*s, 50);
  EXPECT_EQ(s->uncommitted_statements(), 50);
  EXPECT_EQ(committed_events(path), 0);
  insert(*s);
  EXPECT_EQ(s->uncommitted_statements(), 0);
  EXPECT_EQ(committed_events(path), 51);
}

// Follows the counter through the kinds of write: replace and replace_last add one apiece, the
// delete adds nothing, and insert_many adds one per event, giving 2 + 2 = 4.
TEST_F(SqliteLazyCommit, EachKindOfWriteCounts) {
  auto s = open();
  insert(*s);
  const auto last = s->get_events("b", 1, {}, {});  // a read commits what is pending
  EXPECT_EQ(committed_events(path), 1);
  EXPECT_EQ(s->uncommitted_statements(), 0);
  const std::int64_t id = *last.front()->int_id();
  s->replace("b", id, *ev("2021-01-01T10:00:00Z", 2));
  s->replace_last("b", *ev("2021-01-01T10:00:00Z", 3));
  EXPECT_EQ(s->uncommitted_statements(), 2);
  EXPECT_TRUE(s->delete_event("b", id));
  EXPECT_EQ(s->uncommitted_statements(), 2) << "a delete is not counted";
  EXPECT_EQ(committed_events(path), 1) << "and waits for the next commit";
  s->insert_many("b", {ev("2021-01-01T11:00:00Z"), ev("2021-01-01T11:00:01Z")});
  EXPECT_EQ(s->uncommitted_statements(), 4);
  s->flush();
  // One committed event, minus the deleted one, plus the two from insert_many. The flush carries
  // the uncounted delete along.
  EXPECT_EQ(committed_events(path), 2);
}

// Sixty events pass the limit of fifty within a single call, so the call commits without a flush
// or a later write.
TEST_F(SqliteLazyCommit, InsertManyOfSixtyCommitsAtOnceWithConsecutiveIds) {
  auto s = open();
  core::EventList events;
  for (int i = 0; i < 60; ++i) events.push_back(ev("2021-01-01T10:00:00Z", i, {{"n", i}}));
  s->insert_many("b", events);
  EXPECT_EQ(committed_events(path), 60);
  EXPECT_TRUE(events.front()->id().is_null()) << "ids are not reported back";
  // Sixty rows whose largest and smallest ids differ by 59 leave no room for gaps.
  EXPECT_EQ(committed_count(path, "SELECT max(id) - min(id) FROM events"), 59);
  // The event with n = 0 was first in the list, so it must hold the smallest id.
  EXPECT_EQ(committed_count(path,
                            "SELECT count(*) FROM events WHERE datastr = '{\"n\": 0}' "
                            "AND id = (SELECT min(id) FROM events)"),
            1)
      << "in list order";
}

// The clock stands still unless moved, so the age of the last commit is known exactly: 10 s at the
// second insert, which waits, and 10.001 s at the third, which commits all three.
TEST_F(SqliteLazyCommit, AWriteMoreThanTenSecondsAfterTheLastCommitCommits) {
  auto s = open();
  insert(*s);
  clock.advance(std::chrono::seconds{10});
  insert(*s);
  EXPECT_EQ(committed_events(path), 0) << "exactly ten seconds is not more than ten";
  clock.advance(std::chrono::milliseconds{1});
  insert(*s);
  EXPECT_EQ(committed_events(path), 3);
}

TEST_F(SqliteLazyCommit, WithoutLazyCommitEveryWriteCommits) {
  auto s = open(false);
  insert(*s);
  EXPECT_EQ(committed_events(path), 1);
  s->replace_last("b", *ev("2021-01-01T10:00:00Z", 5));
  // Times are stored in microseconds, so the new duration of 5 s shows as 5,000,000. It is visible
  // at once, without a flush.
  EXPECT_EQ(committed_count(path, "SELECT endtime - starttime FROM events"), 5'000'000);
}

TEST_F(SqliteLazyCommit, DestroyingTheStorageCommits) {
  // The pointer returned by open() is a temporary, so the storage is destroyed at the end of this
  // statement.
  open()->insert_one("b", ev("2021-01-01T10:00:00Z"));
  // SQLite removes the -wal file when the last connection closes properly. This is checked before
  // committed_events looks into the database again.
  EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << "closed cleanly";
  EXPECT_EQ(committed_events(path), 1);
}

TEST_F(SqliteLazyCommit, DatastoreFlushCommits) {
  // Must come before the Datastore, which is given no path and puts its file under this home's
  // server directory.
  testing_db::DataHome home;
  Datastore ds(find_storage_method("sqlite"));
  ds.create_bucket("b", "t", "c", "h", core::DateTime::utc(ts("2021-01-01T00:00:00Z")))
      ->insert(ev("2021-01-01T10:00:00Z"));
  const std::string file = (home.server_dir() / "sqlite.v1.db").string();
  EXPECT_EQ(committed_events(file), 0);
  ds.flush();
  EXPECT_EQ(committed_events(file), 1);
}

// Polls `condition` for up to five seconds.
template <typename F>
bool eventually(F&& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds{10});
  }
  // One last look, since the loop ends with a sleep.
  return condition();
}

// The background polls every 5 ms but judges age by the test's clock, so real time passing is not
// enough to make it commit.
TEST_F(SqliteLazyCommit, BackgroundCommitOncePendingWritesAreTenSecondsOld) {
  auto s = open(true, std::chrono::milliseconds{5});
  insert(*s, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds{100});  // many background looks
  EXPECT_EQ(committed_events(path), 0) << "not yet ten seconds";
  // Exactly ten seconds is enough for the background commit, while a write at that same age still
  // waits.
  clock.advance(std::chrono::seconds{10});
  EXPECT_TRUE(eventually([&] { return committed_events(path) == 3; }));
  EXPECT_EQ(s->uncommitted_statements(), 0);
}

// With the clock an hour behind the last commit, the age is negative and would stay under ten
// seconds for a long time. The insert must commit by itself; the check does not wait for the
// background.
TEST_F(SqliteLazyCommit, AClockThatWentBackCommits) {
  auto s = open(true, std::chrono::milliseconds{5});
  clock.advance(-std::chrono::hours{1});
  insert(*s);
  EXPECT_EQ(committed_events(path), 1);
}

// Reuses the fixture under a second name, so that tests of the stored form are grouped apart from
// those of committing.
class SqliteStoredForm : public SqliteLazyCommit {};

TEST_F(SqliteStoredForm, TimesAreMicrosecondsOfStartAndEnd) {
  auto s = open(false);
  s->insert_one("b", ev("2021-06-20T12:00:00.250Z", 1.5));
  EXPECT_EQ(committed_count(path, "SELECT endtime - starttime FROM events"), 1'500'000);
  // The stored start equals the raw tick count of the timestamp, that is microseconds since 1970.
  EXPECT_EQ(committed_count(path, "SELECT starttime FROM events"),
            ts("2021-06-20T12:00:00.250Z").time_since_epoch().count());
  const auto back = s->get_events("b", -1, {}, {});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->timestamp(), ts("2021-06-20T12:00:00.250Z"));
  EXPECT_EQ(back[0]->duration(), testing::secs(1.5));
}

TEST_F(SqliteStoredForm, RealTimesReadToTheNearestMicrosecond) {
  // Creates the tables and bucket "b" as row 1, then closes at once, leaving the file free for the
  // raw insert.
  open(false);
  {
    datastore::Connection raw(path, datastore::Connection::Mode::read_write);
    raw.exec(
        "INSERT INTO events(bucketrow, starttime, endtime, datastr) VALUES "
        "(1, 1624190400000000.25, 1624190401500000.75, '{\"k\": 1}')");
  }
  auto s = open(false);
  const auto back = s->get_events("b", -1, {}, {});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->timestamp(), ts("2021-06-20T12:00:00Z"));
  // Start and end are rounded separately: .25 goes down to the full second and .75 goes up by one
  // microsecond, so 1.5 s becomes 1,500,001 microseconds.
  EXPECT_EQ(back[0]->duration(), core::Duration{1'500'001});
}

// A missing start bound acts as 1970-01-01. The first event ends at 23:01 the evening before and
// is left out; the second runs from 23:59 to 00:01 and reaches over the line.
TEST_F(SqliteStoredForm, ReadsWithoutAStartBoundBeginAtTheEpoch) {
  auto s = open(false);
  s->insert_one("b", ev("1969-12-31T23:00:00Z", 60, {{"n", 0}}));   // ends before 1970
  s->insert_one("b", ev("1969-12-31T23:59:00Z", 120, {{"n", 1}}));  // ends after
  const auto back = s->get_events("b", -1, {}, {});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->data()["n"], 1);
  EXPECT_EQ(s->get_eventcount("b", {}, {}), 1);
  // An explicit bound before 1970 is honoured, so the earlier event can still be reached.
  EXPECT_EQ(s->get_events("b", -1, ts("1969-12-31T00:00:00Z"), {}).size(), 2u);
  EXPECT_EQ(s->get_eventcount("b", ts("1969-12-31T00:00:00Z"), {}), 2);
  EXPECT_EQ(s->get_eventcount("b", ts("1969-12-31T23:59:30Z"), {}), 1);
}

// Bounded reads narrow the index range by the bucket's longest event, learnt from a read of the
// whole bucket; an event made longer after that must still be found, and so must it be before
// the bound is known (a fresh storage on the file).
TEST_F(SqliteStoredForm, BoundedReadsFindEventsMadeLongerLater) {
  const auto day_start = ts("2021-03-10T00:00:00Z");
  const auto day_end = ts("2021-03-10T23:59:59Z");
  using Write = std::function<void(SqliteStorage&, std::int64_t first_id)>;
  // Each write leaves one event running from 2021-02-01 to 2021-03-10T12:00.
  const auto month = ev("2021-02-01T00:00:00Z", (37 * 24 + 12) * 3600.0, {{"n", 9}});
  struct Case {
    const char* name;
    Write write;
  };
  // The two plain inserts add a third event. The replace and the insert_many with an id turn the
  // January event into the long one instead. Either way, two events then touch 10 March.
  const Case cases[] = {
      {"insert_one",
       [&](SqliteStorage& s, std::int64_t) { s.insert_one("b", core::copy_event(*month)); }},
      {"insert_many",
       [&](SqliteStorage& s, std::int64_t) { s.insert_many("b", {core::copy_event(*month)}); }},
      {"replace", [&](SqliteStorage& s, std::int64_t id) { s.replace("b", id, *month); }},
      {"insert_many with an id",
       [&](SqliteStorage& s, std::int64_t id) {
         auto e = core::copy_event(*month);
         // With the id of a stored event, insert_many overwrites that row instead of adding one, a
         // separate way for an event to grow longer.
         e->set_id(id);
         s.insert_many("b", {e});
       }},
      {"replace_last",
       [&](SqliteStorage& s, std::int64_t) {
         // replace_last takes the event with the latest end. Without this extra one it would
         // overwrite the event of 10 March, and the day would hold one event instead of two.
         s.insert_one("b", ev("2021-03-20T00:00:00Z", 1));  // the latest end
         // Forty days from 1 February end on 13 March, so this event covers the whole of 10 March.
         s.replace_last("b", *ev("2021-02-01T00:00:00Z", (40 * 24) * 3600.0, {{"n", 9}}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir own;
    const std::string file = (own.path() / "s.db").string();
    SqliteStorage s({.filepath = file}, clock, NO_BACKGROUND);
    s.create_bucket(testing::bucket_record("b", "2021-01-01T00:00:00+00:00"));
    const auto first = s.insert_one("b", ev("2021-01-01T10:00:00Z", 60));
    s.insert_one("b", ev("2021-03-10T10:00:00Z", 60));
    // This unbounded read has to come before the write. Otherwise no longest duration would be
    // known yet and the reads after the write would not test an outdated one.
    EXPECT_EQ(s.get_events("b", -1, {}, {}).size(), 2u);  // learns "60 s at most"
    EXPECT_EQ(s.get_events("b", -1, day_start, day_end).size(), 1u);
    c.write(s, *first->int_id());
    EXPECT_EQ(s.get_events("b", -1, day_start, day_end).size(), 2u);
    EXPECT_EQ(s.get_eventcount("b", day_start, day_end), 2);
    // The new storage has learnt nothing about durations. It can see the write because the reads
    // through s have already committed it.
    SqliteStorage reopened({.filepath = file}, clock, NO_BACKGROUND);
    EXPECT_EQ(reopened.get_eventcount("b", day_start, day_end), 2) << "read from the file";
  }
}

// An event with a negative duration has its end before its start, here 10:00 and 09:59. It is
// found only if it starts no later than the end bound and ends no earlier than the start bound.
TEST_F(SqliteStoredForm, BoundedReadsWithNegativeDurations) {
  auto s = open(false);
  s->insert_one("b", ev("2021-01-01T10:00:00Z", -60, {{"n", 0}}));  // "ends" at 09:59
  struct Case {
    const char* start;
    const char* end;
    std::int64_t expected;
  };
  // In the first case 10:00 meets the end bound exactly and 09:59 is after 09:58. In the second
  // the start of 10:00 is past 09:59:30. In the third the end of 09:59:00 is one second short of
  // the start bound.
  const Case cases[] = {
      {"2021-01-01T09:58:00Z", "2021-01-01T10:00:00Z", 1},
      {"2021-01-01T09:58:00Z", "2021-01-01T09:59:30Z", 0},
      {"2021-01-01T09:59:01Z", "2021-01-01T11:00:00Z", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.end);
    EXPECT_EQ(s->get_eventcount("b", ts(c.start), ts(c.end)), c.expected);
    // The list must agree with the count, so that both apply the same bounds.
    EXPECT_EQ(static_cast<std::int64_t>(s->get_events("b", -1, ts(c.start), ts(c.end)).size()),
              c.expected);
  }
}

}  // namespace
}  // namespace hl::datastore
