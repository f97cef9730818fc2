// The database file's integrity check at start runs while the server already answers: reads at
// once, writes once the check has passed. A damaged file is never written into: every write is
// refused with 503, the log and /api/0/integrity name the file and its newest backup, and the stop
// exits with status 2; a file SQLite cannot open as a database is refused before listening.
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/e2e.h"

namespace hl::e2e {
namespace {

namespace fs = std::filesystem;
using testing::run_server_to_end;
using testing::ServerHome;
using testing::ServerProcess;
using testing::ServerStart;

// The tests look for the file by this name in the data directory and compare it with the paths the
// server reports, so it must follow the server's naming. Anything but "sqlite" gets the second
// name.
std::string database_name(const std::string& storage) {
  return storage == "sqlite" ? "sqlite-testing.v1.db" : "orm-sqlite-testing.v2.db";
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, just
// like an empty file.
std::string bytes_of(const fs::path& file) {
  std::stringstream text;
  text << std::ifstream(file, std::ios::binary).rdbuf();
  return text.str();
}

// A directory that does not exist gives an empty list, not an exception, because the error code
// stops the loop before it begins.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified. Sorting makes two listings comparable, and the damage test
  // takes the last name as the newest backup.
  std::sort(names.begin(), names.end());
  return names;
}

// A database with bucket "b" of `count` events, written by a server that stopped since.
void make_database(const ServerHome& home, const std::string& storage, int count) {
  ServerProcess server(home, {"--storage", storage});
  auto c = server.client();
  create_bucket(*c, "b");
  Json events = Json::array();
  for (int i = 0; i < count; ++i) {
    events.push_back(
        {{"timestamp", "2021-01-01T00:00:00+00:00"}, {"duration", i}, {"data", {{"n", i}}}});
  }
  auto res = post_json(*c, "/api/0/buckets/b/events", events);
  ASSERT_TRUE(res && res->status == 200);
  // An orderly stop is required, so the file is complete before a test damages it or starts
  // another server on it.
  ASSERT_EQ(server.stop(), 0);
}

// The beats lie a day after the events of make_database and differ in n, so with a pulse time of 0
// each accepted one adds an event instead of extending the last.
httplib::Result heartbeat(httplib::Client& c, int n) {
  const Json beat = {
      {"timestamp", "2021-01-02T00:00:00+00:00"}, {"duration", 0}, {"data", {{"beat", n}}}};
  return post_json(c, "/api/0/buckets/b/heartbeat?pulsetime=0", beat);
}

Json integrity(httplib::Client& c) { return body_json(c.Get("/api/0/integrity")); }

// Polls /api/0/integrity until the check's state is no longer "checking" (at most 20 s).
Json await_check(httplib::Client& c) {
  for (int i = 0; i < 2000; ++i) {
    Json state = integrity(c);
    if (state["state"] != "checking") return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After the time is up the state is returned as it is, perhaps still "checking", so the caller's
  // own comparison fails and shows it.
  return integrity(c);
}

TEST(Integrity, InfoAndReadsAnswerWhileTheCheckRunsAndWritesWaitForIt) {
  for (const auto& storage : persistent_storages()) {
    SCOPED_TRACE(storage);
    ServerHome home;
    make_database(home, storage, 300);
    // The server is told this path through its environment and keeps the check waiting while the
    // file exists. That makes the "checking" state last as long as the test needs it.
    const fs::path hold = home.root() / "hold-check";
    std::ofstream(hold) << "held";
    ServerProcess server(home,
                         ServerStart{.args = {"--storage", storage},
                                     .env = {{"HL_TESTING_HOLD_INTEGRITY_CHECK", hold.string()}}});
    auto c = server.client();
    const Json info = body_json(c->Get("/api/0/info"));
    EXPECT_TRUE(info.contains("device_id") && info.contains("version")) << info;
    EXPECT_FALSE(info.contains("integrity")) << "info keeps its four members";
    // An exact comparison: while the check runs there is no other member, such as a problem or a
    // backup.
    EXPECT_EQ(integrity(*c),
              Json({{"state", "checking"}, {"file", (home.data_dir() / database_name(storage))}}));
    EXPECT_EQ(body_json(c->Get("/api/0/buckets/b/events/count")), 300) << "reads go on";

    auto refused = heartbeat(*c, 0);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503) << "a write waits a while, then is answered 503";
    // One second here, against 60 for a damaged file: this refusal is expected to pass soon.
    EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
    auto setting = post_json(*c, "/api/0/settings/theme", "dark");
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->status, 503);

    // A write that arrives while the check runs is answered once it has passed.
    auto waiting = std::async(std::launch::async, [&] {
      auto client = server.client();
      return heartbeat(*client, 1);
    });
    // Gives the beat time to reach the server while the check is still held; removing the file at
    // once could let it arrive after the check and prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fs::remove(hold);
    auto answered = waiting.get();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200) << answered->body;
    EXPECT_EQ(integrity(*c)["state"], "ok");
    // 300 events plus beat 1. Beat 0, answered with 503, must not have been stored later after
    // all.
    EXPECT_EQ(body_json(c->Get("/api/0/buckets/b/events/count")), 301);
    EXPECT_EQ(heartbeat(*c, 2)->status, 200);
    // Beats 1 and 2 have the same timestamp, so this also expects the one stored later to be
    // listed first.
    EXPECT_EQ(body_json(c->Get("/api/0/buckets/b/events?limit=1"))[0]["data"], Json({{"beat", 2}}));
    EXPECT_EQ(server.stop(), 0);
  }
}

