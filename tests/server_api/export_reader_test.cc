// The push reader of export documents: the same calls whatever the pieces, every malformed byte
// refused, limits kept.
#include "server/api/internal/export_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace hl::server::internal {
namespace {

using core::Json;

// Writes down every call, one line each.
class Recorder final : public ExportHandler {
 public:
  // Bucket records and settings are compared as dumped text, so the order of their members counts
  // as well as their values.
  void bucket(const Json& record) override { calls.push_back("bucket " + record.dump()); }
  void event(const RawEvent& e) override {
    // Members with empty text are left out of the line, so an expected line also shows which
    // members the event lacked. A member given as null still appears, as in timestamp=null,
    // because its raw text is not empty.
    std::string line = "event";
    if (!e.whole.empty()) line += " whole=" + std::string(e.whole);
    // Only the first element names its type: the list's element type is deduced from it, and the
    // plain braces after it are converted to that pair.
    for (auto [name, value] : {std::pair{"id", e.id},
                               {"timestamp", e.timestamp},
                               {"duration", e.duration},
                               {"data", e.data}}) {
      if (!value.empty()) line += std::string(" ") + name + "=" + std::string(value);
    }
    if (e.has_unexpected_key) line += " unexpected=" + e.unexpected_key;
    calls.push_back(line);
  }
  void bucket_end() override { calls.push_back("end"); }
  void settings(Json settings) override { calls.push_back("settings " + settings.dump()); }

  std::vector<std::string> calls;
};

// Feeds `text` cut at the given offsets and returns the calls.
std::vector<std::string> read_in_pieces(const std::string& text, const std::vector<size_t>& cuts) {
  Recorder recorder;
  ExportReader reader(recorder, "The document");
  size_t from = 0;
  for (size_t cut : cuts) {
    // The cuts must ascend. A cut smaller than the one before would make the unsigned length wrap
    // round, and the piece would then be the whole rest of the text.
    reader.feed(std::string_view(text).substr(from, cut - from));
    from = cut;
  }
  // The rest after the last cut; with no cuts this is the whole text in one call.
  reader.feed(std::string_view(text).substr(from));
  // A piece never says whether more will follow, so finish() is what tells the reader that the
  // text is complete.
  reader.finish();
  return recorder.calls;
}

const std::string DOCUMENT = R"( {"buckets": {
  "w": {"id": "w", "name": null, "type": "window", "client": "c", "hostname": "h",
        "created": "2024-01-01T00:00:00+00:00", "data": {"x": [1, 2]},
        "events": [{"timestamp": "2024-01-01T10:00:00Z", "duration": 1.5e0,
                    "data": {"app": "Code", "title": "a \"quoted\" \\ tit\u00e9le", "n": -0.25}},
                   {"data": {}, "id": 7, "duration": 12}, {"time\u0073tamp": null, "x": true},
                   [1], 5]},
  "a\u00e9": {"events": [{"duration": 3}], "id": "afk", "type": "afk", "client": "c",
             "hostname": "h", "created": "2024-01-01"}},
 "settings": {"theme": "dark"}, "other": [true, false, null]}
)";

TEST(ExportReader, TheSameCallsWhereverTheBytesAreCut) {
  const std::vector<std::string> whole = read_in_pieces(DOCUMENT, {});
  const std::vector<std::string> expected = {
      R"(bucket {"id":"w","name":null,"type":"window","client":"c","hostname":"h",)"
      R"("created":"2024-01-01T00:00:00+00:00","data":{"x":[1,2]},"events":[]})",
      R"(event timestamp="2024-01-01T10:00:00Z" duration=1.5e0 data={"app": "Code", )"
      R"("title": "a \"quoted\" \\ tit\u00e9le", "n": -0.25})",
      "event id=7 duration=12 data={}",
      "event timestamp=null unexpected=x",
      "event whole=[1]",
      "event whole=5",
      "end",
      // Events before the record's other members are held until the record ends.
      R"(bucket {"id":"afk","type":"afk","client":"c","hostname":"h","created":"2024-01-01",)"
      R"("events":[]})",
      "event duration=3",
      "end",
      R"(settings {"theme":"dark"})",
  };
  EXPECT_EQ(whole, expected);
  // Both pieces hold at least one byte. The assertion ends the test at the first bad offset, so
  // one mistake is not reported again for each later cut.
  for (size_t cut = 1; cut < DOCUMENT.size(); ++cut) {
    ASSERT_EQ(read_in_pieces(DOCUMENT, {cut}), expected) << "cut at " << cut;
  }
  // With pieces of one byte, a string, number or literal is interrupted at each of its bytes,
  // where the loop above interrupts it only once.
  std::vector<size_t> every_byte;
  for (size_t i = 1; i < DOCUMENT.size(); ++i) every_byte.push_back(i);
  EXPECT_EQ(read_in_pieces(DOCUMENT, every_byte), expected);
}

// The reader checks the form of the document, not whether a record can be imported. A record that
// is a list, one without events and one whose events are an object each give a bucket call and an
// end, with no event calls. Events that are not a list stay in the record, so the handler can see
// what was wrong.
TEST(ExportReader, RecordsThatAreNotImportableReachTheHandlerAsTheyAre) {
  const std::string text =
      R"({"buckets": {"x": [], "y": {"id": "y"}, "z": {"id": "z", "type": "t", "client": "c",)"
      R"( "hostname": "h", "created": "c", "events": {"not": "a list"}}}})";
  EXPECT_EQ(read_in_pieces(text, {}),
            (std::vector<std::string>{
                "bucket []", "end", R"(bucket {"id":"y"})", "end",
                R"(bucket {"id":"z","type":"t","client":"c","hostname":"h","created":"c",)"
                R"("events":{"not":"a list"}})",
                "end"}));
}

