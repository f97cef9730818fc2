/*
 * Exercises the helpers around log files and two function wrappers. The file tests cover finding
 * the newest log by name and the size-based rotation, first on small files whose limits are
 * derived from a measured record length, then on the real server log with its full limit. The
 * wrapper tests check that a deprecation warning is printed once however often the function runs,
 * and that a crashing operation is restarted for the chosen exception type and given up for
 * others.
 */
#include "core/log_utils.h"

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/log_file.h"
#include "tests/core/log_fixture.h"

namespace hl::core {
namespace {

namespace fs = std::filesystem;
using testing::StderrCapture;

class LogFilesTest : public testing::LoggingTest {};

// The time in the name sorts as text in time order, so the newest file has the greatest name. The
// testing file is newer than both normal ones and shares their "hl-server_" start, yet must not be
// picked for a normal run; the 2025 file belongs to another name and is ignored too.
TEST_F(LogFilesTest, LatestLogFilePicksNewestOfTheRightKind) {
  for (const char* name :
       {"hl-server_2024-01-01T10-00-00.log", "hl-server_2024-02-01T10-00-00.log",
        "hl-server_testing_2024-03-01T10-00-00.log", "other_2025-01-01T10-00-00.log"}) {
    fs::create_directories(log_dir());
    std::ofstream(log_dir() / name) << "x";
  }
  const struct {
    const char* name;
    bool testing;
    std::optional<std::string> expected;
  } cases[] = {
      {"normal", false, "hl-server_2024-02-01T10-00-00.log"},
      {"testing", true, "hl-server_testing_2024-03-01T10-00-00.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get_latest_log_file("hl-server", c.testing), (log_dir() / *c.expected).string());
  }
  // Rotated backups sort before their file: the oldest backup of the newest run comes first.
  std::ofstream(log_dir() / "hl-server_2024-02-01T10-00-00.log.1") << "x";
  // As text, ".log.2" is greater than ".log.1" and ".log", so the greatest name is now that of a
  // backup.
  std::ofstream(log_dir() / "hl-server_2024-02-01T10-00-00.log.2") << "x";
  EXPECT_EQ(get_latest_log_file("hl-server"),
            (log_dir() / "hl-server_2024-02-01T10-00-00.log.2").string());
}

TEST_F(LogFilesTest, LatestLogFileInAnEmptyOrMissingDirectoryIsAbsent) {
  EXPECT_EQ(get_latest_log_file("hl-server"), std::nullopt);
  EXPECT_TRUE(fs::is_directory(log_dir()));
  EXPECT_EQ(get_latest_log_file("hl-server", true), std::nullopt);
}

// Records of one fixed length: same logger, same source line, same message length.
void write_records(spdlog::logger& logger, int count, char fill = 'x') {
  for (int i = 0; i < count; ++i) HL_INFO(&logger, "{}", std::string(40, fill));
}

// Measures a record instead of assuming its size. The logger name and source line are part of the
// text, so the tests that use this length must also name their logger "rot" and write through
// write_records.
std::size_t record_length() {
  testing::TempDir dir;
  auto sink = std::make_shared<RotatingFileSink>((dir.path() / "probe.log").string());
  spdlog::logger logger("rot", sink);
  write_records(logger, 1);
  // The sink is still open here, so this relies on each record being in the file as soon as it is
  // logged.
  return fs::file_size(dir.path() / "probe.log");
}

// Rotation happens before a write that would bring the file to the limit or beyond. With a limit
// of 2n the second record would make n + n = 2n, so it goes to a new file; with 2n + 1 both
// records stay together.
TEST_F(LogFilesTest, RotatesWhenTheNextRecordWouldReachTheLimit) {
  const std::size_t n = record_length();
  const struct {
    const char* name;
    std::uint64_t max_bytes;
    bool rotated;
  } cases[] = {
      {"second record reaches the limit exactly", 2 * n, true},
      {"one byte to spare", 2 * n + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path file = dir.path() / "a.log";
    auto sink = std::make_shared<RotatingFileSink>(file.string(), c.max_bytes, 3);
    spdlog::logger logger("rot", sink);
    write_records(logger, 2);
    EXPECT_EQ(fs::exists(file.string() + ".1"), c.rotated);
    // After a rotation the current file holds the second record alone.
    EXPECT_EQ(fs::file_size(file), c.rotated ? n : 2 * n);
    EXPECT_EQ(sink->path(), file.string());
  }
}

TEST_F(LogFilesTest, BackupsShiftUpAndTheOldestIsDropped) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "a.log";
  // Room for exactly one record per file.
  auto sink = std::make_shared<RotatingFileSink>(file.string(), record_length() + 1, 3);
  spdlog::logger logger("rot", sink);
  for (const char fill : {'a', 'b', 'c', 'd', 'e'}) write_records(logger, 1, fill);
  // Identifies a file by the fill letter of its first record, with "?" for empty text.
  const auto fill_of = [&](const std::string& suffix) {
    const std::string text = testing::read_file(file.string() + suffix);
    return text.empty() ? '?' : text[text.find("]: ") + 3];
  };
  // Five records cause four rotations. Three backups are kept, so d, c and b remain behind the
  // current e, and a has been dropped.
  EXPECT_EQ(fill_of(""), 'e');
  EXPECT_EQ(fill_of(".1"), 'd');
  EXPECT_EQ(fill_of(".2"), 'c');
  EXPECT_EQ(fill_of(".3"), 'b');
  EXPECT_FALSE(fs::exists(file.string() + ".4"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 4);
}

TEST_F(LogFilesTest, ServerLogRotatesAtTenMebibytesKeepingThreeBackups) {
  setup_logging("hl-server", false, false, false, true);
  const auto log = get_logger("bulk");
  const std::string padding(1000, 'p');
  // A little over four files' worth: the first records must be gone afterwards.
  const int records = static_cast<int>(4.2 * LOG_FILE_MAX_BYTES / 1050);
  HL_INFO(log, "first record");
  for (int i = 0; i < records; ++i) HL_INFO(log, "{} {}", i, padding);
  HL_INFO(log, "last record");

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(log_dir())) names.push_back(e.path().string());
  // Directory order is unspecified. After sorting, the current file comes first because its name
  // is the start of the backups' names.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 4U);
  const std::string base = names[0];
  EXPECT_TRUE(base.ends_with(".log")) << base;
  EXPECT_EQ(names[1], base + ".1");
  EXPECT_EQ(names[2], base + ".2");
  EXPECT_EQ(names[3], base + ".3");
  for (const auto& name : names) EXPECT_LT(fs::file_size(name), LOG_FILE_MAX_BYTES) << name;
  // A full file stops less than one record short of the limit, and a record here is shorter than
  // 1100 bytes.
  EXPECT_GT(fs::file_size(base + ".1"), LOG_FILE_MAX_BYTES - 1100);
  EXPECT_NE(testing::read_file(base).find("last record"), std::string::npos);
  for (const auto& name : names) {
    EXPECT_EQ(testing::read_file(name).find("first record"), std::string::npos) << name;
  }
}

TEST(Deprecated, WarnsOncePerMarkedOperationAndRunsEveryCall) {
  const auto twice = deprecated("twice", [](int x) { return 2 * x; });
  const auto thrice = deprecated("thrice", [](int x) { return 3 * x; });
  StderrCapture err;
  EXPECT_EQ(twice(1), 2);
  EXPECT_EQ(twice(2), 4);
  // A copy shares the warned state with its original, so calling it prints nothing new. The other
  // wrapper has a state of its own and warns once itself.
  const auto copy = twice;
  EXPECT_EQ(copy(3), 6);
  EXPECT_EQ(thrice(1), 3);
  EXPECT_EQ(err.text(),
            "DeprecationWarning: Call to deprecated function twice, this warning will only show "
            "once per function.\n"
            "DeprecationWarning: Call to deprecated function thrice, this warning will only show "
            "once per function.\n");
}

// Trace of the four runs: the first throws and is restarted, the second returns and is run again,
// the third throws range_error, which derives from runtime_error and so is restarted too, and the
// fourth throws logic_error, which passes through to the caller.
TEST(RestartOnException, RestartsAfterChosenErrorsAndStopsOnOthers) {
  testing::LogCapture logs;
  int calls = 0;
  const auto op = [&calls](int step) {
    EXPECT_EQ(step, 7);  // the wrapper's arguments reach every run
    ++calls;
    if (calls == 1) throw std::runtime_error("first failure");
    if (calls == 2) return;  // returned: run again at once
    if (calls == 3) throw std::range_error("second failure");
    throw std::logic_error("not restarted");
  };
  // The zero delay keeps the test from waiting between restarts.
  auto wrapped = restart_on_exception<std::runtime_error>(op, "op", std::chrono::seconds(0));
  EXPECT_THROW(wrapped(7), std::logic_error);
  EXPECT_EQ(calls, 4);
  // The normal return in run two and the final logic_error leave no message. A restart logs a
  // notice and then the exception's text.
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{
                                 "op crashed due to exception, restarting.", "first failure",
                                 "op crashed due to exception, restarting.", "second failure"}));
}

}  // namespace
}  // namespace hl::core
