// Automatic backups: naming, when a copy is due, no copy without a change, retention, the
// compressed files, and a copy taken while heartbeats keep arriving.
#include "server/backups.h"

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "datastore/backup_files.h"
#include "datastore/datastore.h"
#include "datastore/storages/memory.h"
#include "datastore/storages/orm.h"
#include "datastore/storages/sqlite.h"
#include "server/api/api.h"
#include "tests/testing/testing.h"

namespace hl::server {
namespace {

namespace fs = std::filesystem;
using hl::testing::ts;

// A clock that the test moves while the backup thread may read it.
class MovingClock : public core::Clock {
 public:
  explicit MovingClock(core::Timestamp now) : micros_(now.time_since_epoch().count()) {}
  [[nodiscard]] core::Timestamp now() const override {
    return core::Timestamp{core::Duration{micros_.load()}};
  }
  void set(core::Timestamp now) { micros_ = now.time_since_epoch().count(); }

 private:
  // Microseconds since the epoch, kept as a plain integer so that one atomic load or store reads
  // or moves the whole time.
  std::atomic<std::int64_t> micros_;
};

// One byte is enough where a test needs just the file's name. The temporary stream closes at the
// end of the statement, so the file is complete on return.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Waits (at most 10 s) until `dir` holds `count` copies of `database`.
bool wait_for_copies(const fs::path& dir, const fs::path& database, std::size_t count) {
  for (int i = 0; i < 1000; ++i) {
    // The count must match exactly: a directory that already holds more copies than asked for runs
    // into the timeout and gives false.
    if (list_backups(dir, database).size() == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Returns SQLite's own verdict, "ok" for a sound database. If the statement can't be prepared or
// yields no row, "cannot run" stays in place, so a comparison with "ok" fails instead of passing
// unnoticed.
std::string integrity_check(const fs::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string result = "cannot run";
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    // The text belongs to the statement, so it is copied into the string before the statement is
    // finalized.
    result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return result;
}

TEST(BackupNames, NameTimeAndListing) {
  const fs::path database = "/data/hl-server/sqlite-testing.v1.db";
  // The name takes the database's stem and the UTC time in whole seconds; the 250 ms are dropped.
  EXPECT_EQ(backup_file_name(database, ts("2026-12-14T16:30:05.250Z")),
            "sqlite-testing.v1_20261214T163005Z.db.zst");
  EXPECT_EQ(backup_dir(database), fs::path("/data/hl-server/backups"));
  hl::testing::TempDir dir;
  // Just the first two names count as copies of this database: the others have the wrong ending,
  // no readable time or another stem.
  const char* files[] = {
      "sqlite-testing.v1_20261214T163005Z.db.zst",
      "sqlite-testing.v1_20261213T010000Z.db",           // a plain copy of an earlier version
      "sqlite-testing.v1_20261215T000000Z.db.part",      // unfinished
      "sqlite-testing.v1_20261215T000000Z.db.zst.part",  // unfinished
      "sqlite-testing.v1_20261215T000000Z.db.zst.tmp",   // not compressed yet
      "sqlite-testing.v1_notes.db",                      // not a time
      "sqlite.v1_20261216T000000Z.db",                   // another database
  };
  for (const char* f : files) touch(dir.path() / f);
  const auto copies = list_backups(dir.path(), database);
  ASSERT_EQ(copies.size(), 2u);
  // The listing is sorted newest first, so 14 December comes before 13 December.
  EXPECT_EQ(copies[0].taken, ts("2026-12-14T16:30:05Z"));
  EXPECT_EQ(copies[1].path.filename(), "sqlite-testing.v1_20261213T010000Z.db");
  // A directory that doesn't exist lists as empty rather than failing, which lets wait_for_copies
  // poll before the first copy has created it.
  EXPECT_TRUE(list_backups(dir.path() / "missing", database).empty());
}

TEST(AutomaticBackups, OneCopyADayTheNewestSevenKept) {
  hl::testing::TempDir dir;
  const fs::path database = dir.path() / "sqlite.v1.db";
  const fs::path backups = backup_dir(database);
  fs::create_directories(backups);
  touch(backups / "orm-sqlite.v2_20200101T000000Z.db");  // another database's copy stays
  // What a copy interrupted by a crash leaves goes at the next copy.
  touch(backups / "sqlite.v1_20261130T000000Z.db.zst.tmp");
  touch(backups / "sqlite.v1_20261130T000000Z.db.zst.part");
  // The storage, clock and counter are declared before the AutomaticBackups that refers to them,
  // so they are destroyed after it.
  datastore::SqliteStorage storage({.filepath = database.string()});
  storage.set_setting("theme", "dark");
  const core::Timestamp start = ts("2026-12-01T00:00:00Z");
  MovingClock clock(start);
  std::atomic<int> after_copy{0};  // the thread's copies, told to the caller
  AutomaticBackups automatic(
      storage,
      {.keep = 7, .look_every = std::chrono::hours(1), .after_copy = [&] { ++after_copy; }}, clock);
  ASSERT_TRUE(wait_for_copies(backups, database, 1)) << "the first look finds no copy";
  EXPECT_EQ(list_backups(backups, database).front().taken, start);
  // The copy can show up in the listing before after_copy has run, so the callback gets its own
  // wait of up to 5 s.
  for (int i = 0; i < 500 && after_copy == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(after_copy, 1);

  // A copy a day while the database changes; none on a day it did not (and the next look is a
  // day after that one).
  struct Step {
    // Counted from the start time, not from the step before.
    core::Duration after_start;
    bool changed;
    bool written;
    // Copies on disk after the look, with retention already applied.
    std::size_t copies;
  };
  using std::chrono::hours;
  // A copy is due at exactly 24 hours, not at 23. The look at 96 finds no change and writes
  // nothing, yet it restarts the day: the change at 100 has to wait until 120. The copy at 216
  // would be the eighth, so the one from the start goes.
  const Step steps[] = {
      {hours(23), true, false, 1},   {hours(24), true, true, 2},   {hours(47), true, false, 2},
      {hours(72), true, true, 3},    {hours(96), false, false, 3}, {hours(100), true, false, 3},
      {hours(120), true, true, 4},   {hours(144), true, true, 5},  {hours(168), true, true, 6},
      {hours(192), true, true, 7},   {hours(216), true, true, 7},  {hours(240), false, false, 7},
      {hours(264), false, false, 7}, {hours(288), true, true, 7},
  };
  int change = 0;
  for (const auto& step : steps) {
    // Durations count microseconds, so this divisor makes the trace show hours.
    SCOPED_TRACE(step.after_start.count() / 3600000000);
    // The rising number makes the database content differ from the last copy each time, which a
    // repeated value would not.
    if (step.changed) storage.set_setting("change", ++change);
    clock.set(start + step.after_start);
    const auto written = automatic.backup_if_due();
    EXPECT_EQ(written.has_value(), step.written);
    const auto copies = list_backups(backups, database);
    EXPECT_EQ(copies.size(), step.copies);
    EXPECT_EQ(copies.front().taken, step.written ? start + step.after_start : copies.front().taken);
  }
  const auto copies = list_backups(backups, database);
  // Copies were written at 0, 24, 72, 120, 144, 168, 192, 216 and 288 hours; keeping seven drops
  // those at 0 and 24.
  EXPECT_EQ(copies.back().taken, start + hours(72)) << "the oldest of the newest seven";
  EXPECT_TRUE(fs::exists(backups / "orm-sqlite.v2_20200101T000000Z.db"));
  for (const auto& entry : fs::directory_iterator(backups)) {
    const std::string name = entry.path().string();
    EXPECT_FALSE(name.ends_with(".tmp") || name.ends_with(".part")) << "left: " << name;
  }
  const fs::path plain = dir.path() / "newest.db";
  // The newest copy is unpacked and opened as an ordinary database. It must hold the last value of
  // the counter, 11 after the eleven changed steps, beside the setting stored before the first
  // copy.
  datastore::decompress_file(copies.front().path.string(), plain.string());
  datastore::SqliteStorage restored({.filepath = plain.string()});
  EXPECT_EQ(restored.get_settings(), (core::Json{{"change", change}, {"theme", "dark"}}));
}

// The compressed files: a round trip, and damaged or cut-short files refused (never read as a
// shorter database) and never taken for the same content.
TEST(BackupFiles, CompressedCopiesReadBackAndDamageIsFound) {
  hl::testing::TempDir dir;
  const fs::path original = dir.path() / "original.db";
  {
    // The inner scope closes the stream, so all rows are on disk before the file is compressed.
    std::ofstream out(original, std::ios::binary);
    // The largest product, 199999 * 7919, is about 1.58 billion and still fits a 32-bit int.
    for (int i = 0; i < 200000; ++i) out << "row " << i << " " << (i * 7919 % 1000) << "\n";
  }
  const fs::path packed = dir.path() / "copy.db.zst";
  datastore::compress_file(original.string(), packed.string());
  EXPECT_LT(fs::file_size(packed), fs::file_size(original) / 2);
  EXPECT_FALSE(fs::exists(packed.string() + ".part"));
  const fs::path unpacked = dir.path() / "unpacked.db";
  datastore::decompress_file(packed.string(), unpacked.string());
  // same_content takes plain and compressed files in either position and compares what they unpack
  // to.
  EXPECT_TRUE(datastore::same_content(unpacked.string(), packed.string()));
  EXPECT_TRUE(datastore::same_content(original.string(), unpacked.string())) << "plain copies";

  std::string bytes;
  {
    std::ifstream in(packed, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* name;
    std::string content;
  };
  std::string flipped = bytes;
  // 0x20 has a single bit set, so the length stays the same and just one bit in the middle
  // differs.
  flipped[flipped.size() / 2] ^= 0x20;
  const Case cases[] = {
      {"cut short", bytes.substr(0, bytes.size() / 2)},
      {"one bit flipped", flipped},
      {"not zstd at all", std::string(4096, 'x')},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bad = dir.path() / "bad.db.zst";
    // Opening for output truncates, so each case replaces the bytes of the one before, and the
    // stream is closed before the file is read.
    std::ofstream(bad, std::ios::binary) << c.content;
    const fs::path out = dir.path() / "out.db";
    EXPECT_THROW(datastore::decompress_file(bad.string(), out.string()),
                 datastore::BackupFileError);
    EXPECT_FALSE(fs::exists(out)) << "no partial file is left";
    // Unlike decompress_file, the comparison doesn't throw on damage; it answers that the contents
    // differ.
    EXPECT_FALSE(datastore::same_content(original.string(), bad.string()));
  }
  // This is exactly the first row of the original (0 * 7919 % 1000 is 0), so a matching beginning
  // must not pass for equal content.
  std::ofstream(dir.path() / "changed.db", std::ios::binary) << "row 0 0\n";
  EXPECT_FALSE(datastore::same_content((dir.path() / "changed.db").string(), packed.string()));
}

TEST(AutomaticBackups, OffWithZeroOrWithoutADatabaseFile) {
  hl::testing::TempDir dir;
  const fs::path database = dir.path() / "orm.db";
  datastore::OrmStorage orm({.filepath = database.string()});
  datastore::MemoryStorage memory;
  {
    // With keep at 0 neither a direct call nor the stop writes a copy, even though this storage
    // has a database file.
    AutomaticBackups off(orm, {.keep = 0});
    EXPECT_EQ(off.backup_if_due(), std::nullopt);
    off.at_stop();
  }
  {
    // Here copies are wanted, but a memory storage has no file to copy.
    AutomaticBackups none(memory, {.keep = 7});
    EXPECT_EQ(none.backup_if_due(), std::nullopt);
  }
  // Even the backup directory must not be created while backups are off.
  EXPECT_FALSE(fs::exists(backup_dir(database)));
}

TEST(AutomaticBackups, AtStopOnlyWhenTheNewestIsADayOld) {
  hl::testing::TempDir dir;
  const fs::path database = dir.path() / "orm.db";
  datastore::OrmStorage storage({.filepath = database.string()});
  MovingClock clock(ts("2026-12-01T00:00:00Z"));
  {
    AutomaticBackups automatic(storage, {.keep = 7, .look_every = std::chrono::hours(1)}, clock);
    ASSERT_TRUE(wait_for_copies(backup_dir(database), database, 1));
    // The clock hasn't moved since the thread's first copy, so that copy is of age zero and
    // stopping adds none.
    automatic.at_stop();
    EXPECT_EQ(list_backups(backup_dir(database), database).size(), 1u) << "not due";
  }
  // The first AutomaticBackups is gone by the end of its scope, before its directory is cleared
  // and an older copy is planted.
  fs::remove_all(backup_dir(database));
  fs::create_directories(backup_dir(database));
  touch(backup_dir(database) / "orm_20261129T000000Z.db");
  AutomaticBackups automatic(storage, {.keep = 7, .look_every = std::chrono::hours(1)}, clock);
  // The planted copy is two days older than the clock, so the first look adds a second one beside
  // it.
  ASSERT_TRUE(wait_for_copies(backup_dir(database), database, 2)) << "due at start";
}

// Heartbeats keep arriving through the API while a copy is taken: the copy passes SQLite's
// integrity check and holds every heartbeat acknowledged before it started.
class BackupUnderLoad : public ::testing::TestWithParam<std::string> {};

TEST_P(BackupUnderLoad, HoldsEveryAcknowledgedHeartbeat) {
  hl::testing::TempDir dir;
  datastore::StorageSettings settings{.filepath = (dir.path() / "events.db").string()};
  ServerAPI api(
      std::make_unique<datastore::Datastore>(datastore::find_storage_method(GetParam()), settings),
      /*testing=*/true);
  ASSERT_TRUE(api.create_bucket("window", "currentwindow", "test", "host",
                                core::DateTime::utc(ts("2021-01-01T00:00:00Z"))));
  core::EventList filler;
  // The titles alone come to 1.6 MB, which spreads the copy over many small steps and gives
  // heartbeats time to arrive between them.
  for (int i = 0; i < 20000; ++i) {
    filler.push_back(hl::testing::ev("2021-01-02T00:00:00Z", 1, {{"title", std::string(80, 'f')}}));
  }
  api.create_events("window", filler);

  std::atomic<int> acknowledged = 0;
  std::atomic<bool> stop = false;
  std::thread watcher([&] {
    for (int n = 0; !stop; ++n) {
      // Each beat carries its own number and a time one second later, so beats are stored as
      // separate events and can be told apart in the copy.
      const core::Event beat(ts("2021-01-03T00:00:00Z") + std::chrono::seconds(n), {}, {{"n", n}});
      api.heartbeat("window", beat, core::Duration{0});
      // Set only after heartbeat() has returned: a value of k means that beats 0 to k - 1 are
      // acknowledged.
      acknowledged = n + 1;
    }
  });
  while (acknowledged < 200) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Read before the copy starts, since only beats acknowledged by then are guaranteed to be in it;
  // later ones may or may not be.
  const int before = acknowledged;
  const fs::path copy = dir.path() / "copy.db";
  ASSERT_TRUE(api.db().storage().backup(copy.string(), {.pages_per_step = 16}));
  // The watcher is stopped only after the backup returns, so writes go on for its whole length.
  stop = true;
  watcher.join();

  EXPECT_EQ(integrity_check(copy), "ok");
  auto restored = datastore::find_storage_method(GetParam()).create({.filepath = copy.string()});
  std::set<int> ns;
  for (const auto& e : restored->get_events("window", -1, {}, {})) {
    // Filler events have a title but no "n", so the set holds heartbeat numbers alone.
    if (e->data().contains("n")) ns.insert(e->data()["n"].get<int>());
  }
  for (int n = 0; n < before; ++n) {
    if (!ns.contains(n)) {
      // The first gap is reported and ends the loop, so a bad copy doesn't flood the output with a
      // failure for each beat.
      ADD_FAILURE() << "heartbeat " << n << " of " << before << " acknowledged is missing";
      break;
    }
  }
  // The set counts each number once, so an equal total shows that no filler event was lost and no
  // heartbeat was stored twice. Beats beyond those in "before" are allowed for here.
  EXPECT_EQ(restored->get_eventcount("window", {}, {}),
            20000 + static_cast<std::int64_t>(ns.size()));
}

// The same load runs against both storages; the parameter is the name that find_storage_method
// looks up, for the live database and for reopening the copy.
INSTANTIATE_TEST_SUITE_P(DatabaseMethods, BackupUnderLoad, ::testing::Values("sqlite", "orm"));

}  // namespace
}  // namespace hl::server
