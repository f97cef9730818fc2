/*
 * Checks when a heartbeat extends the last event of a bucket and when it becomes an event of its
 * own, on each storage in storage_ids(). The tests send beats into the bucket "b" that SetUp
 * creates, then look at the returned event, the log messages and what the storage holds. The API
 * also keeps a last event in a cache, and expect_cache_consistent() compares that entry with the
 * storage. Deletions, added events and late beats are placed between heartbeats, because a stale
 * entry would then extend or overwrite the wrong event.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "server/api/api.h"
#include "tests/server_api/api_fixture.h"

namespace hl::server::testing {
namespace {

using core::Json;
using hl::testing::ev;
using hl::testing::LogCapture;
using hl::testing::secs;
using hl::testing::ts;

const Json X = {{"app", "x"}};
const Json Y = {{"app", "y"}};

class HeartbeatTest : public ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    make_bucket("b");
    core::set_root_level(spdlog::level::debug);  // the DEBUG messages count too
  }
  void TearDown() override { core::set_root_level(previous_level_); }

  // Read when the fixture object is built, which is before SetUp lowers the level, so TearDown can
  // put the old one back.
  const spdlog::level::level_enum previous_level_ = core::root_level();

  // Sends one heartbeat to "b". By default it has no length and a pulse window of 5 seconds, and
  // the times in the tests are chosen around that window.
  core::EventPtr beat(std::string_view iso, const Json& data, double pulsetime = 5,
                      double duration = 0) {
    return api->heartbeat("b", *ev(iso, duration, data), secs(pulsetime));
  }

  // Stored events, oldest first, as (start, duration, data).
  std::vector<core::Event> stored() {
    std::vector<core::Event> out;
    for (const auto& e : api->db()["b"]->get(-1)) out.push_back(*e);
    // Sorting copies makes events[0] the oldest whatever order the storage returns, so the tests
    // can use the same indexes for each storage.
    std::stable_sort(out.begin(), out.end());
    return out;
  }

  // The cache entry, when there is one, is the bucket's last stored event.
  void expect_cache_consistent() {
    const core::EventPtr cached = api->cached_last_event("b");
    // An empty cache is consistent too, as the next heartbeat can ask the storage. The check
    // therefore does not prove that an entry exists.
    if (!cached) return;
    const core::EventList newest = api->db()["b"]->get(1);
    // An entry without a stored event is a failure of its own, and stopping here keeps front()
    // from being called on an empty list.
    ASSERT_EQ(newest.size(), 1u) << "cache entry for an empty bucket";
    EXPECT_EQ(*cached, *newest.front()) << cached->repr() << " vs " << newest.front()->repr();
  }
};

TEST_P(HeartbeatTest, IntoAnEmptyBucketIsInsertedAndReturnedWithItsId) {
  LogCapture log;
  const core::EventPtr result = beat("2021-01-01T10:00:00Z", X);
  EXPECT_EQ(log.count("Received heartbeat, but bucket was previously empty, inserting as new "
                      "event. (bucket: b)"),
            1);
  EXPECT_EQ(result->timestamp(), ts("2021-01-01T10:00:00Z"));
  EXPECT_EQ(result->data(), X);
  ASSERT_EQ(stored().size(), 1u);
  // The caller gets the id that the storage gave to the event, not an event without one.
  EXPECT_EQ(result->id(), api->get_events("b")[0]["id"]);
  expect_cache_consistent();
}

TEST_P(HeartbeatTest, EqualDataInsideThePulseWindowExtendsTheLastEvent) {
  beat("2021-01-01T10:00:00Z", X);
  const core::EventPtr second = beat("2021-01-01T10:00:03Z", X);
  EXPECT_EQ(second->timestamp(), ts("2021-01-01T10:00:00Z"));
  EXPECT_EQ(second->duration(), secs(3));
  // The window runs from the end of the last event, not from its start: that end is 10:00:03, and
  // 5 seconds later is exactly 10:00:08, which still merges. The beat lasts 1 second, so the event
  // now ends at 10:00:09 and is 9 seconds long.
  const core::EventPtr third = beat("2021-01-01T10:00:08Z", X, 5, 1);  // exactly at the edge
  EXPECT_EQ(third->duration(), secs(9));
  const auto events = stored();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].duration(), secs(9));
  EXPECT_EQ(third->id(), api->get_events("b")[0]["id"]);
  expect_cache_consistent();
}

TEST_P(HeartbeatTest, OutcomesAndTheirMessages) {
  struct Case {
    const char* name;
    const char* second_at;
    Json second_data;
    std::size_t events;
    const char* message;
  };
  // The first case lies one millisecond past the 5-second window. The last sends the integer 1
  // after the real 1.0, which count as equal data, so one event remains.
  const Case cases[] = {
      {"after the pulse window", "2021-01-01T10:00:05.001Z", X, 2,
       "Received heartbeat after pulse window, inserting as new event. (bucket: b)"},
      {"differing data", "2021-01-01T10:00:01Z", Y, 2,
       "Received heartbeat with differing data, inserting as new event. (bucket: b)"},
      {"integer equals real", "2021-01-01T10:00:01Z", Json{{"v", 1}}, 1,
       "Received valid heartbeat, merging. (bucket: b)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty bucket, or its first beat would meet the events of the case before.
    api->delete_bucket("b");
    make_bucket("b");
    const Json first_data = c.second_data.contains("v") ? Json{{"v", 1.0}} : X;
    beat("2021-01-01T10:00:00Z", first_data);
    // Capturing starts after the first beat, so the messages counted are those of the second.
    LogCapture log;
    beat(c.second_at, c.second_data);
    EXPECT_EQ(log.count(c.message), 1);
    EXPECT_EQ(stored().size(), c.events);
    expect_cache_consistent();
  }
}

TEST_P(HeartbeatTest, AfterDeleteAndRecreateTheBucketStartsEmpty) {
  beat("2021-01-01T10:00:00Z", X);
  api->delete_bucket("b");
  make_bucket("b");
  LogCapture log;
  // One second later with the same data, this would merge if the last event had outlived its
  // bucket. The message shows that the bucket was taken as empty.
  beat("2021-01-01T10:00:01Z", X);
  EXPECT_EQ(log.count("bucket was previously empty"), 1);
  EXPECT_EQ(stored().size(), 1u);
}

TEST_P(HeartbeatTest, AfterCreateEventsTheNewestStoredEventIsTheLastEvent) {
  beat("2021-01-01T10:00:00Z", X);
  api->create_events("b", {ev("2021-01-01T10:00:05Z", 0, Y)});
  // Adding events drops the cached entry, so the next heartbeat has to ask the storage for the
  // last event.
  EXPECT_EQ(api->cached_last_event("b"), nullptr);
  // The beat at 10:00:06 meets the added Y event of 10:00:05 and makes it 1 second long. Compared
  // with the older X event, its data would differ and a third event would appear.
  const core::EventPtr merged = beat("2021-01-01T10:00:06Z", Y);
  EXPECT_EQ(merged->timestamp(), ts("2021-01-01T10:00:05Z"));
  EXPECT_EQ(merged->duration(), secs(1));
  const auto events = stored();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], *ev("2021-01-01T10:00:00Z", 0, X));
  expect_cache_consistent();
}

TEST_P(HeartbeatTest, AfterDeleteEventTheHeartbeatDoesNotOverwriteAnotherEvent) {
  api->create_events("b", {ev("2021-01-01T09:00:00Z", 0, X)});
  beat("2021-01-01T10:00:00Z", X);
  // Removes the newest event, the one the heartbeat has just made. With a stale entry the next
  // beat would merge into the deleted event, and storing the result as the last event would
  // overwrite the one of 09:00.
  api->delete_event("b", api->get_events("b", 1)[0]["id"].get<std::int64_t>());
  beat("2021-01-01T10:00:01Z", X, 5);  // outside the window of the 09:00 event
  const auto events = stored();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], *ev("2021-01-01T09:00:00Z", 0, X));
  EXPECT_EQ(events[1], *ev("2021-01-01T10:00:01Z", 0, X));
}

TEST_P(HeartbeatTest, AnOlderHeartbeatIsItsOwnEventAndTheNextDoesNotOverwriteTheNewer) {
  beat("2021-01-01T10:00:10Z", X);
  beat("2021-01-01T10:00:00Z", Y);  // older than the last event
  expect_cache_consistent();
  // The beat is 2 seconds after the X event of 10:00:10 and extends it. Had the late Y beat been
  // remembered as the last event, X would differ from it and be inserted as a third event.
  const core::EventPtr next = beat("2021-01-01T10:00:12Z", X);
  EXPECT_EQ(next->timestamp(), ts("2021-01-01T10:00:10Z"));
  const auto events = stored();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], *ev("2021-01-01T10:00:00Z", 0, Y));
  EXPECT_EQ(events[1], *ev("2021-01-01T10:00:10Z", 2, X));
  expect_cache_consistent();
}

// Which event is "last" follows the storage: a later-starting event that ends earlier is the
// last one by start but not by end.
TEST_P(HeartbeatTest, TheLastEventFollowsTheStoragesOrder) {
  beat("2021-01-01T10:00:00Z", X, 5, 60);  // ends 10:01:00
  beat("2021-01-01T10:00:10Z", Y);         // starts later, ends earlier
  // The data differ, so Y is inserted under either order. A cached entry must then be Y where the
  // storage goes by start, and X where it goes by end.
  expect_cache_consistent();
  beat("2021-01-01T10:00:12Z", Y);
  expect_cache_consistent();
  const bool by_start = last_event_order() == datastore::LastEventOrder::latest_start;
  // By start the Y event is last and merges; by end the X event is last and the data differ.
  EXPECT_EQ(stored().size(), by_start ? 2u : 3u);
}

TEST_P(HeartbeatTest, AnIdOnAHeartbeatNeverTouchesAnotherEvent) {
  api->create_events("b", {ev("2021-01-01T09:00:00Z", 0, X)});
  const Json first_id = api->get_events("b")[0]["id"];
  core::Event heartbeat = *ev("2021-01-01T10:00:00Z", 0, Y);
  // The heartbeat carries the id of a stored event, which must not lead to that event being
  // replaced.
  heartbeat.set_id(first_id);
  const core::EventPtr result = api->heartbeat("b", heartbeat, secs(5));
  EXPECT_NE(result->id(), first_id);
  EXPECT_EQ(heartbeat.id(), first_id);  // the caller's event is unchanged
  const auto events = stored();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], *ev("2021-01-01T09:00:00Z", 0, X));
  expect_cache_consistent();
}

TEST_P(HeartbeatTest, ReturnedEventsAreNotTheCachedObject) {
  const core::EventPtr first = beat("2021-01-01T10:00:00Z", X);
  // If the cache shared this object, the event would seem to last until 10:16:40 and the next beat
  // would merge. Untouched, it ended 20 seconds before that beat, so a second event is stored.
  first->set_duration(secs(1000));  // a caller changing what it got back
  beat("2021-01-01T10:00:20Z", X);  // outside the window of the untouched event
  EXPECT_EQ(stored().size(), 2u);
  expect_cache_consistent();
}

INSTANTIATE_TEST_SUITE_P(Storages, HeartbeatTest, ::testing::ValuesIn(storage_ids()));

}  // namespace
}  // namespace hl::server::testing