TEST(Integrity, DamagedFileIsNeverWrittenIntoAndARestoredCopyStarts) {
  for (const auto& storage : persistent_storages()) {
    SCOPED_TRACE(storage);
    ServerHome home;
    const fs::path database = home.data_dir() / database_name(storage);
    const fs::path backups = home.data_dir() / "backups";
    make_database(home, storage, 3000);
    // Listed before the damage, to name the expected newest backup and to show at the end that the
    // set of files has not changed.
    const auto copies = files_in(backups);
    ASSERT_FALSE(copies.empty()) << "the first run took a backup";
    // A separate copy taken while the file is still sound; the last part of the test restores from
    // it.
    const fs::path good = home.root() / "good.db";
    ASSERT_EQ(
        run_server_to_end(home, {"--testing", "--storage", storage, "--backup", good.string()})
            .exit_code,
        0);
    {
      // Opening for both reading and writing keeps the content; writing alone would truncate the
      // file. The block closes the stream, so the bytes are on file before they are read back.
      std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
      // Overwrites 4096 bytes starting 12288 before the end. The head and the length stay as they
      // were, so the server can still open the file and only the check finds the damage. The 3000
      // events make the file large enough for this.
      file.seekp(static_cast<std::streamoff>(fs::file_size(database) - 3 * 4096));
      const std::string garbage(4096, '\xff');
      file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const std::string before = bytes_of(database);

    ServerProcess server(home, {"--storage", storage});
    auto c = server.client();
    const Json report = await_check(*c);
    EXPECT_EQ(report["state"], "damaged") << report;
    EXPECT_EQ(report["file"], database.string());
    EXPECT_EQ(report["backup"], (backups / copies.back()).string()) << "the newest copy";
    EXPECT_FALSE(report.value("problem", "").empty());
    EXPECT_TRUE(server.wait_for_stderr("The database file " + database.string() + " is damaged"))
        << server.stderr_text();
    EXPECT_TRUE(server.wait_for_stderr("To restore the newest backup (" +
                                       (backups / copies.back()).string() + ")"));

    struct Write {
      const char* name;
      std::function<httplib::Result()> send;
    };
    // One write of each kind, run only when the loop calls it. Even an empty event list, which
    // would add nothing, has to be refused.
    const std::vector<Write> writes = {
        {"heartbeat", [&] { return heartbeat(*c, 0); }},
        {"events", [&] { return post_json(*c, "/api/0/buckets/b/events", Json::array()); }},
        {"bucket",
         [&] {
           return post_json(*c, "/api/0/buckets/new",
                            {{"type", "t"}, {"client", "e2e"}, {"hostname", "h"}});
         }},
        {"setting", [&] { return post_json(*c, "/api/0/settings/theme", "dark"); }},
        {"delete", [&] { return c->Delete("/api/0/buckets/b?force=1"); }},
    };
    for (const auto& write : writes) {
      SCOPED_TRACE(write.name);
      auto res = write.send();
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 503) << res->body;
      // A longer wait than during the check, since a damaged file does not mend by itself.
      EXPECT_EQ(res->get_header_value("Retry-After"), "60");
      EXPECT_NE(res->body.find("is damaged"), std::string::npos) << res->body;
    }
    EXPECT_EQ(body_json(c->Get("/api/0/buckets/b"))["id"], "b") << "reads go on";
    EXPECT_EQ(server.stop(), 2) << "the stop says the file is damaged";
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing the whole binary
    // file.
    EXPECT_TRUE(bytes_of(database) == before) << "nothing was written into the damaged file";
    EXPECT_EQ(files_in(backups), copies) << "no copy of the damaged file replaced a good one";

    // The damaged server has stopped by now, so the file can be replaced under the same name.
    fs::copy_file(good, database, fs::copy_options::overwrite_existing);
    // SQLite keeps these two beside the database. A log left from the damaged file could be
    // replayed into the restored copy. Removing a file that is not there is no error.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(database.string() + suffix);
    ServerProcess restored(home, {"--storage", storage});
    auto r = restored.client();
    EXPECT_EQ(await_check(*r)["state"], "ok");
    EXPECT_EQ(body_json(r->Get("/api/0/buckets/b/events/count")), 3000);
    // Writes are accepted again, so the refusal belonged to the damaged file and not to the home.
    EXPECT_EQ(heartbeat(*r, 0)->status, 200);
  }
}

TEST(Integrity, FileThatIsNoDatabaseIsRefusedBeforeListening) {
  for (const auto& storage : persistent_storages()) {
    SCOPED_TRACE(storage);
    ServerHome home;
    const fs::path database = home.data_dir() / database_name(storage);
    // No server has run in this home yet, so the directory may still be missing.
    fs::create_directories(database.parent_path());
    // From its first byte on this lacks the header of an SQLite database, unlike the damaged file
    // above, so opening it already fails and no background check is reached.
    std::ofstream(database, std::ios::binary) << std::string(8192, '\x5a');
    const std::string before = bytes_of(database);
    // This helper is given the complete arguments, --testing included, which the database names
    // above depend on. Port 0 lets the system choose a free one.
    const auto refused =
        run_server_to_end(home, {"--testing", "--storage", storage, "--port", "0"});
    EXPECT_EQ(refused.exit_code, 2) << refused.err;
    EXPECT_NE(refused.err.find("The database file " + database.string() + " is damaged"),
              std::string::npos)
        << refused.err;
    // The refusal must come before the port is opened, so no client ever meets a server without a
    // usable file.
    EXPECT_EQ(refused.err.find("Listening on"), std::string::npos);
    EXPECT_TRUE(bytes_of(database) == before) << "nothing was written into it";
  }
}

}  // namespace
}  // namespace hl::e2e
