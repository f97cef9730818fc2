// The share writer against a real storage: a snapshot first, a delta per interval with the news,
// compaction that keeps the folder small, and a reader that follows every step or starts from
// scratch ending with what the storage holds.
#include "server/sync/writer.h"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "datastore/storages/indexed.h"
#include "datastore/storages/registry.h"
#include "server/sync/reader.h"
#include "server/sync/storage.h"
#include "tests/testing/testing.h"

namespace hl::server::sync {
namespace {

namespace fs = std::filesystem;
const std::string DEVICE = "0eaa054b-ed50-4295-bc68-9fb3e6759805";
const std::string READER = "99999999-ed50-4295-bc68-9fb3e6759805";

core::EventPtr event_at(int second, const std::string& app, double duration = 0) {
  return std::make_shared<core::Event>(
      core::Timestamp{std::chrono::seconds{1'700'000'000 + second}},
      core::seconds_to_duration(duration), core::Json{{"app", app}});
}

class WriterTest : public ::testing::Test {
 protected:
  WriterTest() {
    // This device's storage, seen through the synced storage that notes every write.
    auto memory = datastore::find_storage_method("memory").create({});
    storage_ = std::make_unique<SyncedStorage>(std::move(memory), own_mirror_, changes_);
    fs::create_directories(tmp_.path() / "share");  // the shared folder (the engine makes it)
  }
  WriterOptions options(std::uint64_t min_snapshot_bytes = 4 << 20) {
    return {.dir = tmp_.path() / "share" / DEVICE,
            .device = DEVICE,
            .hostname = "laptop",
            .state_file = tmp_.path() / "state.json",
            .min_snapshot_bytes = min_snapshot_bytes};
  }
  // The storage's buckets and events, as text by bucket id (listing order is not compared).
  std::map<std::string, std::string> storage_state() {
    std::map<std::string, std::string> out;
    for (const auto& b : storage_->local().buckets()) {
      std::string& text = out[b.id];
      text = b.to_json(core::RecordLayout::as_created).dump() + "\n";
      for (const auto& e : storage_->local().get_events(b.id, -1, {}, {})) {
        text += " " + e->to_json_str() + "\n";
      }
    }
    return out;
  }
  static std::map<std::string, std::string> mirror_state(Mirror& m) {
    std::map<std::string, std::string> out;
    for (const auto& b : m.buckets()) {
      std::string& text = out[b.record.id];
      text = b.record.to_json(core::RecordLayout::as_created).dump() + "\n";
      for (const auto& e : m.get_events(b.record.id, -1, {}, {}))
        text += " " + e->to_json_str() + "\n";
    }
    return out;
  }
  void some_writes(int round) {
    auto& s = *storage_;
    if (round == 0) {
      s.create_bucket({.id = "w",
                       .type = "currentwindow",
                       .client = "c",
                       .hostname = "laptop",
                       .created = "2024-01-01T00:00:00+00:00"});
      s.create_bucket({.id = "gone",
                       .type = "t",
                       .client = "c",
                       .hostname = "laptop",
                       .created = "2024-01-01T00:00:00+00:00"});
      s.insert_one("gone", event_at(0, "x"));
    }
    s.insert_one("w", event_at(round * 100, "app" + std::to_string(round % 3)));
    s.replace_last("w", *event_at(round * 100, "app" + std::to_string(round % 3), 50));
    if (round % 7 == 3) {
      const auto events = s.get_events("w", -1, {}, {});
      s.delete_event("w", *events.back()->int_id());
    }
    if (round == 20) s.delete_bucket("gone");
  }

  hl::testing::TempDir tmp_;
  ChangeLog changes_;
  Mirror own_mirror_{tmp_.path() / "own-mirror.db", [](const std::string&) { return false; }, "x"};
  std::unique_ptr<SyncedStorage> storage_;
};

TEST_F(WriterTest, FollowersAndLateReadersEndWithTheStorageWhileTheFolderStaysSmall) {
  ShareWriter writer(options(), storage_->local(), changes_);
  writer.start();
  Mirror follower(
      tmp_.path() / "follower.db", [](const std::string&) { return false; }, "desk");
  ShareReader follow(tmp_.path() / "share", READER, follower);
  std::size_t most_files = 0;
  bool merged = false;
  for (int round = 0; round < 60; ++round) {
    some_writes(round);
    writer.write_news();
    follow.read_all();
    ASSERT_EQ(mirror_state(follower), storage_state()) << "round " << round;
    const auto files = list_share_files(options().dir);
    most_files = std::max(most_files, files.size());
    for (const auto& f : files) merged = merged || f.name.last > f.name.first;
  }
  EXPECT_TRUE(merged);
  // The snapshot, at most 15 deltas of one interval, and the merged ones (one per 16 intervals).
  EXPECT_LE(most_files, 1u + 15u + 60u / 16u);
  // A reader that starts now, from the folder as it is.
  Mirror late(
      tmp_.path() / "late.db", [](const std::string&) { return false; }, "desk");
  ShareReader(tmp_.path() / "share", READER, late).read_all();
  EXPECT_EQ(mirror_state(late), storage_state());
  EXPECT_EQ(late.applied(DEVICE), writer.step());
  EXPECT_EQ(follow.problems().size(), 0u);
}

TEST_F(WriterTest, NewSnapshotsReplaceTheFilesBeforeThem) {
  ShareWriter writer(options(/*min_snapshot_bytes=*/1), storage_->local(), changes_);
  writer.start();
  for (int round = 0; round < 10; ++round) {
    some_writes(round);
    writer.write_news();
  }
  const auto files = list_share_files(options().dir);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files.front().name.kind, FileKind::snapshot);
  EXPECT_GT(files.front().name.first, 1u);
  Mirror late(
      tmp_.path() / "late.db", [](const std::string&) { return false; }, "desk");
  ShareReader(tmp_.path() / "share", READER, late).read_all();
  EXPECT_EQ(mirror_state(late), storage_state());
}

TEST_F(WriterTest, ASnapshotFollowsAStartThatCannotTrustTheShare) {
  struct Case {
    const char* name;
    bool clean_stop;
    bool expect_snapshot;
  };
  for (const Case c :
       {Case{"after an orderly stop", true, false}, Case{"after a crash", false, true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_.path() / "share");
    fs::create_directories(tmp_.path() / "share");
    fs::remove(tmp_.path() / "state.json");
    {
      ShareWriter writer(options(), storage_->local(), changes_);
      writer.start();
      some_writes(c.clean_stop ? 0 : 1);
      if (c.clean_stop)
        writer.stop();
      else
        writer.write_news();
    }
    // A file left half-written by the crash is cleaned away.
    std::ofstream(options().dir / (std::string(TEMP_PREFIX) + "delta-x")) << "half";
    const auto before = list_share_files(options().dir);
    ShareWriter again(options(), storage_->local(), changes_);
    const WriteFigures fig = again.start();
    EXPECT_EQ(fig.files, c.expect_snapshot ? 1u : 0u);
    EXPECT_GT(again.step(),
              before.empty() ? 0 : before.back().name.last - (c.expect_snapshot ? 0 : 1));
    for (const auto& e : fs::directory_iterator(options().dir)) {
      EXPECT_FALSE(e.path().filename().string().starts_with(TEMP_PREFIX));
    }
  }
}

}  // namespace
}  // namespace hl::server::sync

namespace hl::server::sync {
namespace {

// What a reader must not take: folders that are no device ids, its own folder, folders and files
// reached through symbolic links, files that are no share files.
TEST(ShareReaderSafety, TakesOnlyRealFilesInDeviceFolders) {
  hl::testing::TempDir tmp;
  const fs::path share = tmp.path() / "share";
  const fs::path outside = tmp.path() / "outside";
  const std::string other = "11111111-ed50-4295-bc68-9fb3e6759805";
  const std::string linked = "22222222-ed50-4295-bc68-9fb3e6759805";
  const std::string own = "33333333-ed50-4295-bc68-9fb3e6759805";
  auto snapshot_in = [](const fs::path& dir, const std::string& device, const std::string& bucket) {
    fs::create_directories(dir);
    ShareFileWriter out(dir, {FileKind::snapshot, 1, 1}, device);
    out.bucket({.id = bucket, .type = "t", .client = "c", .hostname = "h", .created = "x"});
    out.commit();
    return dir / FileName{FileKind::snapshot, 1, 1}.text();
  };
  snapshot_in(share / other, other, "real");            // the one to take
  snapshot_in(share / "notes", other, "not_a_device");  // no device id
  snapshot_in(share / own, own, "own");                 // this device's own
  const fs::path far = snapshot_in(outside / linked, linked, "through_a_link");
  fs::create_directory_symlink(outside / linked, share / linked);  // a linked device folder
  // A linked file in a real device folder.
  const std::string third = "44444444-ed50-4295-bc68-9fb3e6759805";
  fs::create_directories(share / third);
  const fs::path third_file = snapshot_in(outside / third, third, "linked_file");
  fs::create_symlink(third_file, share / third / FileName{FileKind::snapshot, 1, 1}.text());
  std::ofstream(share / other / "README.txt") << "not a share file";

  Mirror mirror(
      tmp.path() / "m.db", [](const std::string&) { return false; }, "desk");
  ShareReader reader(share, own, mirror);
  EXPECT_EQ(reader.read_all(), 1u);
  std::vector<std::string> ids;
  for (const auto& b : mirror.buckets()) ids.push_back(b.record.id);
  EXPECT_EQ(ids, std::vector<std::string>{"real"});
}

}  // namespace
}  // namespace hl::server::sync

namespace hl::server::sync {
namespace {

// A snapshot of buckets an index holds is read a week at a time: every event exactly once, also
// those that reach across weeks, with a reader then holding what the storage holds.
TEST(ShareWriterSnapshot, ReadsIndexedBucketsWeekByWeek) {
  hl::testing::TempDir tmp;
  datastore::StorageSettings settings;
  settings.filepath = (tmp.path() / "db.sqlite").string();
  datastore::IndexSettings index;
  index.build_on_read = true;
  auto indexed = std::make_unique<datastore::IndexedStorage>(
      datastore::find_storage_method("sqlite").create(settings), index);
  indexed->create_bucket({.id = "w",
                          .type = "t",
                          .client = "c",
                          .hostname = "h",
                          .created = "2024-01-01T00:00:00+00:00"});
  core::EventList events;
  for (int i = 0; i < 400; ++i) {
    // Every 4 hours for about 67 days; every 25th lasts 9 days, across week bounds.
    events.push_back(event_at(i * 14'400, "a" + std::to_string(i % 7), i % 25 == 0 ? 777'600 : 60));
  }
  indexed->insert_many("w", events);
  ASSERT_EQ(indexed->get_events("w", -1, {}, {}).size(), 400u);  // builds the index
  ASSERT_TRUE(indexed->indexed("w"));
  fs::create_directories(tmp.path() / "share");
  ChangeLog changes;
  ShareWriter writer({.dir = tmp.path() / "share" / DEVICE,
                      .device = DEVICE,
                      .hostname = "h",
                      .state_file = tmp.path() / "state.json"},
                     *indexed, changes);
  EXPECT_EQ(writer.start().files, 1u);
  Mirror late(
      tmp.path() / "late.db", [](const std::string&) { return false; }, "desk");
  ShareReader(tmp.path() / "share", READER, late).read_all();
  std::string want, got;
  for (const auto& e : indexed->get_events("w", -1, {}, {})) want += e->to_json_str() + "\n";
  for (const auto& e : late.get_events("w", -1, {}, {})) got += e->to_json_str() + "\n";
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace hl::server::sync
