/*
 * Checks the text form of log records in both directions: a time, level, origin and message become
 * a record line, and such lines are parsed back into entries. Exception descriptions are tested as
 * well, since they fill the trace lines that follow a record. Tests that depend on local time use
 * a fixture that pins the zone, so the expected strings can be written out in full. The last test
 * joins both halves by parsing what the formatter has just written.
 */
#include "core/log_format.h"

#include <time.h>

#include <chrono>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/log_file.h"
#include "tests/core/user_dirs_fixture.h"

namespace hl::core {
namespace {

using std::chrono::system_clock;

// The functions under test take system_clock time points, so the parsed time is rebuilt on that
// clock from its distance to the epoch.
system_clock::time_point utc(std::string_view iso) {
  return system_clock::time_point(testing::ts(iso).time_since_epoch());
}

// Local time two hours ahead of UTC, without needing the time zone database.
class LocalTimeTest : public ::testing::Test {
 protected:
  // Members are initialised before the constructor body runs, so TZ already has its new value when
  // tzset reads it.
  LocalTimeTest() { ::tzset(); }
  ~LocalTimeTest() override {
    // The override must end before tzset runs. Left to the member's own destructor, it would end
    // after this body, and tzset would read the test zone once more.
    tz_.reset();
    ::tzset();
  }

 private:
  // POSIX offsets count westwards, so minus two means two hours ahead: 12:05 UTC is 14:05 local.
  std::optional<testing::ScopedEnv> tz_{std::in_place, "TZ", "XYZ-02:00"};
};

TEST_F(LocalTimeTest, RecordLineHasLocalTimePaddedLevelAndOrigin) {
  // The fraction is cut, not rounded: 09.987 seconds is expected as 09.
  const auto t = utc("2024-01-31T12:05:09.987Z");
  const struct {
    const char* name;
    spdlog::level::level_enum level;
    std::string_view trace;
    std::string expected;
  } cases[] = {
      {"info padded", spdlog::level::info, "",
       "2024-01-31 14:05:09 [INFO ]: Starting up...  (L:41)\n"},
      {"debug fills five", spdlog::level::debug, "",
       "2024-01-31 14:05:09 [DEBUG]: Starting up...  (L:41)\n"},
      {"warning whole", spdlog::level::warn, "",
       "2024-01-31 14:05:09 [WARNING]: Starting up...  (L:41)\n"},
      {"error", spdlog::level::err, "", "2024-01-31 14:05:09 [ERROR]: Starting up...  (L:41)\n"},
      {"critical whole", spdlog::level::critical, "",
       "2024-01-31 14:05:09 [CRITICAL]: Starting up...  (L:41)\n"},
      {"trace on the next lines", spdlog::level::err, "E: x\ncaused by F: y",
       "2024-01-31 14:05:09 [ERROR]: Starting up...  (L:41)\nE: x\ncaused by F: y\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_log_record(t, c.level, "L", 41, "Starting up...", c.trace), c.expected);
  }
}

TEST_F(LocalTimeTest, LogFileNameUsesLocalTimeWithoutColons) {
  const auto t = utc("2024-03-05T07:07:01.5Z");
  EXPECT_EQ(log_file_name("hl-server", false, t), "hl-server_2024-03-05T09-07-01.log");
  EXPECT_EQ(log_file_name("hl-server", true, t), "hl-server_testing_2024-03-05T09-07-01.log");
}

TEST(DescribeException, NamesTypeAndMessageAndNestedCauses) {
  // The exception is described inside the handler, while it is still the current one. The text
  // after the try block shows up in a comparison if the thrower returns normally.
  const auto capture = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return describe_exception(std::current_exception());
    }
    return std::string("nothing thrown");
  };
  EXPECT_EQ(capture([] { throw std::invalid_argument("bad"); }), "std::invalid_argument: bad");
  EXPECT_EQ(capture([] {
              try {
                throw std::out_of_range("inner");
              } catch (...) {
                std::throw_with_nested(std::runtime_error("outer"));
              }
            }),
            "std::runtime_error: outer\ncaused by std::out_of_range: inner");
  // An int does not derive from std::exception and so has no message to read; a fixed text is
  // expected instead.
  EXPECT_EQ(capture([] { throw 42; }), "unknown exception");
  EXPECT_EQ(describe_exception(nullptr), "");
}

// A record runs until the next line that starts with a time and level. The second one holds
// "(y:1)" in the middle of its message, yet its origin is the "(api:112)" that ends its last line.
// Lines after an origin become the trace, and a record without an origin keeps its message with an
// empty logger.
TEST(ParseLogText, SplitsRecordsMessagesAndTraces) {
  const std::string text =
      "2024-01-31 14:05:09 [INFO ]: Starting up...  (hl-server:41)\n"
      "2024-01-31 14:05:10 [DEBUG]: Received heartbeat in bucket 'b'\n"
      "\ttimestamp: x  (y:1), duration: 1\n"
      "\tdata: {}  (api:112)\n"
      "2024-01-31 14:05:11 [ERROR]: Unhandled exception  (root:9)\n"
      "std::runtime_error: boom\n"
      "caused by std::out_of_range: inner\n"
      "2024-01-31 14:05:12 [WARNING]: no ending here\n";
  const auto entries = parse_log_text(text);
  ASSERT_EQ(entries.size(), 4U);
  EXPECT_EQ(entries[0].to_json().dump(),
            R"({"time":"2024-01-31 14:05:09","level":"INFO","logger":"hl-server","line":41,)"
            R"("message":"Starting up..."})");
  EXPECT_EQ(entries[1].message,
            "Received heartbeat in bucket 'b'\n\ttimestamp: x  (y:1), duration: 1\n\tdata: {}");
  EXPECT_EQ(entries[1].logger, "api");
  EXPECT_EQ(entries[1].line, 112);
  EXPECT_EQ(entries[2].message, "Unhandled exception");
  EXPECT_EQ(entries[2].trace, "std::runtime_error: boom\ncaused by std::out_of_range: inner");
  EXPECT_EQ(entries[2].level, "ERROR");
  EXPECT_EQ(entries[3].message, "no ending here");
  EXPECT_EQ(entries[3].logger, "");
  EXPECT_EQ(entries[3].level, "WARNING");
}

TEST_F(LocalTimeTest, FormattedRecordsParseBack) {
  const auto t = utc("2024-01-31T12:05:09Z");
  const std::string text =
      format_log_record(t, spdlog::level::warn, "web", 7, "GET /api/0/info  (x:1) 200") +
      format_log_record(t, spdlog::level::err, "root", 88, "Unhandled exception", "E: m");
  const auto entries = parse_log_text(text);
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].message, "GET /api/0/info  (x:1) 200");
  EXPECT_EQ(entries[0].logger, "web");
  EXPECT_EQ(entries[0].line, 7);
  EXPECT_EQ(entries[0].time, "2024-01-31 14:05:09");
  EXPECT_EQ(entries[1].trace, "E: m");
}

}  // namespace
}  // namespace hl::core
