// CheckedStorage over the two database methods opened without their check at open: reads at
// once, writes held until the check passes, every write refused and the file untouched once the
// check found it damaged; a file that opening would change is still checked first.
#include <gtest/gtest.h>

#include <future>

#include "datastore/errors.h"
#include "datastore/sqlite_db.h"
#include "datastore/storages/checked.h"
#include "datastore/storages/orm.h"
#include "datastore/storages/sqlite.h"
#include "tests/datastore/db_testing.h"

namespace hl::datastore {
namespace {

// Runs the cases for both database classes. make_file() builds a sound file, damage() spoils it,
// and unchecked() opens it without the check, so that CheckedStorage can run the check beside it.
template <typename S>
class Checked : public ::testing::Test {
 protected:
  // A file with bucket "b" of 3000 events; `drop_settings` removes the settings table (a file
  // of an older version, which opening changes).
  std::filesystem::path make_file(const char* name, bool drop_settings = false) {
    const auto path = dir_.path() / name;
    {
      // The inner block closes the storage before the file is altered or handed to a test.
      S storage({.filepath = path.string()});
      storage.create_bucket(testing::bucket_record("b", "2021-01-01T00:00:00+00:00"));
      core::EventList events;
      // This many events spread the file over many pages, so that damage() hits a page well away
      // from the start of the file.
      for (int i = 0; i < 3000; ++i) {
        events.push_back(testing::ev("2021-01-01T00:00:00Z", i, {{"n", i}}));
      }
      storage.insert_many("b", events);
    }
    // A raw connection is used because opening the file through S is what would change it again.
    if (drop_settings)
      Connection(path.string(), Connection::Mode::read_write).exec("DROP TABLE settings");
    return path;
  }
  // Overwrites a page near the end (an index or table page) with 0xff.
  static void damage(const std::filesystem::path& path) {
    std::string bytes = testing_db::read_file(path);
    const std::size_t page = 4096;
    // Picks the last but one whole page: in a file of 100 pages, page 98 counted from 0. The file
    // keeps its length. It needs at least two pages, since the unsigned subtraction would wrap
    // below that.
    bytes.replace((bytes.size() / page - 2) * page, page, std::string(page, '\xff'));
    testing_db::write_file(path, bytes);
  }
  static std::unique_ptr<AbstractStorage> unchecked(const std::filesystem::path& path) {
    return std::make_unique<S>(StorageSettings{.filepath = path.string(), .check_at_open = false});
  }

