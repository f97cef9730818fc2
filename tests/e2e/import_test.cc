// Large imports: the body is read as it arrives (chunked, without a length), stored all or not at
// all wherever in the stream it fails, refused at once when absurdly large, and uploaded files
// take the same path.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/e2e/e2e.h"
#include "tests/testing/http_raw.h"

namespace hl::e2e {
namespace {

using testing::raw_http;
using testing::ServerHome;
using testing::ServerProcess;

constexpr int EVENTS = 150000;  // about 25 MB of export text

// The export record of bucket `id` with `events` generated events, newest first; the event at
// `bad` (when not negative) has a timestamp that cannot be parsed.
std::string record_text(const std::string& id, int events, int bad = -1) {
  std::string text = fmt::format(
      R"("{0}": {{"id": "{0}", "name": null, "type": "currentwindow", "client": "e2e", )"
      R"("hostname": "h", "created": "2024-01-01T00:00:00+00:00", "data": {{}}, "events": [)",
      id);
  // Counts down, so event i stands at position events - 1 - i. With bad = 0 the fault is the very
  // last event, position 149999 of 150000; with 5 events and bad = 2 it is at position 2.
  for (int i = events - 1; i >= 0; --i) {
    // Events are 7 s apart. The newest, i = 149999, is at 1049993 s, which gives
    // 2024-03-13T03:39:53. The day is never carried into April, so the total must stay below 31
    // days.
    const int s = i * 7;
    const std::string stamp = i == bad
                                  ? "never"
                                  : fmt::format("2024-03-{:02}T{:02}:{:02}:{:02}+00:00",
                                                1 + s / 86400, s / 3600 % 24, s / 60 % 60, s % 60);
    // The remainders make neighbouring events differ while letting a test work out the content of
    // any event from i. Halves are exact in binary, so durations can be compared for equality. The
    // event i = 0 is written last and takes no comma.
    text += fmt::format(
        R"({{"timestamp": "{}", "duration": {}.5, "data": {{"app": "app{}", "title": "A window )"
        R"(title that changes now and then, number {}"}}}}{})",
        stamp, i % 11, i % 13, i % 997, i == 0 ? "" : ", ");
  }
  return text + "]}";
}

std::string document(const std::vector<std::string>& records) {
  std::string text = R"({"buckets": {)";
  for (size_t i = 0; i < records.size(); ++i) text += (i ? ", " : "") + records[i];
  return text + "}}";
}

// Posts `body` to the import route in chunks of 64 KiB, without a Content-Length.
httplib::Result post_chunked(httplib::Client& c, const std::string& body) {
  // The answer comes only once the server has dealt with the whole body. The setting stays on the
  // client for its later requests.
  c.set_read_timeout(std::chrono::seconds(120));
  return c.Post(
      "/api/0/import",
      [&body](size_t offset, httplib::DataSink& sink) {
        // httplib calls this again and again with the number of bytes sent so far. At the end,
        // done() writes the closing chunk; without it the provider would be called forever.
        // Returning false would abort the request.
        if (offset < body.size()) {
          sink.write(body.data() + offset, std::min<size_t>(65536, body.size() - offset));
        } else {
          sink.done();
        }
        return true;
      },
      "application/json");
}

class LargeImport : public ::testing::TestWithParam<std::string> {
 protected:
  ServerHome home_;
};

