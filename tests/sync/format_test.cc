// The share file format: names, a round trip, and verification of every way a file can arrive
// damaged (cut at every byte, any byte flipped, a newer version, bytes after the end).
#include "server/sync/format.h"

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/sync/share_recorder.h"
#include "tests/testing/testing.h"

namespace hl::server::sync {
namespace {

const std::string DEVICE = "0eaa054b-ed50-4295-bc68-9fb3e6759805";

TEST(ShareFileName, ParsesOnlyShareFileNames) {
  struct Case {
    const char* name;
    std::optional<FileName> expected;
  };
  const Case cases[] = {
      {"snapshot-000000000007-000000000007.hlsync", FileName{FileKind::snapshot, 7, 7}},
      {"delta-000000000003-000000000018.hlsync", FileName{FileKind::delta, 3, 18}},
      {"snapshot-000000000007-000000000008.hlsync", std::nullopt},  // a snapshot covers one step
      {"delta-000000000009-000000000008.hlsync", std::nullopt},     // backwards
      {"delta-000000000000-000000000000.hlsync", std::nullopt},     // steps count from 1
      {"delta-00000000003-000000000018.hlsync", std::nullopt},
      {"delta-000000000003-000000000018.hlsync.tmp", std::nullopt},
      {".hlsync-tmp-delta-000000000003-000000000003.hlsync-12", std::nullopt},
      {"delta-00000000000a-000000000018.hlsync", std::nullopt},
      {".syncthing.delta-000000000003-000000000003.hlsync.tmp", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileName::parse(c.name), c.expected);
    // Parsing and formatting must be exact inverses: {delta, 3, 18} has to give back both numbers
    // padded to twelve digits. That is why the row with an eleven-digit step is refused.
    if (c.expected) EXPECT_EQ(c.expected->text(), c.name);
  }
}

TEST(ShareFileName, DeviceIdsAreCanonicalUuids) {
  EXPECT_TRUE(is_device_id(DEVICE));
  // Besides upper case and plain names, the list has an id one digit short and one with an x where
  // the first hyphen belongs.
  for (const char* bad :
       {"0EAA054B-ED50-4295-BC68-9FB3E6759805", "..", "hl-server", "",
        "0eaa054b-ed50-4295-bc68-9fb3e675980", "0eaa054bxed50-4295-bc68-9fb3e6759805"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_device_id(bad));
  }
}

// A small file with every kind of record, and what reading it should report.
class SmallFile : public ::testing::Test {
 protected:
  // Bucket "w" is declared before its events, and the file is read back after commit(), since an
  // uncommitted writer leaves no file behind.
  void SetUp() override {
    ShareFileWriter out(dir_.path(), {FileKind::delta, 4, 5}, DEVICE);
    out.device({{"hostname", "laptop"}});
    out.bucket({.id = "w",
                .type = "currentwindow",
                .client = "c",
                .hostname = "laptop",
                .created = "2024-01-01T00:00:00+00:00"});
    // Arguments after the bucket are event id, start and duration in microseconds, then data.
    // Events 1 and 2 repeat the same data text and event 4 brings a new one, so both reused and
    // fresh values go through the round trip.
    out.event("w", 1, 1000, 5000000, R"({"app": "a"})");
    out.event("w", 2, 7000, 0, R"({"app": "a"})");
    out.event_deleted("w", 3);
    out.bucket_deleted("old");
    out.event("w", 4, 9000, 1, R"({"app": "b", "n": 1.5})");
    out.commit();
    bytes_ = testing_read(dir_.path() / FileName{FileKind::delta, 4, 5}.text());
  }
  static std::string testing_read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  hl::testing::TempDir dir_;
  std::string bytes_;
};

TEST_F(SmallFile, ReadsBackEveryRecordInOrder) {
  Recorder r;
  StringSource in(bytes_);
  const FileHeader h = read_share_file(in, r);
  EXPECT_EQ(h.first, 4u);
  EXPECT_EQ(h.last, 5u);
  EXPECT_EQ(h.device, DEVICE);
  // Event data must return as the exact text written, spaces included, while device and bucket
  // records show as compact JSON, with null and {} for the name and data that SetUp left unset.
  const std::vector<std::string> expected = {
      "begin 2 4 5 " + DEVICE,
      R"(device {"hostname":"laptop"})",
      R"(bucket {"id":"w","name":null,"type":"currentwindow","client":"c","hostname":"laptop","created":"2024-01-01T00:00:00+00:00","data":{}})",
      R"(event w 1 1000 5000000 {"app": "a"})",
      R"(event w 2 7000 0 {"app": "a"})",
      "event_deleted w 3",
      "bucket_deleted old",
      R"(event w 4 9000 1 {"app": "b", "n": 1.5})",
  };
  EXPECT_EQ(r.calls, expected);
}

TEST_F(SmallFile, EveryTruncationIsRefused) {
  // Starts with an empty file and stops one byte short of the full, valid one. A cut between two
  // records must throw as well, so running out of input can never count as a normal end.
  for (std::size_t n = 0; n < bytes_.size(); ++n) {
    SCOPED_TRACE(n);
    Recorder r;
    StringSource in(std::string_view(bytes_).substr(0, n));
    EXPECT_THROW(read_share_file(in, r), FormatError);
  }
}

TEST_F(SmallFile, EveryFlippedByteIsRefused) {
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // XOR with a nonzero mask always changes the byte: 0x41 becomes 0x40, 0xC1 or 0xBE.
    for (const unsigned char mask : {0x01, 0x80, 0xFF}) {
      SCOPED_TRACE(::testing::Message() << "byte " << i << " mask " << int(mask));
      std::string damaged = bytes_;
      damaged[i] = static_cast<char>(damaged[i] ^ mask);
      Recorder r;
      StringSource in(damaged);
      // Flips in the version field land here too, so UnknownVersionError has to remain a kind of
      // FormatError.
      EXPECT_THROW(read_share_file(in, r), FormatError);
    }
  }
}

TEST_F(SmallFile, BytesAfterTheEndAreRefused) {
  Recorder r;
  const std::string longer = bytes_ + "x";
  StringSource in(longer);
  EXPECT_THROW(read_share_file(in, r), FormatError);
}

TEST_F(SmallFile, ANewerVersionIsRefusedBeforeAnyRecord) {
  // Version 0 is in the list, so checking for an upper bound alone would not pass.
  for (const std::uint16_t version : {std::uint16_t{0}, std::uint16_t{2}, std::uint16_t{0xFFFF}}) {
    SCOPED_TRACE(version);
    std::string newer = bytes_;
    // The version is two bytes at offset 4, and nothing else is adjusted to match. The reader must
    // therefore judge the version before any integrity check that covers it, or a different error
    // would surface.
    std::memcpy(newer.data() + 4, &version, 2);
    Recorder r;
    StringSource in(newer);
    try {
      read_share_file(in, r);
      ADD_FAILURE() << "read a file of version " << version;
    } catch (const UnknownVersionError& e) {
      EXPECT_NE(std::string(e.what()).find("version " + std::to_string(version)), std::string::npos)
          << e.what();
    }
    // The recorder also logs begin, so an empty list means that not even the header reached the
    // visitor.
    EXPECT_TRUE(r.calls.empty());
  }
}

TEST(ShareFileWriter, LeavesNothingWhenNotCommittedAndSplitsLargeFilesIntoChunks) {
  hl::testing::TempDir dir;
  {
    ShareFileWriter out(dir.path(), {FileKind::snapshot, 1, 1}, DEVICE);
    out.bucket({.id = "w", .type = "t", .client = "c", .hostname = "h", .created = "x"});
  }
  // Covers temporary files too: dropping the writer without commit() must clear whatever it had
  // created.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  ShareFileWriter out(dir.path(), {FileKind::snapshot, 1, 1}, DEVICE);
  out.bucket({.id = "w", .type = "t", .client = "c", .hostname = "h", .created = "x"});
  // A value too large for any chunk is refused whole; the file stays readable.
  const std::string huge(MAX_VALUE_BYTES + 1, 'x');
  // The writer stays in use after this throw, and the loop below uses event id 0 again. Any trace
  // of the refused event would upset the count or order checked at the end.
  EXPECT_THROW(out.event("w", 0, 0, 1, R"({"t": ")" + huge + R"("})"), std::length_error);
  // More events than one chunk holds, and more distinct data than one table: the reader must
  // see them all through chunk ends and table resets.
  constexpr int N = 200'000;
  // Gives 70,000 distinct texts, with repeats far apart: event 70,000 carries n = 0 again, long
  // after event 0.
  for (int i = 0; i < N; ++i) out.event("w", i, i, 1, fmt::format(R"({{"n": {}}})", i % 70'000));
  out.commit();
  const auto path = dir.path() / FileName{FileKind::snapshot, 1, 1}.text();
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Checks events as they stream past instead of storing 200,000 recorded calls.
  struct Count final : ShareVisitor {
    int events = 0;
    std::int64_t last_n = -1;
    bool in_order = true;
    void begin(const FileHeader&) override {}
    void device(const core::Json&) override {}
    void bucket(const core::BucketRecord&) override {}
    void bucket_deleted(const std::string&) override {}
    void event(const std::string&, std::int64_t id, std::int64_t, std::int64_t,
               std::string_view data) override {
      // Ids were written from 0 upwards, so the number seen so far is also the next id expected. A
      // lost, doubled or swapped event breaks the match, and the flag then stays false. For id
      // 70,000, n must be 0.
      in_order = in_order && id == events &&
                 core::Json::parse(data)["n"].get<std::int64_t>() == id % 70'000;
      ++events;
    }
    void event_deleted(const std::string&, std::int64_t) override {}
  } count;
  FileSource in(path);
  // Guards the test itself: a file that fitted in a few chunks would pass without crossing the
  // boundaries meant to be tested.
  EXPECT_GT(in.size(), 4 * CHUNK_TARGET_BYTES);
  read_share_file(in, count);
  // Needed beside in_order, which would stay true if the last events, or all of them, never
  // arrived.
  EXPECT_EQ(count.events, N);
  EXPECT_TRUE(count.in_order);
}

}  // namespace
}  // namespace hl::server::sync
