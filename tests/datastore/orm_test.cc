// The older layout's own behaviour: files written by earlier versions, the stored text forms,
// the computed end, cutting through Bucket.get, and bulk inserts.
#include "datastore/storages/orm.h"

#include <gtest/gtest.h>

#include <set>

#include "core/errors.h"
#include "datastore/datastore.h"
#include "datastore/internal/orm_text.h"
#include "tests/datastore/db_testing.h"

namespace hl::datastore {
namespace {

using internal::chunks;
using internal::dt_plus_duration;
using testing::ev;
using testing::secs;
using testing::ts;

// A file of the older layout as an earlier version wrote it: no bucket `datastr`, index names of
// its own, times without fraction when whole, durations as integers when whole.
void write_early_file(const std::string& path) {
  // The connection is a local, so it is closed by the time the caller opens the same path through
  // OrmStorage.
  datastore::Connection db(path, datastore::Connection::Mode::create);
  // Both ids are given explicitly because callers rely on them: row 1 is the 09:00 event and row 2
  // the later one. The doubled backslash leaves a JSON escape in the stored text, so reading row 2
  // also tests that escapes are decoded.
  db.exec(
      "CREATE TABLE bucketmodel (key INTEGER NOT NULL PRIMARY KEY, id VARCHAR(255) NOT NULL,"
      " created DATETIME NOT NULL, name VARCHAR(255), type VARCHAR(255) NOT NULL,"
      " client VARCHAR(255) NOT NULL, hostname VARCHAR(255) NOT NULL);"
      "CREATE UNIQUE INDEX early_bucket_id ON bucketmodel (id);"
      "CREATE TABLE eventmodel (id INTEGER NOT NULL PRIMARY KEY, bucket_id INTEGER NOT NULL,"
      " timestamp DATETIME NOT NULL, duration DECIMAL(10, 5) NOT NULL, datastr TEXT NOT NULL,"
      " FOREIGN KEY (bucket_id) REFERENCES bucketmodel (key));"
      "CREATE INDEX early_event_bucket ON eventmodel (bucket_id);"
      "INSERT INTO bucketmodel VALUES (1, 'aw', '2020-05-01 08:00:00.123456+00:00', NULL,"
      " 'currentwindow', 'watcher', 'laptop');"
      "INSERT INTO eventmodel VALUES (1, 1, '2020-05-01 09:00:00+00:00', 60,"
      " '{\"app\": \"Terminal\"}');"
      "INSERT INTO eventmodel VALUES (2, 1, '2020-05-01 09:01:00.250000+00:00', 2.5,"
      " '{\"app\": \"Browser\", \"title\": \"Caf\\u00e9\"}');");
}

// The names of the file's entries of `type`, in name order; the settings table that every
// opening adds (and its key's index) left aside.
std::string schema_of(const std::string& path, const char* type) {
  datastore::Connection db(path, datastore::Connection::Mode::read_only);
  // For an index, tbl_name holds the table it belongs to, so one condition drops both the settings
  // table and its automatic index. The inner ORDER BY makes two calls comparable as plain strings.
  datastore::Statement select(
      db,
      "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = ? "
      "AND tbl_name != 'settings' ORDER BY name)");
  select.bind(1, type);
  // The text is copied into a std::string before the statement goes away, because SQLite's column
  // memory does not outlive it.
  return select.step() ? std::string(select.column_text(0)) : "";
}

// Opens a file the storage did not make and checks that old rows read correctly, that the set of
// indexes stays as it was, and that new events can still be written to it.
TEST(OrmEarlyFiles, ReadAfterAddingOnlyTheDataColumn) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "early.db").string();
  write_early_file(path);
  // Must be taken before OrmStorage opens the file, or the comparison further down would see only
  // the state after opening.
  const std::string indexes = schema_of(path, "index");
  OrmStorage storage({.filepath = path});

