// The files of the two database methods: default names, what a new file holds, and refusing
// files that cannot serve as the database without touching them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "datastore/backup.h"
#include "datastore/errors.h"
#include "datastore/sqlite_db.h"
#include "datastore/storages/orm.h"
#include "datastore/storages/sqlite.h"
#include "tests/datastore/db_testing.h"

namespace hl::datastore {
namespace {

using testing_db::DataHome;

// Runs each typed test once with OrmStorage and once with SqliteStorage, followed by two plain
// tests for SqliteStorage alone. A storage opens its file in its constructor, so constructing one
// is the act under test, and a refusal shows as an exception. The refusal tests put a file or a
// lock in a temporary directory, try to open it, then compare the exact error and what the file
// holds afterwards. Blocks and lambdas end the life of a storage or connection before the file's
// raw bytes are read.
template <typename S>
class StorageFiles : public ::testing::Test {};

struct FileNames {
  // GoogleTest passes the position in the type list, which is ignored because the type itself
  // decides. Whatever is not OrmStorage is labelled "sqlite", so a third type in the list would
  // need its own branch.
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, OrmStorage> ? "orm" : "sqlite";
  }
};

using DatabaseMethods = ::testing::Types<OrmStorage, SqliteStorage>;
TYPED_TEST_SUITE(StorageFiles, DatabaseMethods, FileNames);

TYPED_TEST(StorageFiles, DefaultFileNames) {
  const bool orm = std::is_same_v<TypeParam, OrmStorage>;
  struct Case {
    bool testing;
    const char* file;
  };
  const Case cases[] = {
      {false, orm ? "orm-sqlite.v2.db" : "sqlite.v1.db"},
      {true, orm ? "orm-sqlite-testing.v2.db" : "sqlite-testing.v1.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A new home for each case keeps the first case's file from satisfying the second. It is
    // declared before the storage, so it is destroyed after it.
    DataHome home;
    TypeParam storage({.testing = c.testing});
    EXPECT_EQ(storage.filepath(), (home.server_dir() / c.file).string());
    EXPECT_TRUE(std::filesystem::exists(home.server_dir() / c.file));
  }
}

TYPED_TEST(StorageFiles, UnusableFilesAreRefusedAndLeftAsTheyWere) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    // Called inside the loop, not when the table is built, so a case's file does not exist before
    // that case runs.
    std::function<std::string()> make;  // returns the path to open
    const char* cause;
  };
  const Case cases[] = {
      {"a directory", [&] { return dir.path().string(); }, "unable to open database file"},
      {"a missing directory", [&] { return (dir.path() / "no" / "x.db").string(); },
       "unable to open database file"},
      {"a write-protected file",
       [&] {
         // The file is a valid database with one table, so only its permissions can be the reason
         // for the refusal. The temporary connection closes at the end of its statement, before
         // the mode changes.
         const auto path = dir.path() / "ro.db";
         datastore::Connection(path.string(), datastore::Connection::Mode::create)
             .exec("CREATE TABLE t(x)");
         // Without further options this call replaces the whole mode, leaving read permission for
         // the owner and nothing else.
         std::filesystem::permissions(path, std::filesystem::perms::owner_read);
         return path.string();
       },
       "the file is read-only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Root may write whatever the mode bits say, so the refusal expected here would not happen.
    if (std::string(c.name) == "a write-protected file" && geteuid() == 0) continue;
    const std::string path = c.make();
    const std::string before =
        std::filesystem::is_regular_file(path) ? testing_db::read_file(path) : "";
    try {
      TypeParam storage({.filepath = path});
      ADD_FAILURE() << "opened";
    } catch (const DatabaseError& e) {
      // The whole message is compared, so the path, its quotes and the cause after the colon are
      // all fixed by this test.
      EXPECT_EQ(std::string(e.what()), "Cannot open database file '" + path + "': " + c.cause);
    }
    if (!before.empty()) {
      EXPECT_EQ(testing_db::read_file(path), before) << "left unchanged";
    }
  }
}

TYPED_TEST(StorageFiles, DamagedFilesAreRefusedUntouched) {
  testing::TempDir dir;
  const auto damaged_page = [&] {
    const auto path = dir.path() / "damaged.db";
    {
      // The inner block destroys the storage before the file's bytes are read and overwritten
      // directly.
      TypeParam storage({.filepath = path.string()});
      storage.create_bucket(testing::bucket_record("b", "2021-01-01T00:00:00+00:00"));
      core::EventList events;
      // Each event has its own title, and 3000 of them make the file longer than the eight pages
      // checked below.
      for (int i = 0; i < 3000; ++i) {
        events.push_back(
            testing::ev("2021-01-01T00:00:00Z", i, {{"title", "window " + std::to_string(i)}}));
      }
      storage.insert_many("b", events);
    }
    std::string bytes = testing_db::read_file(path);
    const std::size_t page = 4096;
    EXPECT_GT(bytes.size(), 8 * page);
    // The division counts whole pages: a file of 409600 bytes has 100, so the offset is 98 * 4096
    // = 401408 and the 99th page is hit. The first page, with SQLite's header, stays intact, so
    // the file still looks like a database.
    const std::size_t at = (bytes.size() / page - 2) * page;  // an index or table page near the end
    bytes.replace(at, page, std::string(page, '\xff'));
    testing_db::write_file(path, bytes);
    return path;
  };
  const auto text_file = [&] {
    const auto path = dir.path() / "notes.db";
    // A SQLite file starts with a fixed header text, which a run of x lacks.
    testing_db::write_file(path, std::string(4096, 'x'));
    return path;
  };
  struct Case {
    const char* name;
    std::function<std::filesystem::path()> make;
    const char* problem;  // part of what SQLite found
  };
  const Case cases[] = {
      {"a damaged page", damaged_page, ""},  // SQLite's words vary with the page hit
      {"not a database", text_file, "file is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = c.make();
    const std::string before = testing_db::read_file(path);
    try {
      TypeParam storage({.filepath = path.string()});
      ADD_FAILURE() << "opened";
    } catch (const CorruptDatabaseError& e) {
      EXPECT_EQ(e.path(), path.string());
      EXPECT_FALSE(e.problem().empty());
      EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.problem();
      EXPECT_NE(std::string(e.what()).find("The database file '" + path.string() + "' is damaged"),
                std::string::npos);
    }
    // The standalone check must reach the same verdict as the constructor. The byte comparison
    // after it covers both attempts.
    EXPECT_THROW(check_database_file(path.string()), CorruptDatabaseError);
    EXPECT_EQ(testing_db::read_file(path), before) << "left unchanged";
  }
}

TYPED_TEST(StorageFiles, AFileLockedByAnotherProcessIsRefused) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "locked.db").string();
  // SQLite's locks hold between connections, so a second connection within this process is enough
  // to block the storage.
  datastore::Connection other(path, datastore::Connection::Mode::create);
  // CREATE TABLE commits by itself before BEGIN EXCLUSIVE. The insert stays uncommitted, and the
  // lock is held until the ROLLBACK below.
  other.exec("CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);");
  try {
    TypeParam storage({.filepath = path});
    ADD_FAILURE() << "opened";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot open database file '" + path + "': database is locked");
  }
  other.exec("ROLLBACK");
  // The one entry is table t. Tables or indexes added by the refused storage would raise the
  // count.
  EXPECT_EQ(testing_db::committed_count(path, "SELECT count(*) FROM sqlite_master"), 1)
      << "nothing was added";
}