  testing::TempDir dir_;
};

struct Names {
  template <typename T>
  static std::string GetName(int) {
    // Any type other than OrmStorage is called "sqlite", so a third type in the list needs a
    // branch here.
    return std::is_same_v<T, OrmStorage> ? "orm" : "sqlite";
  }
};
using DatabaseMethods = ::testing::Types<OrmStorage, SqliteStorage>;
TYPED_TEST_SUITE(Checked, DatabaseMethods, Names);

TYPED_TEST(Checked, WritesWaitForTheCheck) {
  const auto path = this->make_file("sound.db");
  // The promise is a gate: the hook given to the check blocks on it, which keeps the state at
  // `checking` until set_value() below, whatever the timing. A shared_future is used because the
  // hook can copy it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto check =
      std::make_shared<IntegrityCheck>(IntegrityCheck::Listener{}, [released] { released.wait(); });
  CheckedStorage storage(this->unchecked(path), check);
  EXPECT_EQ(check->outcome().state, IntegrityCheck::State::checking);
  EXPECT_EQ(check->outcome().file, path.string());
  EXPECT_EQ(storage.get_eventcount("b", {}, {}), 3000) << "reads go on";
  // The gate is still shut, so this write has to give up with an error instead of waiting without
  // end. damaged() being false tells a write held for now from one refused for good.
  try {
    storage.insert_one("b", testing::ev("2021-01-02T00:00:00Z", 1, {{"n", -1}}));
    ADD_FAILURE() << "written while the check runs";
  } catch (const WritesHeldError& e) {
    EXPECT_FALSE(e.damaged());
  }
  // Runs on a thread of its own. Whether it reaches the hold before or after the gate opens, it
  // must succeed.
  auto waiting = std::async(std::launch::async, [&] {
    return storage.insert_one("b", testing::ev("2021-01-02T00:00:00Z", 1, {{"n", -2}}));
  });
  release.set_value();
  EXPECT_NE(waiting.get(), nullptr) << "a write held is written once the check passes";
  EXPECT_TRUE(check->await_end());
  EXPECT_EQ(check->outcome().state, IntegrityCheck::State::ok);
  storage.set_setting("k", 1);
  // 3000 events plus the one that waited; the write given up earlier must not turn up later.
  EXPECT_EQ(storage.get_eventcount("b", {}, {}), 3001);
}

TYPED_TEST(Checked, DamagedFileRefusesEveryWriteAndStaysUntouched) {
  const auto path = this->make_file("damaged.db");
  this->damage(path);
  // Taken after the damage and compared after the storage is closed, so a write made while closing
  // would show as well.
  const std::string before = testing_db::read_file(path);
  {
    auto check = std::make_shared<IntegrityCheck>();
    CheckedStorage storage(this->unchecked(path), check);
    // Waiting for the end here makes sure the writes below meet the final verdict and not a check
    // still running.
    EXPECT_FALSE(check->await_end());
    EXPECT_EQ(check->outcome().state, IntegrityCheck::State::damaged);
    EXPECT_FALSE(check->outcome().problem.empty());
    const auto event = testing::ev("2021-01-02T00:00:00Z", 1, {{"n", -1}});
    struct Write {
      const char* name;
      std::function<void()> run;
    };
    // A new writing method of the storage belongs in this list. backup is in it although it writes
    // to another file: a damaged database must not be copied, and the missing copy.db confirms
    // that below.
    const std::vector<Write> writes = {
        {"create_bucket",
         [&] { storage.create_bucket(testing::bucket_record("c", "2021-01-01T00:00:00+00:00")); }},
        {"insert_one", [&] { storage.insert_one("b", event); }},
        {"insert_many", [&] { storage.insert_many("b", {event}); }},
        {"replace_last", [&] { storage.replace_last("b", *event); }},
        {"delete_event", [&] { storage.delete_event("b", 1); }},
        {"delete_bucket", [&] { storage.delete_bucket("b"); }},
        {"set_setting", [&] { storage.set_setting("k", 1); }},
        {"begin_import", [&] { (void)storage.begin_import(); }},
        {"backup", [&] { storage.backup((this->dir_.path() / "copy.db").string(), {}); }},
    };
    for (const auto& write : writes) {
      SCOPED_TRACE(write.name);
      try {
        write.run();
        ADD_FAILURE() << "not refused";
      } catch (const WritesHeldError& e) {
        EXPECT_TRUE(e.damaged());
        EXPECT_NE(std::string(e.what()).find(path.string() + " is damaged"), std::string::npos);
      }
    }
    EXPECT_FALSE(std::filesystem::exists(this->dir_.path() / "copy.db"));
  }
  EXPECT_EQ(testing_db::read_file(path), before) << "nothing was written into it";
}

TYPED_TEST(Checked, DamagedFileThatOpeningWouldChangeIsCheckedFirst) {
  // Without its settings table the file would be changed by opening it, so it is checked first
  // even though unchecked() asks for no check. The error comes from the constructor, before
  // anything is written.
  const auto path = this->make_file("older.db", /*drop_settings=*/true);
  this->damage(path);
  const std::string before = testing_db::read_file(path);
  EXPECT_THROW((void)this->unchecked(path), CorruptDatabaseError);
  EXPECT_EQ(testing_db::read_file(path), before) << "nothing was written into it";
}

}  // namespace
}  // namespace hl::datastore