  const auto record = storage.get_metadata("aw");
  // The early row has no bucket data at all, and the added column has to read as an empty object
  // rather than fail.
  EXPECT_EQ(record.data, core::Json::object());
  EXPECT_EQ(record.created, "2020-05-01T08:00:00.123456+00:00");
  EXPECT_FALSE(record.name.has_value());
  const auto events = storage.get_events("aw", -1, std::nullopt, std::nullopt);
  ASSERT_EQ(events.size(), 2u);
  // Events come back newest first, so index 0 is row 2 and index 1 is row 1.
  EXPECT_EQ(*events[0],
            *ev("2020-05-01T09:01:00.250Z", 2.5, {{"app", "Browser"}, {"title", "Caf\u00e9"}}));
  EXPECT_EQ(*events[1], *ev("2020-05-01T09:00:00Z", 60, {{"app", "Terminal"}}));
  EXPECT_EQ(events[1]->id(), 1);
  // The first event starts before the 09:00:30 bound but runs 60 s, to 09:01:00, so it still
  // counts. The second starts at 09:01:00.250, inside the range.
  EXPECT_EQ(storage.get_eventcount("aw", ts("2020-05-01T09:00:30Z"), ts("2020-05-01T09:05:00Z")),
            2);
  EXPECT_EQ(schema_of(path, "index"), indexes) << "no index of its own is added";

  // The insert goes into the early table as it stands, which shows that its column set is enough
  // for writing too.
  storage.insert_one("aw", ev("2020-05-01T09:02:00Z", 1));
  EXPECT_EQ(storage.get_eventcount("aw", std::nullopt, std::nullopt), 3);
}

// Writes through the storage and then reads the raw columns, so a change in the text written to
// disk fails here even if the storage could still read its own output.
TEST(OrmStoredForm, TextTimesAndRealSeconds) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "orm.db").string();
  {
    // The inner block destroys the storage before the raw connection opens, so the checks see what
    // reached the file.
    OrmStorage storage({.filepath = path});
    core::BucketRecord record = testing::bucket_record("b", "2021-06-20T11:30:00+02:00");
    record.data = {{"k", "ü"}};
    storage.create_bucket(record);
    storage.insert_one("b", ev("2021-06-20T09:30:00.123Z", 1.5, {{"k", "ü"}}));
  }
  datastore::Connection raw(path, datastore::Connection::Mode::read_only);
  // typeof() reports the storage class of the value itself, which tells a real 1.5 from a text
  // that merely looks like it.
  datastore::Statement row(raw,
                           "SELECT e.timestamp, typeof(e.duration), e.duration, e.datastr, "
                           "b.created, b.datastr FROM eventmodel e "
                           "JOIN bucketmodel b ON b.key = e.bucket_id");
  ASSERT_TRUE(row.step());
  // The .123 of the input is padded to six digits, with a space instead of T and the offset
  // written out.
  EXPECT_EQ(row.column_text(0), "2021-06-20 09:30:00.123000+00:00");
  EXPECT_EQ(row.column_text(1), "real");
  EXPECT_EQ(row.column_double(2), 1.5);
  EXPECT_EQ(row.column_text(3), "{\"k\": \"\\u00fc\"}");
  // Unlike event times, the creation time keeps its +02:00 offset in the file; it is turned into
  // UTC only on the way out, as the next test shows.
  EXPECT_EQ(row.column_text(4), "2021-06-20T11:30:00+02:00") << "stored as given";
  EXPECT_EQ(row.column_text(5), "{\"k\": \"\\u00fc\"}");
}

// A creation time that cannot be parsed must fail before the row is written, leaving neither a
// bucket nor a broken listing behind.
TEST(OrmStoredForm, UnreadableCreationTimeIsRefusedBeforeAnythingIsStored) {
  testing::TempDir dir;
  OrmStorage storage({.filepath = (dir.path() / "orm.db").string()});
  EXPECT_THROW(storage.create_bucket(testing::bucket_record("b", "yesterday")), core::ValueError);
  EXPECT_FALSE(storage.bucket_exists("b"));
  EXPECT_TRUE(storage.buckets().empty()) << "the listing still reads";
  // Uses the id "b" again, so it also proves the refused attempt did not leave that id taken.
  // 11:30 at +02:00 comes back as 09:30 UTC.
  EXPECT_EQ(storage.create_bucket(testing::bucket_record("b", "2021-06-20T11:30:00+02:00")).created,
            "2021-06-20T09:30:00+00:00")
      << "the stored record comes back, re-written as UTC";
}

