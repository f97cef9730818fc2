/*
 * Covers the way from ISO 8601 text to an instant and back, plus the rounding of durations and
 * instants. Parsing gives a DateTime that remembers whether an offset was written; to_utc() turns
 * it into an instant, and formatting either of them gives text that can be compared exactly. The
 * cases sit at the edges: missing offsets, long fractions, impossible dates and times before 1970.
 */
#include "core/time.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace hl::core {
namespace {

TEST(ParseIso8601, AcceptsTheListedVariants) {
  struct Case {
    const char* text;
    const char* utc_iso;  // expected instant, as UTC ISO text
    bool has_offset;
  };
  // An offset is subtracted to reach UTC: 11:30 at +02:00 and 07:00 at -02:30 are both 09:30. Text
  // without an offset is taken as UTC. Fraction digits past the sixth are cut, not rounded:
  // .123456789 gives .123456, not .123457.
  const Case cases[] = {
      {"2021-06-20T09:30:00+00:00", "2021-06-20T09:30:00+00:00", true},
      {"2021-06-20T09:30:00Z", "2021-06-20T09:30:00+00:00", true},
      {"2021-06-20 09:30:00+00:00", "2021-06-20T09:30:00+00:00", true},
      {"2021-06-20T09:30:00", "2021-06-20T09:30:00+00:00", false},
      {"2021-06-20T11:30:00+02:00", "2021-06-20T09:30:00+00:00", true},
      {"2021-06-20T11:30:00+0200", "2021-06-20T09:30:00+00:00", true},
      {"2021-06-20T07:00:00-02:30", "2021-06-20T09:30:00+00:00", true},
      {"2021-06-20T09:30:00.1Z", "2021-06-20T09:30:00.100000+00:00", true},
      {"2021-06-20T09:30:00.123456789Z", "2021-06-20T09:30:00.123456+00:00", true},
      {"2021-06-20T09:30Z", "2021-06-20T09:30:00+00:00", true},
      {"2021-06-20", "2021-06-20T00:00:00+00:00", false},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00+00:00", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DateTime dt = parse_iso8601(c.text);
    EXPECT_EQ(format_iso(dt.to_utc()), c.utc_iso);
    EXPECT_EQ(dt.offset.has_value(), c.has_offset);
  }
}

TEST(ParseIso8601, RefusesMalformedText) {
  // A bare date is valid, but once the T is there a time must follow, and a dot needs digits after
  // it. Dates must exist in the calendar, and years start at 1.
  for (const char* text : {"", "yesterday", "2021-13-01T00:00:00Z", "2021-02-30", "2021-06-20T",
                           "2021-06-20T25:00:00", "2021-06-20T09:30:00+", "2021-06-20T09:30:00Zx",
                           " 2021-06-20", "2021-06-20T09:30:00.Z", "0000-01-01"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)parse_iso8601(text), ValueError);
  }
}

TEST(FormatIso, WritesFractionAndOffsetOnlyWhenPresent) {
  struct Case {
    const char* in;
    const char* iso;
    const char* log;
  };
  const Case cases[] = {
      {"2021-06-20T09:30:00+00:00", "2021-06-20T09:30:00+00:00", "2021-06-20 09:30:00+00:00"},
      {"2021-06-20T09:30:00.25+00:00", "2021-06-20T09:30:00.250000+00:00",
       "2021-06-20 09:30:00.250000+00:00"},
      {"2021-06-20T11:30:00+02:00", "2021-06-20T11:30:00+02:00", "2021-06-20 11:30:00+02:00"},
      {"2021-06-20T09:30:00.25", "2021-06-20T09:30:00.250000", "2021-06-20 09:30:00.250000"},
      {"1969-12-31T23:59:59.5-05:45", "1969-12-31T23:59:59.500000-05:45",
       "1969-12-31 23:59:59.500000-05:45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const DateTime dt = parse_iso8601(c.in);
    EXPECT_EQ(format_iso(dt), c.iso);
    EXPECT_EQ(format_log(dt), c.log);
  }
}

TEST(SecondsToDuration, RoundsToNearestMicrosecondTiesToEven) {
  EXPECT_EQ(seconds_to_duration(2.5).count(), 2500000);
  // This is 1.5 microseconds and the next is 2.5; both give 2, the even neighbour.
  EXPECT_EQ(seconds_to_duration(0.0000015).count(), 2);
  EXPECT_EQ(seconds_to_duration(0.0000025).count(), 2);
  EXPECT_EQ(seconds_to_duration(-1.0).count(), -1000000);
  EXPECT_THROW((void)seconds_to_duration(1e300), ValueError);
}

TEST(FloorToMillis, NeverRoundsUp) {
  EXPECT_EQ(format_iso(floor_to_millis(parse_iso8601("2021-06-20T09:30:00.123999Z").to_utc())),
            "2021-06-20T09:30:00.123000+00:00");
  // One microsecond before 1970 is a negative count. Cutting towards zero would move it forward to
  // 1970, so the floor has to go down to .999.
  EXPECT_EQ(format_iso(floor_to_millis(parse_iso8601("1969-12-31T23:59:59.999999Z").to_utc())),
            "1969-12-31T23:59:59.999000+00:00");
}

}  // namespace
}  // namespace hl::core