TEST(SqliteFile, OpensInTheSqliteShellWithTablesIndexesAndWal) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "shell.db").string();
  {
    SqliteStorage storage({.filepath = path});
    storage.create_bucket(testing::bucket_record("b", "2021-01-01T00:00:00+00:00"));
  }
  // Two tables and three indexes make 5. This comes before the skip below, so the schema is
  // checked even where no shell is installed.
  EXPECT_EQ(testing_db::committed_count(
                path,
                "SELECT count(*) FROM sqlite_master WHERE (type = 'table' AND name IN "
                "('buckets', 'events')) OR (type = 'index' AND name IN ('event_index_id', "
                "'event_index_starttime', 'event_index_endtime'))"),
            5);
  if (std::system("command -v sqlite3 > /dev/null 2>&1") != 0) GTEST_SKIP() << "no sqlite3 shell";
  // WAL mode is recorded in the database file, so a separate shell process reports it too. Error
  // output is merged in so that a failure message can show it.
  const std::string command =
      "sqlite3 '" + path + "' 'PRAGMA journal_mode;' '.tables' '.indexes events' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) output += buf;
  EXPECT_EQ(pclose(pipe), 0) << output;
  for (const char* expected : {"wal", "buckets", "events", "event_index_id",
                               "event_index_starttime", "event_index_endtime"}) {
    EXPECT_NE(output.find(expected), std::string::npos) << expected << " in:\n" << output;
  }
}

TEST(SqliteFile, ASecondOpeningChangesNothing) {
  DataHome home;
  testing::LogCapture logs;
  { SqliteStorage first; }
  const auto file = home.server_dir() / "sqlite.v1.db";
  const std::string before = testing_db::read_file(file);
  { SqliteStorage second; }
  EXPECT_EQ(testing_db::read_file(file), before);
  // Two openings log the file in use twice but its creation once.
  EXPECT_EQ(logs.count("Created new SQlite db file"), 1);
  EXPECT_EQ(logs.count("Using database file: " + file.string()), 2);
}

}  // namespace
}  // namespace hl::datastore
