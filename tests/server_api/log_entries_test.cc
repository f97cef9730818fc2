/*
 * Checks how log text is cut into entries: a line that opens with a time and a level starts an
 * entry, the lines after it join its message, and the newest entry comes first. Each case pairs a
 * text with the complete array expected, built by entry(), and one loop runs log_entries() over
 * them.
 */
#include "server/api/internal/log_entries.h"

#include <gtest/gtest.h>

namespace hl::server::internal {
namespace {

using core::Json;

// The first four are Json rather than plain types so that null can stand for a part the text did
// not give.
Json entry(Json time, Json level, Json logger, Json line, const std::string& message) {
  return Json{{"time", std::move(time)},
              {"level", std::move(level)},
              {"logger", std::move(logger)},
              {"line", std::move(line)},
              {"message", message}};
}

TEST(LogEntries, EachRecordWithItsFollowingLinesIsOneEntryNewestFirst) {
  struct Case {
    const char* name;
    std::string text;
    Json expected;
  };
  // The padding in [INFO ] is dropped from the level. The ending with logger and line is taken
  // from the record's first line if it has one, so (root:9) counts and the later (y:3) stays text.
  // Otherwise it comes from the end of the last line, as with (api:7). Within one line the last
  // ending wins: "a  (x:1) b  (api:3)" gives api and 3. Lines before the first record form an
  // entry with nulls, which is the oldest and so stands last. Each of the two broken bytes becomes
  // one replacement character.
  const Case cases[] = {
      {"one record", "2024-01-31 14:05:09 [INFO ]: Starting up...  (L:41)\n",
       Json::array({entry("2024-01-31 14:05:09", "INFO", "L", 41, "Starting up...")})},
      {"newest first",
       "2024-01-31 14:05:09 [WARNING]: one  (a.b:1)\n"
       "2024-01-31 14:05:10 [CRITICAL]: two  (c:2)\n",
       Json::array({entry("2024-01-31 14:05:10", "CRITICAL", "c", 2, "two"),
                    entry("2024-01-31 14:05:09", "WARNING", "a.b", 1, "one")})},
      {"trace lines join the message",
       "2024-01-31 14:05:09 [ERROR]: Unhandled exception  (root:9)\n"
       "std::runtime_error: boom\n"
       "\n"
       "caused by x  (y:3)\n",
       Json::array({entry("2024-01-31 14:05:09", "ERROR", "root", 9,
                          "Unhandled exception\nstd::runtime_error: boom\n\ncaused by x  (y:3)")})},
      {"a message with line feeds ends in the suffix",
       "2024-01-31 14:05:09 [DEBUG]: Received heartbeat in bucket 'b'\n"
       "\ttimestamp: 2021-01-01 10:00:00+00:00\n"
       "\tdata: {}  (api:7)\n",
       Json::array({entry("2024-01-31 14:05:09", "DEBUG", "api", 7,
                          "Received heartbeat in bucket 'b'\n\ttimestamp: 2021-01-01 "
                          "10:00:00+00:00\n\tdata: {}")})},
      {"lines before the first record are kept",
       "No logging level called loud (as specified in env var)\nsecond bare line\n"
       "2024-01-31 14:05:09 [INFO ]: x  (L:1)\n",
       Json::array({entry("2024-01-31 14:05:09", "INFO", "L", 1, "x"),
                    entry(nullptr, nullptr, nullptr, nullptr,
                          "No logging level called loud (as specified in env var)\nsecond bare "
                          "line")})},
      {"no ending", "2024-01-31 14:05:09 [INFO ]: plain text",
       Json::array({entry("2024-01-31 14:05:09", "INFO", nullptr, nullptr, "plain text")})},
      {"ending-like text inside the message", "2024-01-31 14:05:09 [INFO ]: a  (x:1) b  (api:3)\n",
       Json::array({entry("2024-01-31 14:05:09", "INFO", "api", 3, "a  (x:1) b")})},
      {"empty message", "2024-01-31 14:05:09 [INFO ]:   (L:1)\n",
       Json::array({entry("2024-01-31 14:05:09", "INFO", "L", 1, "")})},
      {"a line with a time but no level belongs to the record before",
       "2024-01-31 14:05:09 [INFO ]: a  (L:1)\n"
       "2024-01-31 14:05 [INFO ]: no seconds\n",
       Json::array({entry("2024-01-31 14:05:09", "INFO", "L", 1,
                          "a\n2024-01-31 14:05 [INFO ]: no seconds")})},
      {"broken UTF-8 is repaired", "2024-01-31 14:05:09 [INFO ]: bucket \xff\xc3  (L:1)\n",
       Json::array(
           {entry("2024-01-31 14:05:09", "INFO", "L", 1, "bucket \xEF\xBF\xBD\xEF\xBF\xBD")})},
      {"empty file", "", Json::array()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json got = log_entries(c.text);
    EXPECT_EQ(got, c.expected) << got.dump(2);
    // dump() throws on invalid UTF-8, so this shows that an entry can still be sent as JSON.
    EXPECT_NO_THROW((void)got.dump());
  }
}

}  // namespace
}  // namespace hl::server::internal
