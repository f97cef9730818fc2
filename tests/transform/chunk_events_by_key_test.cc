/*
 * Checks how chunk_events_by_key joins neighbouring events with equal values under a key. A table
 * of event lists goes through chunks_of, which reduces each chunk to its value, seconds and number
 * of subevents, and expect_chunks compares these with the expected rows. Two further tests look at
 * the full content of a chunk and at how its duration is formed.
 */
#include "transform/chunk_events_by_key.h"

#include <gtest/gtest.h>

#include "tests/transform/span_events.h"

namespace hl::transform {
namespace {

using core::EventList;
using core::Json;
using test::span;

struct Chunk {
  Json value;
  double seconds;
  std::size_t subevents;
};

std::vector<Chunk> chunks_of(const EventList& chunks, const std::string& key) {
  std::vector<Chunk> out;
  for (const auto& c : chunks) {
    out.push_back(
        {c->data()[key], core::duration_to_seconds(c->duration()), c->data()["subevents"].size()});
  }
  return out;
}

void expect_chunks(const EventList& got, const std::string& key,
                   const std::vector<Chunk>& expected) {
  const auto actual = chunks_of(got, key);
  // The assertion leaves this helper when the sizes differ, which keeps the indexing below in
  // range.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].value, expected[i].value);
    EXPECT_DOUBLE_EQ(actual[i].seconds, expected[i].seconds);
    EXPECT_EQ(actual[i].subevents, expected[i].subevents);
  }
}

TEST(ChunkEventsByKey, JoinsRunsOfEqualValues) {
  struct Case {
    const char* name;
    EventList events;
    std::vector<Chunk> expected;
  };
  // The gap rows rest on the default pulse time of 5 s. Spans 0-1 and 5.999-7 lie 4.999 s apart
  // and join to 1 + 1.001 = 2.001 s; a start at 6 makes the gap exactly 5 s and splits. In the
  // "last joined event" row the third span starts 7 s after the first one ends but 3 s after the
  // second, so all three join.
  const Case cases[] = {
      {"empty", {}, {}},
      {"first event lacks the key", {span(0, 1, {{"x", 1}}), span(1, 2, {{"app", "a"}})}, {}},
      {"a a b a",
       {span(0, 1, {{"app", "a"}}), span(1, 3, {{"app", "a"}}), span(3, 4, {{"app", "b"}}),
        span(4, 8, {{"app", "a"}})},
       {{"a", 3, 2}, {"b", 1, 1}, {"a", 4, 1}}},
      {"a, no key, a: the walk stops",
       {span(0, 1, {{"app", "a"}}), span(1, 2, {{"x", 1}}), span(2, 3, {{"app", "a"}})},
       {{"a", 1, 1}}},
      {"gap under the pulse time joins",
       {span(0, 1, {{"app", "a"}}), span(5.999, 7, {{"app", "a"}})},
       {{"a", 2.001, 2}}},
      {"gap of exactly the pulse time splits",
       {span(0, 1, {{"app", "a"}}), span(6, 7, {{"app", "a"}})},
       {{"a", 1, 1}, {"a", 1, 1}}},
      {"newest first, gap under the pulse time joins",
       {span(5.999, 7, {{"app", "a"}}), span(0, 1, {{"app", "a"}})},
       {{"a", 2.001, 2}}},
      {"newest first, gap of the pulse time splits",
       {span(6, 7, {{"app", "a"}}), span(0, 1, {{"app", "a"}})},
       {{"a", 1, 1}, {"a", 1, 1}}},
      {"measured from the last joined event",
       {span(0, 1, {{"app", "a"}}), span(4, 5, {{"app", "a"}}), span(8, 9, {{"app", "a"}})},
       {{"a", 3, 3}}},
      {"numbers by value", {span(0, 1, {{"app", 1}}), span(1, 2, {{"app", 1.0}})}, {{1, 2, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken before the call, so that a change made to the input events shows up afterwards.
    const test::Snapshot before(c.events);
    const EventList chunks = chunk_events_by_key(c.events, "app");
    expect_chunks(chunks, "app", c.expected);
    EXPECT_TRUE(before.unchanged());
  }
}

TEST(ChunkEventsByKey, ChunkHoldsItsEvents) {
  const EventList events = {span(10, 11, {{"app", "a"}, {"title", "x"}}, 1),
                            span(11, 13, {{"app", "a"}, {"title", "y"}}, 2)};
  const EventList chunks = chunk_events_by_key(events, "app", testing::secs(1));
  ASSERT_EQ(chunks.size(), 1u);
  const core::Event& chunk = *chunks[0];
  EXPECT_TRUE(chunk.id().is_null());
  EXPECT_EQ(chunk.timestamp(), events[0]->timestamp());
  EXPECT_EQ(chunk.duration(), testing::secs(3));
  // The chunk carries the key and "subevents" and nothing else; the differing titles survive
  // inside the subevents.
  ASSERT_EQ(chunk.data().size(), 2u);
  EXPECT_EQ(chunk.data().begin().key(), "app");
  EXPECT_EQ(chunk.data()["subevents"],
            Json::array({events[0]->to_json_dict(), events[1]->to_json_dict()}));
}

TEST(ChunkEventsByKey, DurationIsTheSumNotTheSpan) {
  const EventList events = {span(0, 1, {{"app", "a"}}), span(3, 4, {{"app", "a"}})};
  const EventList chunks = chunk_events_by_key(events, "app");
  ASSERT_EQ(chunks.size(), 1u);
  // 1 s + 1 s = 2 s; the 2 s gap is left out, though the events reach from 0 to 4.
  EXPECT_EQ(chunks[0]->duration(), testing::secs(2));
}

}  // namespace
}  // namespace hl::transform
