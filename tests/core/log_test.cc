/*
 * Runs the logging set-up with different switches and compares what reaches the log file and
 * standard error. Level and handlers are shared by the whole process, so a test first calls the
 * set-up, then logs through named loggers, then reads the output back. A fixed start time makes
 * the file name predictable, which also means that repeated set-ups meet the same file unless the
 * directory is cleared between them. The later tests throw out of the main function or a thread
 * and check that the error is recorded with its trace.
 */
#include "core/log.h"

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "core/config.h"
#include "core/dirs.h"
#include "tests/core/log_fixture.h"

namespace hl::core {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::split_lines;
using testing::StderrCapture;

// This is 09:07:01 UTC. File names use local time, so tests build the expected name with
// log_file_name and do not spell it out.
const auto FIXED_NOW = std::chrono::system_clock::from_time_t(1709629621);  // 2024-03-05

class SetupLoggingTest : public testing::LoggingTest {
 protected:
  // Sets up with the file handler only and returns the file's path.
  fs::path setup_file_only(bool verbose) {
    setup_logging("hl-server", false, verbose, false, true, FIXED_NOW);
    return log_dir() / log_file_name("hl-server", false, FIXED_NOW);
  }
};

// One record per level from a logger made before the set-up and one made after it.
void log_every_level(const std::string& suffix) {
  // The caller has already created the "before" logger ahead of the set-up, so this fetches it by
  // name again, while "after" is first asked for here. Both must obey the level chosen in between.
  for (const auto& logger : {get_logger("before" + suffix), get_logger("after" + suffix)}) {
    HL_DEBUG(logger, "d");
    HL_INFO(logger, "i");
    HL_WARNING(logger, "w");
    HL_ERROR(logger, "e");
    HL_CRITICAL(logger, "c");
  }
}

// Reduces a log to one letter per record: the first character after "]: ". A line ending in "[INFO
// ]: i  (after0:170)" gives "i". Lines without that mark, such as trace lines, are skipped.
std::string levels_in(const std::string& text) {
  std::string out;
  for (const auto& line : split_lines(text)) {
    const auto pos = line.find("]: ");
    if (pos != std::string::npos) out += line[pos + 3];
  }
  return out;
}

// LOG_LEVEL wins over the verbose switch: "error" with verbose set lets through just e and c. The
// expected text has the letters of the "before" logger first, then those of the "after" logger,
// hence the repeated pattern.
TEST_F(SetupLoggingTest, LevelFromVerboseAndLogLevelAppliesToEveryLogger) {
  const struct {
    const char* name;
    std::optional<std::string> env;
    bool verbose;
    std::string expected;  // first letters of the messages found, both loggers
  } cases[] = {
      {"default info", std::nullopt, false, "iweciwec"},
      {"verbose debug", std::nullopt, true, "diwecdiwec"},
      {"empty is absent", "", false, "iweciwec"},
      {"debug without verbose", "debug", false, "diwecdiwec"},
      {"error with verbose", "error", true, "ecec"},
      {"notset lets all through", "notset", false, "diwecdiwec"},
      {"mixed case warn", "WaRn", false, "wecwec"},
      {"fatal", "fatal", true, "cc"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new suffix for each case keeps the "after" logger from being one that an earlier case
    // created.
    const std::string suffix = std::to_string(i++);
    (void)get_logger("before" + suffix);
    ScopedEnv env("LOG_LEVEL", c.env);
    // The file name is the same in every case and a set-up appends to an existing file, so old
    // records would be counted again without this.
    fs::remove_all(log_dir());
    const fs::path file = setup_file_only(c.verbose);
    log_every_level(suffix);
    EXPECT_EQ(levels_in(testing::read_file(file)), c.expected);
  }
}

TEST_F(SetupLoggingTest, UnknownLogLevelWarnsBarelyOnStderrOnly) {
  ScopedEnv env("LOG_LEVEL", "loud");
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    fs::remove_all(log_dir());
    StderrCapture err;
    const fs::path file = setup_file_only(verbose);
    // The whole text is compared, so the warning must come without time, level or origin. The
    // level then falls back to what the verbose switch asks for.
    EXPECT_EQ(err.text(), "No logging level called loud (as specified in env var)\n");
    EXPECT_EQ(root_level(), verbose ? spdlog::level::debug : spdlog::level::info);
    const std::string content = testing::read_file(file);
    EXPECT_EQ(content.find("No logging level"), std::string::npos) << content;
  }
}

TEST_F(SetupLoggingTest, StderrLinesHaveTheHumanFormat) {
  StderrCapture err;
  setup_logging("hl-server", false, false, true, false);
  const auto log = get_logger("format-test");
  // The expected origins are counted from here: the warning must stay on the very next line and
  // the info call on the one after it. Anything inserted between them breaks the test.
  const int line = __LINE__ + 1;
  HL_WARNING(log, "careful {}", 1);
  HL_INFO(log, "fine");
  const auto lines = split_lines(err.text());
  ASSERT_EQ(lines.size(), 2U) << err.text();
  const std::regex time(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
  EXPECT_TRUE(std::regex_search(lines[0], time)) << lines[0];
  // The time takes 19 characters and the space after it one more, so the level starts at index 20.
  EXPECT_EQ(lines[0].substr(20),
            "[WARNING]: careful 1  (format-test:" + std::to_string(line) + ")");
  EXPECT_EQ(lines[1].substr(20), "[INFO ]: fine  (format-test:" + std::to_string(line + 1) + ")");
}

TEST_F(SetupLoggingTest, FileExistsAtOnceAndGetsTheSameLinesAsStderr) {
  StderrCapture err;
  setup_logging("hl-server", true, false, true, true, FIXED_NOW);
  const fs::path file = log_dir() / log_file_name("hl-server", true, FIXED_NOW);
  ASSERT_TRUE(fs::is_regular_file(file));
  // The file is created by the set-up itself, before there is a record to write.
  EXPECT_EQ(fs::file_size(file), 0U);
  // The last digit of the day is left open because the name uses local time: far enough west of
  // UTC it is still the 4th.
  EXPECT_NE(file.filename().string().find("hl-server_testing_2024-03-0"), std::string::npos);
  HL_INFO(get_logger("both"), "to both");
  EXPECT_EQ(testing::read_file(file), err.text());
  EXPECT_EQ(levels_in(err.text()), "t");

  // A second start in the same second appends to the same file.
  setup_logging("hl-server", true, false, false, true, FIXED_NOW);
  HL_INFO(get_logger("both"), "again");
  // Two lines show that the second set-up neither emptied the file nor left the first file handler
  // attached, which would have written "again" twice.
  EXPECT_EQ(split_lines(testing::read_file(file)).size(), 2U);
}

TEST_F(SetupLoggingTest, LogFilePathIsDeprecatedAndWarnsOnce) {
  // The only test that calls get_log_file_path: its first call in this process is the one here.
  const fs::path file = setup_file_only(false);
  StderrCapture err;
  EXPECT_EQ(get_log_file_path(), file.string());
  const std::string warning =
      "DeprecationWarning: Call to deprecated function get_log_file_path, this warning will only "
      "show once per function.\n";
  EXPECT_EQ(err.text(), warning);
  // The capture keeps collecting, so unchanged text after this second call proves that nothing was
  // added.
  EXPECT_EQ(get_log_file_path(), file.string());
  EXPECT_EQ(err.text(), warning);
}

TEST_F(SetupLoggingTest, LogDirectoryThatCannotBeCreatedIsAnError) {
  fs::create_directories(root() / "state/hourlight");
  // A regular file takes the place where the log directory should go, so the directory cannot be
  // created.
  std::ofstream(root() / "state/hourlight/log") << "in the way";
  try {
    setup_logging("hl-server", false, false, true, true, FIXED_NOW);
    FAIL() << "expected DirectoryError";
  } catch (const DirectoryError& e) {
    EXPECT_NE(std::string(e.what()).find((root() / "state/hourlight/log").string()),
              std::string::npos);
  }
}

TEST_F(SetupLoggingTest, UnhandledErrorFromMainIsLoggedWithItsTrace) {
  const struct {
    const char* name;
    bool log_stderr;
  } cases[] = {{"stderr handler attached", true}, {"file only", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(log_dir());
    StderrCapture err;
    setup_logging("hl-server", false, false, c.log_stderr, true, FIXED_NOW);
    const fs::path file = log_dir() / log_file_name("hl-server", false, FIXED_NOW);
    // The exception must not leave run_main: it is turned into a log record and the exit code 1.
    const int result = run_main([]() -> int { throw ConfigError("Invalid TOML in x.toml"); });
    EXPECT_EQ(result, 1);
    const auto lines = split_lines(testing::read_file(file));
    ASSERT_EQ(lines.size(), 2U);
    // The record comes from the root logger. Its source line is left open, since it moves whenever
    // the code that logs it is edited.
    EXPECT_NE(lines[0].find(" [ERROR]: Unhandled exception  (root:"), std::string::npos);
    EXPECT_EQ(lines[1], "hl::core::ConfigError: Invalid TOML in x.toml");
    // Standard error shows it once: as the logged line, or in the plain report.
    const std::string shown = err.text();
    if (c.log_stderr) {
      EXPECT_EQ(shown, testing::read_file(file));
    } else {
      // With no stderr handler the report has no time, level or origin, just the message and the
      // trace.
      EXPECT_EQ(shown, "Unhandled exception\nhl::core::ConfigError: Invalid TOML in x.toml\n");
    }
  }
}

TEST_F(SetupLoggingTest, UnhandledErrorBeforeSetupIsShownOnStderr) {
  StderrCapture err;
  EXPECT_EQ(run_main([]() -> int { throw std::runtime_error("early"); }), 1);
  EXPECT_EQ(err.text(), "Unhandled exception\nstd::runtime_error: early\n");
  // Without an exception the function's own result is passed on as the exit code.
  EXPECT_EQ(run_main([] { return 7; }), 7);
}

using SetupLoggingDeathTest = SetupLoggingTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is why the fixture
// has this alias.
TEST_F(SetupLoggingDeathTest, ErrorEscapingAThreadIsLoggedBeforeTheProcessEnds) {
  const fs::path file = log_dir() / log_file_name("hl-server", false, FIXED_NOW);
  // The statement runs in a child process, and the parent reads the file afterwards. The record
  // therefore has to reach the disk before the child aborts. The empty pattern accepts any stderr
  // output.
  EXPECT_DEATH(
      {
        setup_logging("hl-server", false, false, false, true, FIXED_NOW);
        std::thread([] { throw std::logic_error("escaped"); }).join();
      },
      "");
  const auto lines = split_lines(testing::read_file(file));
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_NE(lines[0].find("[ERROR]: Unhandled exception"), std::string::npos);
  EXPECT_EQ(lines[1], "std::logic_error: escaped");
}

}  // namespace
}  // namespace hl::core