// Three imports fail, each after a large part of the data was read, and then a sound one succeeds.
// All reuse the id "first", so a remnant of one would make the next fail as already existing.
TEST_P(LargeImport, AStreamedDocumentIsStoredWholeOrNotAtAll) {
  ServerProcess server(home_, {"--storage", GetParam()});
  auto c = server.client();
  create_bucket(*c, "exists");
  const Json before = export_all(*c);

  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string message_part;
  };
  // The faults lie late on purpose: behind 1000 + 149999 good events, behind a complete bucket of
  // 150000, and at a cut after 20 MB, which falls inside the event list.
  const std::vector<Case> cases = {
      {"faulty last event of the second bucket",
       document({record_text("first", 1000), record_text("second", EVENTS, 0)}), 500,
       fmt::format("'second', event {}", EVENTS - 1)},
      {"existing id met late", document({record_text("first", EVENTS), record_text("exists", 10)}),
       400, "'exists' already exists"},
      {"document cut short", document({record_text("first", EVENTS)}).substr(0, 20000000), 400,
       "ends before it is complete"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto res = post_chunked(*c, tc.body);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, tc.status) << res->body;
    EXPECT_NE(res->body.find(tc.message_part), std::string::npos) << res->body;
    EXPECT_EQ(export_all(*c), before);
  }

  const std::string good = document({record_text("first", EVENTS), record_text("second", 10)});
  const auto res = post_chunked(*c, good);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(body_json(c->Get("/api/0/buckets/first/events/count")), EVENTS);
  // The newest event is i = 149999, the first one written. Its remainders give app5, number 449
  // and a duration of 3.5.
  const Json newest = body_json(c->Get("/api/0/buckets/first/events?limit=1"));
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0]["data"], (Json{{"app", fmt::format("app{}", (EVENTS - 1) % 13)},
                                     {"title", fmt::format("A window title that changes now "
                                                           "and then, number {}",
                                                           (EVENTS - 1) % 997)}}));
  EXPECT_EQ(newest[0]["duration"], (EVENTS - 1) % 11 + 0.5);
}

TEST_P(LargeImport, UploadedFilesAreStreamedEachAsItsOwnImport) {
  ServerProcess server(home_, {"--storage", GetParam()});
  auto c = server.client();
  c->set_read_timeout(std::chrono::seconds(120));
  // Three parts in order: a good file, a field without a filename, and a file with a fault. The
  // field is not JSON, so taking it for an import would fail before bad.json was reached and give
  // a different message.
  const httplib::MultipartFormDataItems upload = {
      {"file", document({record_text("big", EVENTS)}), "big.json", "application/json"},
      {"note", "a plain form field", "", ""},
      {"file2", document({record_text("bad", 5, 2)}), "bad.json", "application/json"}};
  const auto res = c->Post("/api/0/import", upload);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500) << res->body;
  EXPECT_NE(res->body.find("'bad', event 2"), std::string::npos) << res->body;
  // The upload before the failing one stays imported; the failing one leaves nothing.
  EXPECT_EQ(body_json(c->Get("/api/0/buckets/big/events/count")), EVENTS);
  // The two events read before the fault must not leave their bucket behind.
  EXPECT_EQ(c->Get("/api/0/buckets/bad")->status, 404);
}

// Runs for the two storages that keep a database file.
INSTANTIATE_TEST_SUITE_P(Storages, LargeImport, ::testing::Values("sqlite", "orm"));

TEST(LargeImportLimits, AnAbsurdSizeIsRefusedBeforeTheBodyIsRead) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "memory"});
  struct Case {
    std::string name;
    std::string path;
    std::string length;
  };
  // Each length is one byte over its limit: 16 GiB is 17179869184 and 256 MiB is 268435456.
  const std::vector<Case> cases = {
      {"import over 16 GiB", "/api/0/import", "17179869185"},
      {"other route over 256 MiB", "/api/0/buckets/b/events", "268435457"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Only the first few bytes of the announced body are sent, so a server that waited for the
    // rest could not answer in the time given.
    const auto res = raw_http(server.port(),
                              "POST " + tc.path +
                                  " HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                                  "application/json\r\nContent-Length: " +
                                  tc.length + "\r\n\r\n{\"buckets\": {",
                              std::chrono::seconds(5));
    EXPECT_EQ(res.status, 413) << res.body;
    EXPECT_NE(res.body.find("larger than"), std::string::npos) << res.body;
    // The connection cannot be reused, because the unread body would be taken for the next
    // request.
    EXPECT_EQ(res.header("connection"), "close");
  }
  // An import body just over the old whole-body limit is not refused for its size.
  const auto res = raw_http(server.port(),
                            "POST /api/0/import HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
                            "application/json\r\nContent-Length: 268435457\r\n\r\n{\"buckets\": x",
                            std::chrono::seconds(20));
  EXPECT_EQ(res.status, 400) << res.body;  // the body never came whole
  // The server still serves a new client after the broken uploads.
  EXPECT_EQ(server.client()->Get("/api/0/info")->status, 200);
}

}  // namespace
}  // namespace hl::e2e
