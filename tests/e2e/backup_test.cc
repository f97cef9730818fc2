// Backups of the real program: automatic copies and their retention, `--backup FILE` beside a
// running server, a damaged database refused at start and a restored copy accepted.
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "datastore/backup.h"
#include "datastore/storages/registry.h"
#include "tests/e2e/e2e.h"

namespace hl::e2e {
namespace {

namespace fs = std::filesystem;
using testing::run_server_to_end;
using testing::ServerHome;
using testing::ServerProcess;

std::string database_name(const std::string& storage) {
  return storage == "sqlite" ? "sqlite-testing.v1.db" : "orm-sqlite-testing.v2.db";
}

std::vector<std::string> copies_of(const fs::path& dir, const std::string& stem) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(stem + "_")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Posts `count` events with data {"n": i} into bucket "b" (created first).
void fill(httplib::Client& c, int count) {
  create_bucket(c, "b");
  Json events = Json::array();
  for (int i = 0; i < count; ++i) {
    events.push_back(
        {{"timestamp", "2021-01-01T00:00:00+00:00"}, {"duration", i}, {"data", {{"n", i}}}});
  }
  auto res = post_json(c, "/api/0/buckets/b/events", events);
  ASSERT_TRUE(res && res->status == 200);
}

std::int64_t events_in(const std::string& storage, const fs::path& file) {
  auto opened = datastore::find_storage_method(storage).create({.filepath = file.string()});
  return opened->get_eventcount("b", {}, {});
}

TEST(Backups, RetentionKeepsTheNewestSevenOfEachDatabase) {
  for (const auto& storage : persistent_storages()) {
    SCOPED_TRACE(storage);
    ServerHome home;
    const fs::path backups = home.data_dir() / "backups";
    const std::string stem = fs::path(database_name(storage)).stem().string();
    fs::create_directories(backups);
    for (int day = 1; day <= 9; ++day) {
      std::ofstream(backups / (stem + "_202001" + (day < 10 ? "0" : "") + std::to_string(day) +
                               "T000000Z.db"))
          << "old";
    }
    std::ofstream(backups / "sqlite.v1_20200101T000000Z.db") << "another database";
    {
      ServerProcess server(home, {"--storage", storage});
      ASSERT_TRUE(server.wait_for_stderr("Backed up the database to"));
      EXPECT_EQ(server.stop(), 0);
    }
    const auto names = copies_of(backups, stem);
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names.front(), stem + "_20200104T000000Z.db") << "the three oldest went";
    EXPECT_EQ(datastore::find_storage_method(storage)
                  .create({.filepath = (backups / names.back()).string()})
                  ->buckets(),
              std::vector<core::BucketRecord>{})
        << "the new copy is a database";
    EXPECT_TRUE(fs::exists(backups / "sqlite.v1_20200101T000000Z.db"));

    home.write_config("[server-testing]\nbackups = 0\n");
    ServerProcess off(home, {"--storage", storage});
    EXPECT_EQ(off.stop(), 0);
    EXPECT_NE(off.stderr_text().find("Automatic backups are off"), std::string::npos);
    EXPECT_EQ(copies_of(backups, stem).size(), 7u);
  }
}

TEST(Backups, BackupOptionCopiesBesideARunningServer) {
  for (const auto& storage : persistent_storages()) {
    SCOPED_TRACE(storage);
    ServerHome home;
    ServerProcess server(home, {"--storage", storage});
    auto c = server.client();
    fill(*c, 300);
    std::atomic<bool> stop = false;
    std::atomic<int> failures = 0;
    std::thread watcher([&] {
      auto client = server.client();
      for (int n = 0; !stop; ++n) {
        Json beat = {
            {"timestamp", "2021-01-02T00:00:00+00:00"}, {"duration", 0}, {"data", {{"beat", n}}}};
        auto res = post_json(*client, "/api/0/buckets/b/heartbeat?pulsetime=0", beat);
        if (!res || res->status != 200) ++failures;
      }
    });
    const fs::path copy = home.root() / "copy.db";
    const auto run =
        run_server_to_end(home, {"--testing", "--storage", storage, "--backup", copy.string()});
    stop = true;
    watcher.join();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("Backed up"), std::string::npos);
    EXPECT_EQ(failures, 0) << "no heartbeat was refused during the copy";
    EXPECT_NO_THROW(datastore::check_database_file(copy.string()));
    EXPECT_GE(events_in(storage, copy), 300);
  }
  ServerHome home;
  const auto memory = run_server_to_end(
      home, {"--testing", "--storage", "memory", "--backup", (home.root() / "x.db").string()});
  EXPECT_NE(memory.exit_code, 0);
  EXPECT_NE(memory.err.find("keeps no database file"), std::string::npos) << memory.err;
}

TEST(Backups, DamagedDatabaseIsRefusedAndARestoredCopyStarts) {
  for (const auto& storage : persistent_storages()) {
    SCOPED_TRACE(storage);
    ServerHome home;
    const fs::path database = home.data_dir() / database_name(storage);
    {
      ServerProcess server(home, {"--storage", storage});
      fill(*server.client(), 3000);
      ASSERT_EQ(server.stop(), 0);
    }
    const fs::path good = home.root() / "good.db";
    ASSERT_EQ(
        run_server_to_end(home, {"--testing", "--storage", storage, "--backup", good.string()})
            .exit_code,
        0);
    {
      std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(fs::file_size(database) - 3 * 4096));
      const std::string garbage(4096, '\xff');
      file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    std::stringstream before;
    before << std::ifstream(database, std::ios::binary).rdbuf();

    const auto refused =
        run_server_to_end(home, {"--testing", "--storage", storage, "--port", "0"});
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(refused.err.find("The database file " + database.string() + " is damaged"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("To restore the newest backup"), std::string::npos);
    EXPECT_NE(refused.err.find((home.data_dir() / "backups").string()), std::string::npos);
    EXPECT_EQ(refused.err.find("Listening on"), std::string::npos);
    std::stringstream after;
    after << std::ifstream(database, std::ios::binary).rdbuf();
    EXPECT_TRUE(after.str() == before.str()) << "nothing was written into the damaged file";

    fs::copy_file(good, database, fs::copy_options::overwrite_existing);
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(database.string() + suffix);
    ServerProcess restored(home, {"--storage", storage});
    EXPECT_EQ(body_json(restored.client()->Get("/api/0/buckets/b/events/count")), 3000);
  }
}

}  // namespace
}  // namespace hl::e2e
