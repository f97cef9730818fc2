// The mirror applies a device's files whole or not at all, idempotently, in step order, and
// gives a bucket whose id is taken here a distinct, stable id.
#include "server/sync/mirror.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "tests/testing/testing.h"

namespace hl::server::sync {
namespace {

const std::string DEV_A = "aaaaaaaa-ed50-4295-bc68-9fb3e6759805";
const std::string DEV_B = "bbbbbbbb-ed50-4295-bc68-9fb3e6759805";

core::BucketRecord record(const std::string& id, const std::string& host = "laptop") {
  return {.id = id,
          .type = "currentwindow",
          .client = "c",
          .hostname = host,
          .created = "2024-01-01T00:00:00+00:00"};
}

class MirrorTest : public ::testing::Test {
 protected:
  std::filesystem::path dir(const std::string& device) {
    const auto d = tmp_.path() / "share" / device;
    std::filesystem::create_directories(d);
    return d;
  }
  // Writes a file of `device` with `fill` and returns its path.
  template <typename Fill>
  std::filesystem::path write(const std::string& device, FileName name, Fill fill) {
    ShareFileWriter out(dir(device), name, device);
    out.device({{"hostname", "laptop"}});
    fill(out);
    out.commit();
    return dir(device) / name.text();
  }
  // Every event of every mirrored bucket as text, for comparing states.
  std::string state() {
    std::string out;
    for (const auto& b : mirror_.buckets()) {
      out += b.record.id + "<-" + b.device.substr(0, 8) + ":" + b.owner_id + "\n";
      for (const auto& e : mirror_.get_events(b.record.id, -1, {}, {}))
        out += " " + e->to_json_str() + "\n";
    }
    return out;
  }

