// Backups of the real program: automatic copies and their retention, `--backup FILE` beside a
// running server, and `--restore BACKUP`: a compressed copy put back, and the restores it
// refuses. A damaged database at start: integrity_test.cc.
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "datastore/backup.h"
#include "datastore/backup_files.h"
#include "datastore/storages/registry.h"
#include "tests/e2e/e2e.h"

namespace hl::e2e {
namespace {

namespace fs = std::filesystem;
using testing::run_server_to_end;
using testing::ServerHome;
using testing::ServerProcess;

// Runs the real server program in processes of its own and judges it by exit code, printed text
// and the files it leaves. The tests go through both persistent storage methods, with a new
// ServerHome for each, and successive processes share state through that directory. The restore
// tests begin with history_with_a_backup, which yields a filled database and a compressed copy of
// it. They read the database file directly only while no server runs on it.
std::string database_name(const std::string& storage) {
  return storage == "sqlite" ? "sqlite-testing.v1.db" : "orm-sqlite-testing.v2.db";
}

// The error code keeps a missing directory from throwing; the result is then empty. The underscore
// after the stem separates databases with similar names: "sqlite-testing.v1_" does not match
// "sqlite.v1_20200101T000000Z.db". The time in the names has a fixed width, so sorting by name
// puts the oldest copy first and the newest last, which the callers rely on.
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
  // The result is tested before its status because a request without an answer has none. ASSERT
  // needs a function that returns void, and it ends this function only, not the calling test.
  ASSERT_TRUE(res && res->status == 200);
}

// Opens the file with the storage method under test, so a count also shows that this method
// accepts the file as its own database.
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
    // Nine old copies, 20200101 to 20200109, and the one the server makes come to ten. Keeping
    // seven drops the first three days, so the oldest left is 20200104.
    for (int day = 1; day <= 9; ++day) {
      std::ofstream(backups / (stem + "_202001" + (day < 10 ? "0" : "") + std::to_string(day) +
                               "T000000Z.db"))
          << "old";
    }
    // As old as the oldest copy that must go, but of another database. It would be removed if
    // retention counted the directory as a whole.
    std::ofstream(backups / "sqlite.v1_20200101T000000Z.db") << "another database";
    {
      ServerProcess server(home, {"--storage", storage});
      // The copy is made while the server runs, so the test waits for the message before stopping
      // it.
      ASSERT_TRUE(server.wait_for_stderr("Backed up the database to"));
      EXPECT_EQ(server.stop(), 0);
    }
    const auto names = copies_of(backups, stem);
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names.front(), stem + "_20200104T000000Z.db") << "the three oldest went";
    // The prepared copies end in ".db", so this ending shows that the last name is the new copy.
    // It is asserted because the next step decompresses that file.
    ASSERT_TRUE(names.back().ends_with(".db.zst")) << names.back();
    const fs::path plain = home.root() / "newest.db";
    datastore::decompress_file((backups / names.back()).string(), plain.string());
    // No bucket was created, so a sound copy opens and lists none.
    EXPECT_EQ(
        datastore::find_storage_method(storage).create({.filepath = plain.string()})->buckets(),
        std::vector<core::BucketRecord>{})
        << "the new copy is a database";
    EXPECT_TRUE(fs::exists(backups / "sqlite.v1_20200101T000000Z.db"));

    // With 0 the second server must neither add a copy nor remove any: the seven files stay.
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
    // Both are atomic because the main thread and the watcher thread use them at the same time.
    std::atomic<bool> stop = false;
    std::atomic<int> failures = 0;
    std::thread watcher([&] {
      // The thread has a client of its own, so its requests do not share the main thread's
      // connection.
      auto client = server.client();
      for (int n = 0; !stop; ++n) {
        Json beat = {
            {"timestamp", "2021-01-02T00:00:00+00:00"}, {"duration", 0}, {"data", {{"beat", n}}}};
        auto res = post_json(*client, "/api/0/buckets/b/heartbeat?pulsetime=0", beat);
        if (!res || res->status != 200) ++failures;
      }
    });
    const fs::path copy = home.root() / "copy.db";
    // A second process copies the database while the first one serves it and the watcher keeps
    // posting heartbeats.
    const auto run =
        run_server_to_end(home, {"--testing", "--storage", storage, "--backup", copy.string()});
    // The thread uses local variables by reference, and destroying a thread that was not joined
    // ends the program. So it is stopped and joined before any check, and no ASSERT may return
    // from the test between its start and the join.
    stop = true;
    watcher.join();
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("Backed up"), std::string::npos);
    EXPECT_EQ(failures, 0) << "no heartbeat was refused during the copy";
    EXPECT_NO_THROW(datastore::check_database_file(copy.string()));
    // The heartbeats go into the same bucket, so the copy may hold more than the 300 events stored
    // before it began.
    EXPECT_GE(events_in(storage, copy), 300);
  }
  // The memory method has no file to copy, so the option must fail with a message. No server is
  // needed for that.
  ServerHome home;
  const auto memory = run_server_to_end(
      home, {"--testing", "--storage", "memory", "--backup", (home.root() / "x.db").string()});
  EXPECT_NE(memory.exit_code, 0);
  EXPECT_NE(memory.err.find("keeps no database file"), std::string::npos) << memory.err;
}

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives an
// empty string, not an error.
std::string file_text(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// Files in the data directory that a restore leaves behind (its temporary, files moved aside).
std::vector<std::string> restore_leftovers(const fs::path& data_dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(data_dir)) {
    const std::string name = entry.path().filename().string();
    // Searched for anywhere in the name, because the marks follow the database's file name and may
    // have more text after them.
    if (name.find(".restoring") != std::string::npos || name.find(".before-restore") != name.npos) {
      names.push_back(name);
    }
  }
  return names;
}