// Evaluates the SQL expression for an event's end on its own. No table is needed because both
// operands are bound parameters.
TEST(OrmStoredForm, ComputedEnd) {
  datastore::Connection db(":memory:", datastore::Connection::Mode::create);
  struct Case {
    const char* start;
    double seconds;
    const char* end;
  };
  // The end has exactly three fraction digits whatever the start had. 23:59:59.999 plus 0.002 s
  // carries over midnight to 00:00:00.001 of the next day, and 366 days from 1 January 2021, a
  // year of 365 days, land on 2 January 2022.
  const Case cases[] = {
      {"2021-01-01 10:00:00.000000+00:00", 0.5, "2021-01-01 10:00:00.500+00:00"},
      {"2021-01-01 10:00:00+00:00", 0, "2021-01-01 10:00:00.000+00:00"},
      {"2021-01-01 23:59:59.999000+00:00", 0.002, "2021-01-02 00:00:00.001+00:00"},
      {"2021-01-01 10:00:00.123000+00:00", 86400 * 366.0, "2022-01-02 10:00:00.123+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    // The operands are passed as SQL text, so "?" turns them into placeholders. Start has to come
    // first in the expression for the positions bound below to match.
    datastore::Statement select(db, "SELECT " + dt_plus_duration("?", "?"));
    select.bind(1, c.start).bind(2, c.seconds);
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.column_text(0), c.end);
  }
}

// Reads bounded from below, reads of the newest rows and replace_last go through the timestamp
// index when the file has one, which walks every bucket's rows: they must still keep to their own
// bucket, also when another bucket holds newer events (more of them than the newest-row lookup
// tries first, too), and on files without that index.
TEST(OrmReads, KeepToTheirBucketWhenAnotherHoldsNewerEvents) {
  // int{...} makes a plain int of the constant, so that the three pairs have one type, as the
  // braced list requires.
  for (const auto& [early, others] : {std::pair{false, 2}, std::pair{true, 2},
                                      std::pair{false, int{OrmStorage::RECENT_ROWS} + 1}}) {
    SCOPED_TRACE(std::string(early ? "early file" : "new file") + ", other events " +
                 std::to_string(others));
    testing::TempDir dir;
    const std::string path = (dir.path() / "orm.db").string();
    if (early) write_early_file(path);
    OrmStorage storage({.filepath = path});
    // Gives a new file the same two events in "aw" that write_early_file puts into an early one,
    // so the checks below hold for both.
    if (!early) {
      storage.create_bucket(testing::bucket_record("aw", "2020-05-01T08:00:00Z"));
      storage.insert_one("aw", ev("2020-05-01T09:00:00Z", 60, {{"app", "Terminal"}}));
      storage.insert_one("aw", ev("2020-05-01T09:01:00.250Z", 2.5, {{"app", "Browser"}}));
    }
    storage.create_bucket(testing::bucket_record("other", "2020-05-01T08:00:00Z"));
    // This event lies between the two of "aw" in time, so a read that forgot its bucket would pick
    // it up even under an early end bound.
    EventList other_events = {ev("2020-05-01T09:00:30Z", 10, {{"app", "Other"}})};
    // The rest start at 12:00:01 and later, after everything in "aw". In the third case that makes
    // exactly RECENT_ROWS events newer than the newest of "aw", so a look at only that many newest
    // rows finds nothing of the bucket.
    for (int i = 1; i < others; ++i) {
      other_events.push_back(ev("2020-05-01T12:00:00Z", 10, {{"app", "Other"}}));
      other_events.back()->set_timestamp(other_events.back()->timestamp() +
                                         std::chrono::seconds{i});
    }
    storage.insert_many("other", other_events);

    const auto newest = storage.get_events("aw", 1, std::nullopt, std::nullopt);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0]->timestamp(), ts("2020-05-01T09:01:00.250Z"));
    // The end bound shuts out the event at 09:01:00.250 by a quarter of a second. The 09:00:30
    // event of "other" is within the bound and must not appear.
    const auto before = storage.get_events("aw", 5, std::nullopt, ts("2020-05-01T09:01:00Z"));
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0]->timestamp(), ts("2020-05-01T09:00:00Z"));
    const auto day =
        storage.get_events("aw", -1, ts("2020-05-01T00:00:00Z"), ts("2020-05-02T00:00:00Z"));
    ASSERT_EQ(day.size(), 2u);
    EXPECT_EQ(day[1]->timestamp(), ts("2020-05-01T09:00:00Z"));
    EXPECT_EQ(storage.get_eventcount("aw", ts("2020-05-01T00:00:00Z"), std::nullopt), 2);
    EXPECT_EQ(storage.get_eventcount("other", ts("2020-05-01T09:00:00Z"), std::nullopt), others);

    // The newest row of the whole table belongs to "other", so replace_last has to pick the newest
    // within "aw", the 09:01:00.250 event.
    storage.replace_last("aw", *ev("2020-05-01T09:01:00.250Z", 5, {{"app", "Replaced"}}));
    const auto after = storage.get_events("aw", -1, std::nullopt, std::nullopt);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0]->data()["app"], "Replaced");
    EXPECT_EQ(after[1]->data()["app"], "Terminal");
    // Checks the other side as well: no row of "other" was overwritten or lost.
    const auto other = storage.get_events("other", -1, std::nullopt, std::nullopt);
    ASSERT_EQ(other.size(), static_cast<std::size_t>(others));
    for (const auto& event : other) EXPECT_EQ(event->data()["app"], "Other");
  }
}