  hl::testing::TempDir tmp_;
  std::set<std::string> local_ = {"mine"};
  Mirror mirror_{tmp_.path() / "mirror.db",
                 [this](const std::string& id) { return local_.contains(id); }, "desk"};
};

TEST_F(MirrorTest, AppliesSnapshotThenDeltasAndRefusesWhatDoesNotContinue) {
  const FileName s1{FileKind::snapshot, 1, 1};
  const auto snap = write(DEV_A, s1, [](ShareFileWriter& o) {
    o.bucket(record("w"));
    o.event("w", 1, 1'000'000, 1'000'000, R"({"app": "a"})");
    o.event("w", 2, 5'000'000, 1'000'000, R"({"app": "b"})");
  });
  const FileName d3{FileKind::delta, 3, 3};
  const auto early = write(DEV_A, d3, [](ShareFileWriter& o) { o.event_deleted("w", 1); });
  mirror_.apply_file(DEV_A, snap, s1);
  EXPECT_THROW(mirror_.apply_file(DEV_A, early, d3), FormatError);  // step 2 is missing
  const FileName d2{FileKind::delta, 2, 2};
  const auto grow = write(DEV_A, d2, [](ShareFileWriter& o) {
    o.event("w", 2, 5'000'000, 9'000'000, R"({"app": "b"})");
  });
  mirror_.apply_file(DEV_A, grow, d2);
  mirror_.apply_file(DEV_A, early, d3);
  const std::string after = state();
  EXPECT_EQ(
      after,
      "w<-aaaaaaaa:w\n"
      R"( {"id": 2, "timestamp": "1970-01-01T00:00:05+00:00", "duration": 9.0, "data": {"app": "b"}})"
      "\n");
  // Steps already applied are not taken again; the snapshot again, then a merged delta of steps
  // 2 and 3, give the same state.
  EXPECT_THROW(mirror_.apply_file(DEV_A, grow, d2), FormatError);
  const FileName d23{FileKind::delta, 2, 3};
  const auto merged = write(DEV_A, d23, [](ShareFileWriter& o) {
    o.event("w", 2, 5'000'000, 9'000'000, R"({"app": "b"})");
    o.event_deleted("w", 1);
  });
  mirror_.apply_file(DEV_A, snap, s1);
  EXPECT_NE(state(), after);
  mirror_.apply_file(DEV_A, merged, {FileKind::delta, 2, 3});
  EXPECT_EQ(state(), after);
  EXPECT_EQ(mirror_.applied(DEV_A), 3u);
}

TEST_F(MirrorTest, ADamagedFileChangesNothing) {
  const FileName s1{FileKind::snapshot, 1, 1};
  mirror_.apply_file(DEV_A,
                     write(DEV_A, s1,
                           [](ShareFileWriter& o) {
                             o.bucket(record("w"));
                             o.event("w", 1, 0, 1, R"({})");
                           }),
                     s1);
  const std::string before = state();
  const FileName d2{FileKind::delta, 2, 2};
  const auto path = write(DEV_A, d2, [](ShareFileWriter& o) {
    o.bucket_deleted("w");
    o.bucket(record("x"));
    for (int i = 0; i < 50'000; ++i) o.event("x", i, i, 1, R"({"k": "some text to fill chunks"})");
  });
  const auto size = std::filesystem::file_size(path);
  for (const auto cut : {size - 1, size / 2, std::uintmax_t{40}}) {
    SCOPED_TRACE(cut);
    std::filesystem::resize_file(path, cut);
    EXPECT_THROW(mirror_.apply_file(DEV_A, path, d2), FormatError);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(mirror_.applied(DEV_A), 1u);
  }
  // A file in the wrong folder (another device's header) is refused too.
  const auto other = write(DEV_B, d2, [](ShareFileWriter& o) { o.bucket(record("y")); });
  std::filesystem::copy_file(other, dir(DEV_A) / "copied",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_THROW(mirror_.apply_file(DEV_A, dir(DEV_A) / "copied", d2), FormatError);
  EXPECT_EQ(state(), before);
  // A device that is no device id (its id would name buckets here): found by fuzzing, where a
  // byte that is no UTF-8 made the bucket's distinct id unwritable as JSON.
  const std::string odd = "bad\xb6-device";
  const auto strange = write(odd, s1, [](ShareFileWriter& o) { o.bucket(record("w")); });
  EXPECT_THROW(mirror_.apply_file(odd, strange, s1), FormatError);
  EXPECT_EQ(state(), before);
}

TEST_F(MirrorTest, TakenIdsGetADistinctStableId) {
  const FileName s1{FileKind::snapshot, 1, 1};
  struct Case {
    std::string owner_id;
    std::string host;
    std::string expected_a;  // as the first device's
    std::string expected_b;  // the same id of the second device
  };
  const Case cases[] = {
      {"w_laptop", "laptop", "w_laptop", "w_laptop@bbbbbbbb"},   // two devices, one id
      {"mine", "laptop", "mine@aaaaaaaa", "mine@bbbbbbbb"},      // a local bucket's id
      {"w_desk", "desk", "w_desk@aaaaaaaa", "w_desk@bbbbbbbb"},  // this machine's host name
  };
  auto fill = [&](ShareFileWriter& o) {
    for (const auto& c : cases) {
      o.bucket(record(c.owner_id, c.host));
      o.event(c.owner_id, 7, 0, 1, R"({})");
    }
  };
  mirror_.apply_file(DEV_A, write(DEV_A, s1, fill), s1);
  mirror_.apply_file(DEV_B, write(DEV_B, s1, fill), s1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner_id);
    ASSERT_TRUE(mirror_.bucket(c.expected_a));
    ASSERT_TRUE(mirror_.bucket(c.expected_b));
    EXPECT_EQ(mirror_.bucket(c.expected_a)->device, DEV_A);
    EXPECT_EQ(mirror_.bucket(c.expected_b)->device, DEV_B);
    EXPECT_EQ(mirror_.get_events(c.expected_b, -1, {}, {}).size(), 1u);
  }
  // A later snapshot of the first device keeps its ids.
  const FileName s5{FileKind::snapshot, 5, 5};
  mirror_.apply_file(DEV_A, write(DEV_A, s5, fill), s5);
  for (const auto& c : cases) EXPECT_EQ(mirror_.bucket(c.expected_a)->device, DEV_A);
}

}  // namespace
}  // namespace hl::server::sync
