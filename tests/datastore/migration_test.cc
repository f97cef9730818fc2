// The one-time copy of the older layout into the SQLite method.
#include "datastore/migration.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "datastore/storages/orm.h"
#include "datastore/storages/sqlite.h"
#include "tests/datastore/db_testing.h"

namespace hl::datastore {
namespace {

using testing::ev;
using testing_db::DataHome;

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(DetectDbFiles, FiltersByNameAndVersion) {
  testing::TempDir dir;
  for (const char* name : {"orm-sqlite.v2.db", "orm-sqlite.v2.db-wal", "orm-sqlite.v3.db",
                           "orm-sqlite", "orm-sqlite-testing.v2.db", "sqlite.v1.db"}) {
    testing_db::write_file(dir.path() / name, "");
  }
  struct Case {
    const char* name;
    std::optional<std::string> datastore;
    std::optional<int> version;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"name and version", "orm-sqlite", 2, {"orm-sqlite.v2.db", "orm-sqlite.v2.db-wal"}},
      {"other version", "orm-sqlite", 3, {"orm-sqlite.v3.db"}},
      {"name only",
       "orm-sqlite",
       {},
       {"orm-sqlite", "orm-sqlite.v2.db", "orm-sqlite.v2.db-wal", "orm-sqlite.v3.db"}},
      {"testing name", "orm-sqlite-testing", 2, {"orm-sqlite-testing.v2.db"}},
      {"version only", {}, 1, {"sqlite.v1.db"}},
      {"no such name", "nope", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sorted(detect_db_files(dir.path().string(), c.datastore, c.version)), c.expected);
  }
}

TEST(CheckForMigration, OnlyTheSqliteMethodWithTheMatchingOlderFile) {
  testing::TempDir dir;
  const std::string d = dir.path().string();
  EXPECT_FALSE(check_for_migration("sqlite", false, d));
  testing_db::write_file(dir.path() / "orm-sqlite.v2.db", "");
  EXPECT_TRUE(check_for_migration("sqlite", false, d));
  EXPECT_FALSE(check_for_migration("sqlite", true, d)) << "testing mode looks for its own file";
  EXPECT_FALSE(check_for_migration("memory", false, d));
  EXPECT_FALSE(check_for_migration("orm", false, d));
  testing_db::write_file(dir.path() / "orm-sqlite-testing.v2.db", "");
  EXPECT_TRUE(check_for_migration("sqlite", true, d));
}

class Migration : public ::testing::Test {
 protected:
  // An older file in the data directory with two buckets; `events` in the first.
  void write_older_file(bool testing = false, int events = 130) {
    OrmStorage old({.testing = testing});
    old.create_bucket({.id = "window",
                       .name = "Window",
                       .type = "currentwindow",
                       .client = "w",
                       .hostname = "laptop",
                       .created = "2021-06-20T11:30:00+02:00",
                       .data = {{"k", 1}}});
    old.create_bucket({.id = "afk",
                       .type = "afkstatus",
                       .client = "a",
                       .hostname = "laptop",
                       .created = "2021-06-20T09:00:00"});
    core::EventList list;
    for (int i = 0; i < events; ++i) {
      list.push_back(ev("2021-06-20T10:00:00.250Z", 1.5 + i, {{"n", i}, {"app", "Grüße"}}));
      list.back()->set_timestamp(list.back()->timestamp() + std::chrono::minutes{i});
    }
    old.insert_many("window", list);
    old.insert_one("afk", ev("2021-06-20T10:00:00Z", 60, {{"status", "afk"}}));
  }
  std::filesystem::path older(bool testing = false) const {
    return home.server_dir() / (testing ? "orm-sqlite-testing.v2.db" : "orm-sqlite.v2.db");
  }
  std::filesystem::path newer(bool testing = false) const {
    return home.server_dir() / (testing ? "sqlite-testing.v1.db" : "sqlite.v1.db");
  }

