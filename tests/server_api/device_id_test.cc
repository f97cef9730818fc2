/*
 * Checks the device id from the formatting of 16 raw bytes up to the file that keeps it. The first
 * call on a directory creates the file, later calls return its content, and a place that cannot be
 * used raises a system_error naming the file.
 */
#include "server/api/internal/device_id.h"

#include <fstream>
#include <regex>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/testing/testing.h"

namespace hl::server::internal {
namespace {

// Formatting overwrites six bits: the high half of byte 6 becomes 4 and the top two bits of byte 8
// become 10. So A5 turns into 45 in byte 6 but stays A5 in byte 8, while FF there becomes BF.
TEST(DeviceId, CanonicalVersion4Text) {
  struct Case {
    const char* name;
    std::uint8_t fill;
    const char* expected;
  };
  const Case cases[] = {
      {"zeros", 0x00, "00000000-0000-4000-8000-000000000000"},
      {"ones", 0xFF, "ffffffff-ffff-4fff-bfff-ffffffffffff"},
      {"mixed", 0xA5, "a5a5a5a5-a5a5-45a5-a5a5-a5a5a5a5a5a5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, 16> bytes;
    bytes.fill(c.fill);
    EXPECT_EQ(format_uuid_v4(bytes), c.expected);
  }
  const std::string a = new_uuid_v4();
  EXPECT_NE(a, new_uuid_v4());
  EXPECT_TRUE(std::regex_match(
      a, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
}

TEST(DeviceId, CreatedOnceWithoutLineEndAndNothingElseLeftBehind) {
  testing::TempDir dir;
  const std::string id = read_or_create_device_id(dir.path());
  EXPECT_EQ(read_or_create_device_id(dir.path()), id);
  std::ifstream in(dir.path() / "device_id", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), id);
  // Exactly one entry means that no temporary file remains beside device_id.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(DeviceId, UnreadablePlacesFailWithTheFileNamed) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir.path() / "device_id");
  struct Case {
    const char* name;
    std::filesystem::path dir;
  };
  const Case cases[] = {
      {"a directory in the way", dir.path()},
      {"a missing directory", dir.path() / "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)read_or_create_device_id(c.dir);
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find((c.dir / "device_id").string()), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace hl::server::internal
