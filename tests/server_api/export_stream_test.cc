// The streamed export document is, byte for byte, the document built whole from export_all /
// export_bucket and written by the server's JSON writer, compact and indented, on every storage.
#include "server/api/export_stream.h"

#include <string>

#include <gtest/gtest.h>

#include "server/api/exceptions.h"
#include "server/http/json_provider.h"
#include "tests/server_api/api_fixture.h"

namespace hl::server::testing {
namespace {

using core::Json;
using hl::testing::ev;

// Takes the stream by value and reads it to the end. It counts on next() replacing the content of
// piece, since text gets the whole of it each time.
std::string read_all(ExportStream stream) {
  std::string text, piece;
  while (stream.next(piece)) text += piece;
  return text;
}

// Filling is left to the tests, not done in a SetUp, because one of them needs storage that starts
// empty.
class ExportStreamTest : public ApiTest {
 protected:
  // Buckets with and without events, data of every JSON kind, texts that need escapes, equal
  // timestamps, more events than one piece holds; settings.
  void fill() {
    make_bucket("empty");
    // The id becomes a key of the document, so its quotes and its non-ASCII letter test the
    // escaping of keys and not only of values.
    ASSERT_TRUE(api->create_bucket("wïde \"b\"", "t", "c", "h",
                                   core::parse_iso8601("2021-02-03T04:05:06+02:00"),
                                   Json{{"k", {1, 2.5, nullptr, true}}}));
    core::EventList many;
    // Two full pieces and seven events more, all at one timestamp, so order among equals must hold
    // across the piece boundaries. The number n tells the events apart, and 1.0 / (i + 1) gives
    // reals with long fractions, such as a third.
    for (int i = 0; i < 2 * static_cast<int>(ExportStream::EVENTS_PER_PIECE) + 7; ++i) {
      many.push_back(ev("2021-01-01T10:00:00Z", i % 3, {{"n", i}, {"x", 1.0 / (i + 1)}}));
    }
    // The title mixes multi-byte characters, a control character, a line feed and quotes. The
    // nested keys stand as b before a, which would reveal a difference in key order.
    many.push_back(ev("2021-01-02T10:00:00Z", 0.25,
                      {{"title", "caf\xc3\xa9 \xe2\x80\x94 \x01\n\"q\""},
                       {"nested", {{"b", {{"a", {}}}}, {"a", Json::array()}}}}));
    api->create_events("wïde \"b\"", many);
    make_bucket("one");
    api->create_events("one", {ev("2021-01-03T00:00:00Z", 1, {{"app", "x"}})});
    api->set_setting("theme", "dark");
    api->set_setting("rules", Json{{"b", 1}, {"a", {{"z", 0}}}});
  }
};

TEST_P(ExportStreamTest, AllIsTheDocumentBuiltWhole) {
  fill();
  for (const bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "compact" : "indented");
    const CustomJSONProvider writer(compact);
    // Both sides read the same unchanged storage, so a difference can only come from how the text
    // is put together.
    const std::string expected =
        writer.dumps({{"buckets", api->export_all()}, {"settings", api->get_settings()}});
    EXPECT_EQ(read_all(ExportStream::all(*api, compact)), expected);
  }
}

TEST_P(ExportStreamTest, OneBucketIsTheDocumentBuiltWhole) {
  fill();
  for (const std::string id : {"empty", "wïde \"b\"", "one"}) {
    for (const bool compact : {true, false}) {
      SCOPED_TRACE(id + (compact ? ", compact" : ", indented"));
      // The document of a single bucket has no settings member, unlike the one for all buckets.
      const std::string expected =
          CustomJSONProvider(compact).dumps({{"buckets", {{id, api->export_bucket(id)}}}});
      EXPECT_EQ(read_all(ExportStream::bucket(*api, id, compact)), expected);
    }
  }
  // The unknown id is reported when the stream is made, before a piece is asked for.
  EXPECT_THROW((void)ExportStream::bucket(*api, "nope", true), NotFound);
}

TEST_P(ExportStreamTest, NoBucketsAndBucketsDeletedMeanwhile) {
  for (const bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "compact" : "indented");
    const CustomJSONProvider writer(compact);
    // With nothing stored, both objects must still be written, as empty ones. This has to run
    // before the buckets below are created.
    EXPECT_EQ(read_all(ExportStream::all(*api, compact)),
              writer.dumps({{"buckets", Json::object()}, {"settings", Json::object()}}));
  }
  make_bucket("a");
  make_bucket("b");
  make_bucket("c");
  api->create_events("c", {ev("2021-01-03T00:00:00Z", 1, {{"app", "x"}})});
  for (const bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "compact, deleted" : "indented, deleted");
    ExportStream stream = ExportStream::all(*api, compact);  // lists a, b, c
    std::string text, piece;
    ASSERT_TRUE(stream.next(piece));  // the head
    text += piece;
    // The compact round removes the first listed bucket and the indented round the middle one, so
    // separators are tested both at the start of the list and inside it.
    api->delete_bucket(compact ? "a" : "b");
    while (stream.next(piece)) text += piece;
    // The expected text is built after the deletion: the missing bucket must leave no key and no
    // stray comma.
    EXPECT_EQ(text, CustomJSONProvider(compact).dumps(
                        {{"buckets", api->export_all()}, {"settings", api->get_settings()}}));
    // Put back so that the next round again starts with three buckets.
    make_bucket(compact ? "a" : "b");
  }
}

INSTANTIATE_TEST_SUITE_P(Storages, ExportStreamTest, ::testing::ValuesIn(storage_ids()));

}  // namespace
}  // namespace hl::server::testing