// Which stored rows a read or count bounded from below finds: those that start no earlier than
// 24 hours before the bound and end (start plus duration, to the millisecond) at or after it.
TEST(OrmReads, StartBoundFindsTheRowsThatReachIt) {
  // Compares the rows found by get_events and the number from get_eventcount with a table of
  // expected results, using a bound of 10:00.
  testing::TempDir dir;
  const std::string path = (dir.path() / "orm.db").string();
  {
    // Creates the tables and the bucket, then closes. As the first bucket in a fresh file it gets
    // key 1, which the raw inserts below use as bucket_id.
    OrmStorage storage({.filepath = path});
    storage.create_bucket(testing::bucket_record("b", "2020-01-01T00:00:00Z"));
  }
  struct Row {
    const char* timestamp;
    double seconds;
    bool found;
  };
  // The second row matters because '+' sorts before '.', so its text compares as less than the
  // same instant written with a fraction. The third ends 0.4 ms after the bound, which to the
  // millisecond is the bound itself. The fourth ends at 09:59:56 despite starting later. The
  // eighth runs until 2 January 09:00 but starts 25 hours before the bound, so it is left out.
  const Row rows[] = {
      {"2021-01-01 10:00:00.000000+00:00", 0, true},      // at the bound
      {"2021-01-01 10:00:00+00:00", 0, true},             // at the bound, written without fraction
      {"2021-01-01 10:00:00.000400+00:00", 0, true},      // just after it
      {"2021-01-01 10:00:01.000000+00:00", -5, false},    // after it, ends before it
      {"2021-01-01 09:00:00.000000+00:00", 7200, true},   // before it, reaching into it
      {"2021-01-01 09:00:00.000000+00:00", 1800, false},  // before it, over before it
      {"2021-01-01 09:59:59.000000+00:00", 1, true},      // ends exactly at it
      {"2020-12-31 09:00:00.000000+00:00", 172800, false},  // more than a day before it
      {"2021-01-01 11:00:00.000000+00:00", 60, true},
  };
  {
    // Raw SQL puts these exact texts and durations into the file, including the form without a
    // fraction.
    datastore::Connection db(path, datastore::Connection::Mode::read_write);
    for (const auto& row : rows) {
      datastore::Statement(db,
                           "INSERT INTO eventmodel (bucket_id, timestamp, duration, datastr) "
                           "VALUES (1, ?, ?, '{}')")
          .bind(1, row.timestamp)
          .bind(2, row.seconds)
          .run();
    }
  }
  OrmStorage storage({.filepath = path});
  const Timestamp start = ts("2021-01-01T10:00:00Z");
  std::set<std::int64_t> expected;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // The event table starts empty and rows go in one after another, so the row at index i has id
    // i + 1.
    if (rows[i].found) expected.insert(static_cast<std::int64_t>(i + 1));
  }
  // The end bound lies after the start of every row, so adding it must not change the result.
  for (const std::optional<Timestamp> end :
       {std::optional<Timestamp>{}, std::optional(ts("2021-01-02T00:00:00Z"))}) {
    std::set<std::int64_t> got;
    // Collected as a set because only membership is tested here, not order.
    for (const auto& e : storage.get_events("b", -1, start, end)) got.insert(*e->int_id());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(storage.get_eventcount("b", start, end), std::ssize(expected));
  }
}