  DataHome home;
};

TEST_F(Migration, CopiesEveryBucketAndEventOnce) {
  write_older_file();
  const std::string older_bytes = testing_db::read_file(older());
  OrmStorage old;
  const std::vector<core::BucketRecord> old_buckets = old.buckets();
  const auto old_events = old.get_events("window", -1, std::nullopt, std::nullopt);
  {
    SqliteStorage storage;
    const std::vector<core::BucketRecord> buckets = storage.buckets();
    ASSERT_EQ(buckets.size(), 2u);
    ASSERT_EQ(old_buckets.size(), 2u);
    for (std::size_t i = 0; i < buckets.size(); ++i) {
      SCOPED_TRACE(old_buckets[i].id);
      core::BucketRecord expected = old_buckets[i];
      expected.data = core::Json::object();  // bucket data is not copied
      EXPECT_EQ(buckets[i], expected);
    }
    const auto events = storage.get_events("window", -1, std::nullopt, std::nullopt);
    ASSERT_EQ(events.size(), old_events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(*events[i], *old_events[i]);
      if (i > 0) {
        EXPECT_LT(*events[i - 1]->int_id(), *events[i]->int_id()) << "newest gets lowest";
      }
    }
    EXPECT_EQ(storage.get_eventcount("afk", std::nullopt, std::nullopt), 1);
  }
  EXPECT_EQ(testing_db::read_file(older()), older_bytes) << "the older file is only read";
  EXPECT_FALSE(std::filesystem::exists(newer().string() + ".migrating"));

  old.insert_one("afk", ev("2021-06-20T11:00:00Z", 60, {{"status", "not-afk"}}));
  testing::LogCapture logs;
  SqliteStorage again;
  EXPECT_EQ(again.get_eventcount("afk", std::nullopt, std::nullopt), 1) << "copied only once";
  EXPECT_EQ(logs.count("Migrating"), 0);
}

TEST_F(Migration, LogsItsProgress) {
  write_older_file(false, 1);
  testing::LogCapture logs;
  SqliteStorage storage;
  const auto messages = logs.messages();
  std::vector<std::string> migration;
  for (const auto& m : messages) {
    if (m.starts_with("Migrat")) migration.push_back(m);
  }
  EXPECT_EQ(migration, (std::vector<std::string>{"Migrating database from orm v2 to sqlite v1",
                                                 "Migrating bucket window", "Migrating bucket afk",
                                                 "Migration of orm v2 to sqlite v1 finished"}));
  EXPECT_EQ(logs.count("Created new SQlite db file"), 1);
}

TEST_F(Migration, TestingModeUsesOnlyItsOwnFiles) {
  struct Case {
    const char* name;
    bool older_testing;
    bool storage_testing;
    std::size_t buckets;
  };
  const Case cases[] = {
      {"testing older file, testing start", true, true, 2},
      {"normal older file, testing start", false, true, 0},
      {"testing older file, normal start", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataHome own_home;
    write_older_file(c.older_testing, 3);
    SqliteStorage storage({.testing = c.storage_testing});
    EXPECT_EQ(storage.buckets().size(), c.buckets);
  }
}

TEST_F(Migration, AnExplicitPathNeverCopies) {
  write_older_file(false, 3);
  SqliteStorage storage({.filepath = (home.server_dir() / "custom.db").string()});
  EXPECT_TRUE(storage.buckets().empty());
}

TEST_F(Migration, AFailedCopyLeavesNoFileAndTheNextStartTriesAgain) {
  write_older_file(false, 130);
  {
    // An event of the second bucket whose data cannot be read: the copy fails part-way.
    datastore::Connection raw(older().string(), datastore::Connection::Mode::read_write);
    raw.exec("UPDATE eventmodel SET datastr = '{broken' WHERE bucket_id = 2");
  }
  const std::string older_bytes = testing_db::read_file(older());
  EXPECT_ANY_THROW(SqliteStorage{});
  EXPECT_FALSE(std::filesystem::exists(newer()));
  for (const auto& entry : std::filesystem::directory_iterator(home.server_dir())) {
    EXPECT_EQ(entry.path().filename().string().find("sqlite.v1"), std::string::npos)
        << entry.path();
  }
  EXPECT_EQ(testing_db::read_file(older()), older_bytes);

  {
    datastore::Connection raw(older().string(), datastore::Connection::Mode::read_write);
    raw.exec("UPDATE eventmodel SET datastr = '{}' WHERE bucket_id = 2");
  }
  SqliteStorage storage;
  EXPECT_EQ(storage.get_eventcount("window", std::nullopt, std::nullopt), 130);
  EXPECT_EQ(storage.get_eventcount("afk", std::nullopt, std::nullopt), 1);
}

}  // namespace
}  // namespace hl::datastore