// A server that ran with 3000 events in bucket "b" and took its daily copy of them (the copy of
// the empty database from its first start is made a day old, so the next start takes one).
// Returns the compressed copy.
fs::path history_with_a_backup(const ServerHome& home, const std::string& storage) {
  const fs::path backups = home.data_dir() / "backups";
  {
    ServerProcess server(home, {"--storage", storage});
    fill(*server.client(), 3000);
    EXPECT_EQ(server.stop(), 0);
  }
  const std::string stem = fs::path(database_name(storage)).stem().string();
  // The names were collected beforehand, so removing files does not disturb a directory listing in
  // progress.
  for (const auto& name : copies_of(backups, stem)) fs::remove(backups / name);
  std::ofstream(backups / (stem + "_20200101T000000Z.db")) << "an old copy";
  {
    ServerProcess server(home, {"--storage", storage});
    EXPECT_TRUE(server.wait_for_stderr("Backed up the database to"));
    EXPECT_EQ(server.stop(), 0);
  }
  // The copy just made sorts after the one dated 2020, and its ".db.zst" ending tells the two
  // apart.
  const auto names = copies_of(backups, stem);
  EXPECT_TRUE(!names.empty() && names.back().ends_with(".db.zst"));
  return backups / names.back();
}

TEST(Restore, ACompressedBackupComesBackWithTheSameEvents) {
  for (const auto& storage : persistent_storages()) {
    SCOPED_TRACE(storage);
    ServerHome home;
    const fs::path database = home.data_dir() / database_name(storage);
    const fs::path backup = history_with_a_backup(home, storage);
    Json events;
    {
      ServerProcess server(home, {"--storage", storage});
      auto c = server.client();
      events = body_json(c->Get("/api/0/buckets/b/events?limit=-1"));
      // Asserted here so that the comparison after the restore cannot pass on two equal error
      // answers.
      ASSERT_EQ(events.size(), 3000u);
      // Deleting "b" and adding "later" makes the live database differ from the backup both ways,
      // so the restore has something to bring back and something to take away.
      ASSERT_EQ(c->Delete("/api/0/buckets/b?force=1")->status, 200);
      create_bucket(*c, "later");
      ASSERT_EQ(server.stop(), 0);
    }
    // Read after the server has stopped, so these are the final bytes the restore must keep aside.
    const std::string replaced = file_text(database);

    const auto run =
        run_server_to_end(home, {"--testing", "--storage", storage, "--restore", backup.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The counts are those of the backup. The database being replaced holds one bucket too,
    // "later", but no events.
    EXPECT_NE(run.out.find("Restored " + backup.string() + " to " + database.string() +
                           " (1 buckets, 3000 events)"),
              std::string::npos)
        << run.out;
    const auto aside = restore_leftovers(home.data_dir());
    ASSERT_EQ(aside.size(), 1u) << "the database only: a stopped server leaves no -wal or -shm";
    EXPECT_TRUE(aside[0].starts_with(database.filename().string() + ".before-restore-"));
    EXPECT_NE(run.out.find("Kept the replaced file as " + (home.data_dir() / aside[0]).string()),
              std::string::npos);
    EXPECT_EQ(file_text(home.data_dir() / aside[0]), replaced) << "kept aside as it was";

    ServerProcess restored(home, {"--storage", storage});
    auto c = restored.client();
    EXPECT_EQ(body_json(c->Get("/api/0/buckets/b/events?limit=-1")), events);
    // The bucket made after the backup is gone: a restore replaces the database and does not merge
    // into it.
    EXPECT_EQ(c->Get("/api/0/buckets/later")->status, 404);
  }
}

TEST(Restore, RefusedWhileAServerRunsOrWhenTheBackupIsNotSound) {
  for (const auto& storage : persistent_storages()) {
    SCOPED_TRACE(storage);
    ServerHome home;
    const fs::path database = home.data_dir() / database_name(storage);
    const fs::path good = history_with_a_backup(home, storage);
    const std::string packed = file_text(good);
    const fs::path plain = home.root() / "plain.db";
    datastore::decompress_file(good.string(), plain.string());
    const std::string other_method = storage == "sqlite" ? "orm" : "sqlite";
    const fs::path other = home.root() / "other.db";
    // Creating the storage is enough to write a database file of the other method; reset closes it
    // at once.
    datastore::find_storage_method(other_method).create({.filepath = other.string()}).reset();

    struct Case {
      const char* name;
      std::string file_name;  // written into the home's root unless empty (then `good`)
      std::string content;
      bool server_runs;
      std::string says;
    };
    std::string flipped = packed;
    // Changes one bit of the middle byte and keeps the length, so only a check of the content can
    // notice it.
    flipped[flipped.size() / 2] ^= 0x01;
    std::string damaged = file_text(plain);
    // Overwrites the third page from the end: in a file of 40 pages of 4096 bytes that is page 38.
    // The header on the first page stays readable, so the damage has to be found further in.
    std::fill(damaged.end() - 3 * 4096, damaged.end() - 2 * 4096, '\xff');
    const Case cases[] = {
        {"a server runs on the data", "", "", true, "An hl-server is running on "},
        {"compressed copy with a flipped bit", "flipped.db.zst", flipped, false, "is damaged"},
        {"compressed copy cut short", "short.db.zst", packed.substr(0, packed.size() / 2), false,
         "cut short"},
        {"plain copy with damaged pages", "damaged.db", damaged, false, "it is damaged"},
        {"not a database", "notes.db", std::string(8192, 'n'), false, "it is damaged"},
        {"the other method's database", "other.db", "", false,
         "it is not a database of the " + storage + " storage method"},
        {"no such file", "missing.db.zst", "", false, "There is no backup file"},
    };
    const std::string before = file_text(database);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      fs::path backup = good;
      if (!c.file_name.empty()) {
        backup = home.root() / c.file_name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the program reads it.
        if (!c.content.empty()) std::ofstream(backup, std::ios::binary) << c.content;
      }
      // Filled for the one case that needs a running server, and destroyed at the end of each turn
      // of the loop, so the next case starts without it.
      std::optional<ServerProcess> server;
      if (c.server_runs) server.emplace(home, std::vector<std::string>{"--storage", storage});
      const auto run = run_server_to_end(
          home, {"--testing", "--storage", storage, "--restore", backup.string()});
      EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      // The program has two wordings for a refusal, and either will do.
      EXPECT_TRUE(run.err.find("not restored") != std::string::npos ||
                  run.err.find("Nothing was restored") != std::string::npos)
          << "says that nothing changed: " << run.err;
      EXPECT_EQ(run.out.find("Restored"), std::string::npos);
      if (server) {
        // The refused restore must leave the running server with its 3000 events.
        EXPECT_EQ(body_json(server->client()->Get("/api/0/buckets/b/events/count")), 3000);
        EXPECT_EQ(server->stop(), 0);
      }
      EXPECT_EQ(restore_leftovers(home.data_dir()), std::vector<std::string>{})
          << "nothing moved aside, no temporary left";
      // (A running server may write into its file itself.)
      if (!c.server_runs) EXPECT_TRUE(file_text(database) == before) << "the file is as it was";
    }
  }
}

}  // namespace
}  // namespace hl::e2e