TEST(ExportReader, RefusesWhatIsNotAnExportDocument) {
  struct Case {
    std::string name;
    std::string text;
    std::string message_part;
    bool syntax = true;  // ExportSyntaxError, else another core::ValueError / core::TypeError
  };
  // The brackets balance, so the depth alone is the reason to refuse this text.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  // The cases marked false are well-formed JSON of the wrong shape; the others break the syntax or
  // a limit of the reader. 1e400 is correctly written, but lies beyond the range of a double,
  // which ends near 1.8e308. NUL is appended as a character, because a std::string built from a
  // char pointer stops at the first NUL. Two cases put the bad byte into a value that is skipped
  // or given again later, which must not hide it.
  const std::vector<Case> cases = {
      {"empty", "  \n", "empty"},
      {"ends early", R"({"buckets": {"b": {"id": "b", "events": [{"data": {"k": )", "ends before"},
      {"unterminated string", R"({"buckets": {"b)", "ends before"},
      {"garbage after the document", R"({"buckets": {}} x)", "after the end"},
      {"second document", R"({"buckets": {}}{})", "after the end"},
      {"NUL between tokens", std::string(R"({"buckets": {})") + '\0' + "}", "0x00"},
      {"NUL inside a skipped string", std::string(R"({"buckets": {}, "x": "a)") + '\0' + "\"}",
       "control character"},
      {"control character in an event member given twice",
       std::string(R"({"buckets": {"b": {"events": [{"data": "a)") + '\x01' +
           R"(", "data": {}}]}}})",
       "control character"},
      {"missing colon", R"({"buckets" {}})", "expected ':'"},
      {"missing comma", R"({"buckets": {} "settings": {}})", "expected ','"},
      {"trailing comma", R"({"buckets": {},})", "expected a member name"},
      {"bad literal", R"({"buckets": {}, "x": tru})", "tru"},
      {"number out of range", R"({"buckets": {}, "settings": [1e400]})", "1e400"},
      {"deep nesting", R"({"buckets": {}, "x": )" + deep + "}", "nested"},
      {"key not text", R"({buckets: {}})", "member name"},
      {"buckets twice", R"({"buckets": {}, "buckets": {}})", "twice"},
      {"not an object", "[1, 2]", "no member 'buckets'", false},
      {"no buckets", R"({"settings": {}})", "no member 'buckets'", false},
      {"buckets not an object", R"({"buckets": [1]})", "must be a JSON object, not array", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    try {
      // The error may come while feeding or only from finish(), as for a text that ends early, so
      // both calls stand inside the try.
      ExportReader reader(recorder, "The document");
      reader.feed(c.text);
      reader.finish();
      ADD_FAILURE() << "accepted";
    } catch (const ExportSyntaxError& e) {
      // The flag fixes which handler must catch the case, so a syntax error reported as the
      // general kind fails, and so does the reverse.
      EXPECT_TRUE(c.syntax) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.syntax) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

// Counts the calls only.
class Counter final : public ExportHandler {
 public:
  void bucket(const Json&) override { ++calls; }
  void event(const RawEvent&) override { ++calls; }
  void bucket_end() override { ++calls; }
  void settings(Json) override { ++calls; }

  size_t calls = 0;
};

TEST(ExportReader, OneValueIsBoundedButAnEventStreamIsNot) {
  Counter counter;
  ExportReader reader(counter, "The document");
  reader.feed(R"({"buckets": {"b": {"id": "b", "type": "t", "client": "c", "hostname": "h", )"
              R"("created": "c", "events": [)");
  // One event is 56 bytes with its comma, tiny beside the limit on a single value.
  const std::string event = R"({"timestamp": "2024-01-01T00:00:00Z", "data": {"k": 1}},)";
  size_t fed = 0;
  // Together the events exceed MAX_VALUE_BYTES while each one stays far below it. This would throw
  // if the reader counted the whole events list as one value.
  while (fed <= ExportReader::MAX_VALUE_BYTES) {
    reader.feed(event);
    fed += event.size();
  }
  // The last event fed ended in a comma, so an empty event has to follow before the list, the
  // bucket, the buckets and the document are closed.
  reader.feed(R"({}]}}})");
  reader.finish();
  // The three extra calls are the bucket, the closing empty event and the bucket's end. There is
  // no settings member, hence no settings call.
  EXPECT_EQ(counter.calls, fed / event.size() + 3);

  ExportReader big(counter, "The document");
  // The string is opened and never closed, so all that follows belongs to one value.
  big.feed(R"({"buckets": {}, "settings": ")");
  const std::string chunk(1 << 20, 'a');
  // The loop feeds one chunk more than fit into the limit: if N chunks fit, it feeds N + 1. The
  // throw must come from feed() itself, while the value is still open, because finish() is never
  // called here.
  EXPECT_THROW(
      {
        for (size_t i = 0; i <= ExportReader::MAX_VALUE_BYTES / chunk.size(); ++i) big.feed(chunk);
      },
      ExportSyntaxError);
}

}  // namespace
}  // namespace hl::server::internal