// Reads through Datastore and Bucket, where events reaching over a bound are shortened to it,
// unlike in the direct storage reads above.
TEST(OrmThroughDatastore, BucketGetCutsToTheRoundedBounds) {
  testing::TempDir dir;
  Datastore ds(find_storage_method("orm"), {.filepath = (dir.path() / "orm.db").string()});
  auto bucket = ds.create_bucket("b", "t", "c", "h", core::parse_iso8601("2021-01-01T00:00:00Z"));
  bucket->insert(ev("2021-01-01T09:30:00Z", 3600, {{"n", 0}}));
  bucket->insert(ev("2021-01-01T10:30:00Z", 3600, {{"n", 1}}));
  const auto got = bucket->get(-1, ts("2021-01-01T10:00:00Z"), ts("2021-01-01T11:00:00Z"));
  ASSERT_EQ(got.size(), 2u);
  // Runs from 10:30 to 11:30 and is cut at the end. The end bound of 11:00 is rounded up to
  // 11:00:00.001, hence 1800.001 s instead of 1800.
  EXPECT_EQ(*got[0], *ev("2021-01-01T10:30:00Z", 1800.001, {{"n", 1}}));
  // Runs from 09:30 to 10:30. Its start moves to 10:00 and the duration shrinks by the same 1800
  // s, so the end stays at 10:30.
  EXPECT_EQ(*got[1], *ev("2021-01-01T10:00:00Z", 1800, {{"n", 0}}));
  // Without bounds nothing is cut, so this shows the duration as stored. Index 1 is the older
  // event, the one that started at 09:30.
  EXPECT_EQ(bucket->get(-1)[1]->duration(), secs(3600)) << "the stored event is not cut";
}

// Checks the splitting alone: no items give no chunk, an exact hundred gives one chunk with no
// empty one after it, and 250 leave a last chunk of 50.
TEST(OrmBulkInsert, ChunksOfAHundred) {
  struct Case {
    std::size_t items;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {{0, {}}, {1, {1}}, {100, {100}}, {250, {100, 100, 50}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    std::vector<std::size_t> sizes;
    // Parentheses make a vector of c.items zeros, where braces would be read as a list of
    // elements. The values do not matter, only how many there are.
    for (const auto& chunk : chunks(std::vector<int>(c.items), 100)) sizes.push_back(chunk.size());
    EXPECT_EQ(sizes, c.sizes);
  }
}

// 250 events make two full hundreds and a part, so an order lost between chunks would show up.
TEST(OrmBulkInsert, ManyEventsKeepTheirOrder) {
  testing::TempDir dir;
  OrmStorage storage({.filepath = (dir.path() / "orm.db").string()});
  storage.create_bucket(testing::bucket_record("b", "2021-01-01T00:00:00Z"));
  core::EventList events;
  for (int i = 0; i < 250; ++i) {
    events.push_back(ev("2021-01-01T10:00:00Z", 1, {{"n", i}}));
    // One second between neighbours gives distinct timestamps, so the newest-first order of the
    // read has no ties.
    events.back()->set_timestamp(ts("2021-01-01T10:00:00Z") + std::chrono::seconds{i});
  }
  storage.insert_many("b", events);
  const auto back = storage.get_events("b", -1, std::nullopt, std::nullopt);
  ASSERT_EQ(back.size(), 250u);
  for (int i = 0; i < 250; ++i) {
    SCOPED_TRACE(i);
    // The read is newest first and the list oldest first, so event i sits at 249 - i; event 0 is
    // at index 249.
    EXPECT_EQ(*back[249 - i], *events[i]);
    // Ids count up from 1 in a fresh table, so id i + 1 proves the rows were written in the order
    // of the list.
    EXPECT_EQ(*back[249 - i]->int_id(), i + 1) << "rows in list order";
  }
}

}  // namespace
}  // namespace hl::datastore
