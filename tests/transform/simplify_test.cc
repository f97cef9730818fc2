/*
 * Runs titles through simplify_string and compares the rewritten text. Each row of the main table
 * goes in twice, in an event that holds "app" and in one that does not, because a leading counter
 * is removed in both while the dot, asterisk and frame-rate rules need "app" beside the title. The
 * other tests pass a different key, provoke the two exceptions and try an empty list. Snapshots
 * taken before the calls show that the work is done on copies.
 */
#include "transform/simplify.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/transform/span_events.h"
#include "transform/errors.h"

namespace hl::transform {
namespace {

using core::EventList;
using core::Json;
using test::span;

TEST(SimplifyString, Titles) {
  struct Case {
    const char* name;
    const char* input;
    const char* with_app;     // key "title", data hold "app"
    const char* without_app;  // key "title", no "app"
  };
  // The counter is tried once, before the dot: "(1) ● Doc" becomes "● Doc" and then "Doc", but "●
  // (1) Doc" has no counter at its start, so only the dot goes and "(1) Doc" is left. "FPS:60"
  // stays because the rule needs white space after the colon.
  const Case cases[] = {
      {"counter", "(3) Inbox", "Inbox", "Inbox"},
      {"counter without space", "(3)Inbox", "Inbox", "Inbox"},
      {"not a counter", "(a) Inbox", "(a) Inbox", "(a) Inbox"},
      {"black circle", "● notes.txt", "notes.txt", "● notes.txt"},
      {"asterisk", "* notes.txt", "notes.txt", "* notes.txt"},
      {"frame rate", "Game FPS: 59.9 | menu", "Game FPS: ... | menu", "Game FPS: 59.9 | menu"},
      {"frame rate without space", "FPS:60", "FPS:60", "FPS:60"},
      {"counter then dot", "(1) ● Doc", "Doc", "● Doc"},
      {"dot then counter", "● (1) Doc", "(1) Doc", "● (1) Doc"},
      {"two counters", "(1) (2) x", "(2) x", "(2) x"},
      {"every frame rate", "a FPS: 1 b FPS:  2.5", "a FPS: ... b FPS: ...", "a FPS: 1 b FPS:  2.5"},
      {"unicode white space", "(7)\u3000\u00a0Inbox", "Inbox", "Inbox"},
      {"counter not at the start", "x (3) Inbox", "x (3) Inbox", "x (3) Inbox"},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EventList events = {span(0, 1, {{"app", "a"}, {"title", c.input}}, 3),
                              span(1, 2, {{"title", c.input}})};
    const test::Snapshot before(events);
    const EventList result = simplify_string(events);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0]->data()["title"], c.with_app);
    EXPECT_EQ(result[1]->data()["title"], c.without_app);
    EXPECT_EQ(result[0]->id(), 3);
    // A new object is required even where the text stays the same.
    EXPECT_NE(result[0].get(), events[0].get());
    EXPECT_TRUE(before.unchanged());
  }
}

TEST(SimplifyString, OtherKeysLoseOnlyTheCounter) {
  const EventList events = {span(0, 1, {{"app", "a"}, {"name", "(2) ● FPS: 5"}})};
  const EventList result = simplify_string(events, "name");
  EXPECT_EQ(result[0]->data()["name"], "● FPS: 5");
}

TEST(SimplifyString, FailuresLeaveTheCallerUntouched) {
  const EventList events = {span(0, 1, {{"title", "(1) ok"}}), span(1, 2, {{"app", "a"}}),
                            span(2, 3, {{"title", 5}})};
  const test::Snapshot before(events);
  // The valid event comes first, so an edit in place would already have turned "(1) ok" into "ok"
  // when the second event throws.
  EXPECT_THROW((void)simplify_string({events[0], events[1]}), MissingKeyError);
  EXPECT_THROW((void)simplify_string({events[0], events[2]}), core::TypeError);
  EXPECT_TRUE(before.unchanged());
  EXPECT_TRUE(simplify_string({}).empty());
}

}  // namespace
}  // namespace hl::transform
