/*
 * Pins down how an event is built, normalised, compared, copied and written as JSON. Input passes
 * through from_json or the setters, which bring times to UTC milliseconds and durations to whole
 * microseconds, and the tests then read the result back through the accessors or the JSON output.
 * Log captures check which inputs are accepted silently and which cause a warning. The last tests
 * cover lists, where events are held by pointer and a plain copy of the list shares them.
 */
#include "core/models.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/testing/testing.h"

namespace hl::core {
namespace {

using testing::LogCapture;
using testing::ts;

// Digits below the millisecond are cut, not rounded: .123999 becomes .123. A time with an offset
// is moved to UTC, so 11:30 at +02:00 is 09:30. The fraction is written with six digits, or left
// out when it is zero.
TEST(Event, TimestampTextIsNormalisedToUtcMilliseconds) {
  struct Case {
    const char* in;
    const char* json;
  };
  const Case cases[] = {
      {"2021-06-20T09:30:00.123999Z", "2021-06-20T09:30:00.123000+00:00"},
      {"2021-06-20T11:30:00+02:00", "2021-06-20T09:30:00+00:00"},
      {"2021-06-20T09:30:00", "2021-06-20T09:30:00+00:00"},
      {"2021-06-20 09:30:00.5+00:00", "2021-06-20T09:30:00.500000+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    LogCapture logs;
    const Event e = Event::from_json({{"timestamp", c.in}});
    EXPECT_EQ(e.to_json_dict()["timestamp"], c.json);
    EXPECT_TRUE(logs.messages().empty()) << "text without zone logs nothing";
  }
}

TEST(Event, PointInTimeWithoutOffsetIsUtcWithWarning) {
  LogCapture logs;
  Event e;
  // Unlike text given to from_json, a parsed time without an offset causes a warning when set. The
  // warning shows the value already cut to milliseconds.
  e.set_timestamp(parse_iso8601("2021-06-20T09:30:00.123456"));
  EXPECT_EQ(format_iso(e.timestamp()), "2021-06-20T09:30:00.123000+00:00");
  EXPECT_EQ(logs.count("timestamp without timezone found, using UTC: 2021-06-20 09:30:00.123000"),
            1);
  e.set_timestamp(parse_iso8601("2021-06-20T11:30:00+02:00"));
  EXPECT_EQ(format_iso(e.timestamp()), "2021-06-20T09:30:00+00:00");
  // Still one: the time with an offset was converted without another warning.
  EXPECT_EQ(logs.count("timestamp without timezone"), 1);
}

TEST(Event, MissingTimestampMeansNowWithWarning) {
  LogCapture logs;
  // The lower bound is floored because the event's time is. Taken at .123456, an event stored as
  // .123000 would otherwise seem older than the moment before its creation.
  const Timestamp before = floor_to_millis(now_utc());
  const Event e = Event::from_json({{"duration", 1}});
  const Timestamp after = now_utc();
  EXPECT_GE(e.timestamp(), before);
  EXPECT_LE(e.timestamp(), after);
  EXPECT_EQ(e.timestamp(), floor_to_millis(e.timestamp()));
  EXPECT_EQ(
      logs.count("Event initializer did not receive a timestamp argument, using now as timestamp"),
      1);
}

TEST(Event, DurationConversion) {
  struct Case {
    const char* name;
    Json value;
    long long micros;
    const char* json;
  };
  const Case cases[] = {
      {"real", 2.5, 2500000, "2.5"},
      {"zero", 0, 0, "0.0"},
      {"true", true, 1000000, "1.0"},
      {"false", false, 0, "0.0"},
      {"one microsecond", 0.000001, 1, "1e-06"},
      {"tie to even (1.5us)", 0.0000015, 2, "2e-06"},
      {"tie to even (2.5us)", 0.0000025, 2, "2e-06"},
      {"negative", -1, -1000000, "-1.0"},
      {"sixty", 60, 60000000, "60.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Event e =
        Event::from_json({{"timestamp", "2021-06-20T09:30:00Z"}, {"duration", c.value}});
    EXPECT_EQ(e.duration().count(), c.micros);
    EXPECT_EQ(e.to_json_dict()["duration"].dump(), c.json);
  }
}

// Text is refused even when it reads as a number, and so is an explicit null, although leaving the
// duration out is allowed and gives zero.
TEST(Event, DurationOfWrongKindIsRefused) {
  for (const Json& bad : {Json("2.5"), Json(nullptr), Json::array({1}), Json::object()}) {
    SCOPED_TRACE(bad.dump());
    try {
      (void)Event::from_json({{"timestamp", "2021-06-20T09:30:00Z"}, {"duration", bad}});
      FAIL() << "accepted";
    } catch (const TypeError& e) {
      EXPECT_EQ(std::string(e.what()), "Couldn't parse duration of invalid type " + kind_name(bad));
    }
  }
}

// The error type tells the cause: ValueError for an unknown key or text that is not a time,
// TypeError for a timestamp of the wrong JSON kind. Members other than the timestamp may be
// missing and then read as a null id, zero duration and empty data.
TEST(Event, FromJsonRefusesUnknownKeysAndBadTimestamps) {
  EXPECT_THROW((void)Event::from_json({{"timestamp", "2021-06-20T09:30:00Z"}, {"extra", 1}}),
               ValueError);
  EXPECT_THROW((void)Event::from_json({{"timestamp", "not a time"}}), ValueError);
  EXPECT_THROW((void)Event::from_json({{"timestamp", 12345}}), TypeError);
  const Event e = Event::from_json({{"timestamp", "2021-06-20T09:30:00Z"}});
  EXPECT_TRUE(e.id().is_null());
  EXPECT_EQ(e.duration().count(), 0);
  EXPECT_EQ(e.data(), Json::object());
}

// Two text forms are kept apart. Dumping the JSON value gives compact UTF-8, while to_json_str
// puts a space after colons and commas and escapes characters outside ASCII. Member order is part
// of both.
TEST(Event, JsonForms) {
  const Event e = Event::from_json({{"id", 3},
                                    {"timestamp", "2021-06-20T09:30:00.25Z"},
                                    {"duration", 1.5},
                                    {"data", {{"title", "café"}, {"n", 1}}}});
  EXPECT_EQ(e.to_json_dict().dump(),
            R"({"id":3,"timestamp":"2021-06-20T09:30:00.250000+00:00","duration":1.5,)"
            R"("data":{"title":"café","n":1}})");
  EXPECT_EQ(e.to_json_str(),
            R"({"id": 3, "timestamp": "2021-06-20T09:30:00.250000+00:00", "duration": 1.5, )"
            R"("data": {"title": "caf\u00e9", "n": 1}})");
}

// Readers can treat data as an object without a null check, but the null itself is kept and comes
// out again when the event is written.
TEST(Event, NullDataReadsEmptyButWritesNull) {
  Event e(ts("2021-06-20T09:30:00Z"), Duration{0}, nullptr);
  EXPECT_EQ(e.data(), Json::object());
  EXPECT_TRUE(e.to_json_dict()["data"].is_null());
}

TEST(Event, EventsDoNotShareData) {
  Event a(ts("2021-06-20T09:30:00Z"), Duration{0});
  Event b(ts("2021-06-20T09:30:00Z"), Duration{0});
  a.mutable_data()["k"] = 1;
  EXPECT_TRUE(b.data().empty());
  // The change through c must not reach a, whose value stays 1.
  Event c = a;  // copies deeply
  c.mutable_data()["k"] = 2;
  EXPECT_EQ(a.data()["k"], 1);
}

// Numbers are compared by value across JSON kinds, so 1, 1.0 and true are equal, while the text
// "1" is not. Two events that differ just in their id are equal.
TEST(Event, EqualityIgnoresIdAndComparesDataByValue) {
  const Timestamp t = ts("2021-06-20T09:30:00Z");
  EXPECT_EQ(Event(t, Duration{5}, {{"a", 1}}, 1), Event(t, Duration{5}, {{"a", 1}}, 2));
  EXPECT_EQ(Event(t, Duration{5}, {{"a", 1}}), Event(t, Duration{5}, {{"a", 1.0}}));
  EXPECT_EQ(Event(t, Duration{5}, {{"a", 1}}), Event(t, Duration{5}, {{"a", true}}));
  EXPECT_NE(Event(t, Duration{5}, {{"a", 1}}), Event(t, Duration{5}, {{"a", "1"}}));
  EXPECT_NE(Event(t, Duration{5}), Event(t, Duration{6}));
  EXPECT_NE(Event(t, Duration{5}), Event(t + Duration{1000}, Duration{5}));
}

// Events 1 and 2 have the same time but durations 0 and 9; neither is less than the other, so a
// stable sort keeps them in input order. Event 0 is one second later and moves to the end, giving
// 1, 2, 0.
TEST(Event, OrderingByTimestampOnlyAndStableSortKeepsTies) {
  const Timestamp t = ts("2021-06-20T09:30:00Z");
  EventList events = {make_event(t + std::chrono::seconds(1), Duration{0}, Json{{"n", 0}}),
                      make_event(t, Duration{0}, Json{{"n", 1}}),
                      make_event(t, Duration{9}, Json{{"n", 2}})};
  // Being unordered here does not mean being equal: these two differ in duration and data, which
  // equality does compare.
  EXPECT_FALSE(*events[1] < *events[2]);
  EXPECT_FALSE(*events[2] < *events[1]);
  std::stable_sort(events.begin(), events.end(),
                   [](const EventPtr& a, const EventPtr& b) { return *a < *b; });
  EXPECT_EQ(events[0]->data()["n"], 1);
  EXPECT_EQ(events[1]->data()["n"], 2);
  EXPECT_EQ(events[2]->data()["n"], 0);
}

// Copying the list copies pointers, so a change made through one list shows in the other. Code
// that needs independent events has to call deep_copy, whose copy still reads 1 here.
TEST(Event, ListsShareEventsAndDeepCopyDoesNot) {
  EventList a = {testing::ev("2021-06-20T09:30:00Z", 1, {{"k", 1}})};
  EventList shared = a;
  EventList copied = deep_copy(a);
  a[0]->mutable_data()["k"] = 2;
  EXPECT_EQ(shared[0]->data()["k"], 2);
  EXPECT_EQ(copied[0]->data()["k"], 1);
}

}  // namespace
}  // namespace hl::core
