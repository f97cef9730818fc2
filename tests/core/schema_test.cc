/*
 * Tests the JSON schemas for events, buckets and exports together with the validator that applies
 * them. A schema is loaded by name and handed to a validator, which returns a list of errors for a
 * document, empty when the document fits. Tables of sample documents mark the border between
 * accepted and refused input, and accepted events are also turned into event records to keep
 * schema and parser in step. The last tests cover loading itself: rereading changed files and
 * reporting bad names or content.
 */
#include "core/schema.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/models.h"
#include "tests/testing/testing.h"

namespace hl::core {
namespace {

namespace fs = std::filesystem;

// One sample: JSON text, which must parse, and whether the schema is expected to accept it.
struct DocCase {
  const char* name;
  const char* document;
  bool valid;
};

// Loads the schema once and uses the same validator for all samples, so one validation must not
// affect the next. When a sample is refused unexpectedly, the first error is printed.
void check_cases(const char* schema_name, const std::vector<DocCase>& cases) {
  const SchemaValidator validator(get_json_schema(schema_name));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto errors = validator.validate(Json::parse(c.document));
    EXPECT_EQ(errors.empty(), c.valid) << (errors.empty() ? "" : errors.front());
  }
}

TEST(JsonSchemas, ShippedDocumentsAreDraft7Objects) {
  for (const char* name : {"event", "bucket", "export"}) {
    SCOPED_TRACE(name);
    const Json schema = get_json_schema(name);
    ASSERT_TRUE(schema.is_object());
    EXPECT_EQ(schema.at("$schema"), "http://json-schema.org/draft-07/schema#");
    // Building the validator checks the schema itself, so this proves that the document is usable
    // and not just well-formed JSON.
    EXPECT_NO_THROW(SchemaValidator{schema});
  }
  EXPECT_TRUE(fs::is_regular_file(fs::path(schema_dir()) / "event.json"));
}

// The id and duration may be left out, but a duration that is present must be a number: null and
// "2.5" are both refused. Members the schema does not know are refused as well, and a list of
// events is not an event.
TEST(JsonSchemas, EventAcceptsTheEventFormOnly) {
  const std::vector<DocCase> cases = {
      {"full", R"({"id": null, "timestamp": "2021-06-20T09:30:00.250000+00:00",
                   "duration": 2.5, "data": {"app": "x"}})",
       true},
      {"integer id and duration", R"({"id": 3, "timestamp": "2021-06-20T09:30:00Z",
                                      "duration": 0, "data": {}})",
       true},
      {"no duration", R"({"timestamp": "2021-06-20 09:30:00", "data": {}})", true},
      {"duration as text", R"({"timestamp": "2021-06-20T09:30:00Z", "duration": "2.5",
                               "data": {}})",
       false},
      {"duration null", R"({"timestamp": "2021-06-20T09:30:00Z", "duration": null, "data": {}})",
       false},
      {"unknown member", R"({"timestamp": "2021-06-20T09:30:00Z", "data": {}, "foo": 1})", false},
      {"no timestamp", R"({"duration": 1, "data": {}})", false},
      {"timestamp as number", R"({"timestamp": 1624181400, "data": {}})", false},
      {"data as list", R"({"timestamp": "2021-06-20T09:30:00Z", "data": [1]})", false},
      {"not an object", R"([{"timestamp": "2021-06-20T09:30:00Z", "data": {}}])", false},
  };
  check_cases("event", cases);
  // What the schema lets through, the event record can be built from.
  for (const auto& c : cases) {
    // Checked in one direction: a document that the schema accepts must not make from_json throw.
    // A schema loosened without the parser fails here.
    if (c.valid) {
      EXPECT_NO_THROW((void)Event::from_json(Json::parse(c.document))) << c.name;
    }
  }
}

// A stored record and a listing entry both fit. The name may be null, and last_updated is
// optional, as the first sample lacks it. Data has to be a real object; the same content as JSON
// text is refused.
TEST(JsonSchemas, BucketDescribesMetadataRecords) {
  check_cases(
      "bucket",
      {
          {"record", R"({"id": "b", "name": null, "type": "t", "client": "c", "hostname": "h",
                         "created": "2021-06-20T09:30:00", "data": {}})",
           true},
          {"listing entry", R"({"id": "b", "name": "b", "type": "t", "client": "c",
                                "hostname": "h", "created": "2021-06-20T09:30:00+00:00",
                                "data": {"device_id": "x"},
                                "last_updated": "2021-06-20T09:31:00+00:00"})",
           true},
          {"missing type", R"({"id": "b", "client": "c", "hostname": "h", "created": "x"})", false},
          {"data as text", R"({"id": "b", "type": "t", "client": "c", "hostname": "h",
                               "created": "x", "data": "{}"})",
           false},
      });
}

// Buckets are keyed by their id. Each needs an events list, which may be empty, while name and
// data can be left out, as in bucket b. The rules for single events also hold inside the list, so
// an extra member deep in the document makes the whole export invalid.
TEST(JsonSchemas, ExportDescribesExportDocuments) {
  check_cases("export",
              {
                  {"two buckets", R"({"buckets": {
              "a": {"id": "a", "name": null, "type": "t", "client": "c", "hostname": "h",
                    "created": "2021-06-20T09:30:00", "data": {},
                    "events": [{"timestamp": "2021-06-20T09:30:00+00:00", "duration": 1.0,
                                "data": {"k": 1}}]},
              "b": {"id": "b", "type": "t", "client": "c", "hostname": "h",
                    "created": "2021-06-20T09:30:00", "events": []}}})",
                   true},
                  {"empty", R"({"buckets": {}})", true},
                  {"no buckets", R"({})", false},
                  {"bucket without events", R"({"buckets": {"a": {"id": "a", "type": "t",
              "client": "c", "hostname": "h", "created": "x"}}})",
                   false},
                  {"event with unknown member", R"({"buckets": {"a": {"id": "a", "type": "t",
              "client": "c", "hostname": "h", "created": "x",
              "events": [{"timestamp": "x", "data": {}, "extra": 1}]}}})",
                   false},
              });
}

TEST(JsonSchemas, ReadsTheFileAgainOnEveryCall) {
  testing::TempDir dir;
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // read that follows.
  std::ofstream(dir.path() / "s.json") << R"({"type": "object"})";
  EXPECT_EQ(read_json_schema(dir.path().string(), "s"), Json::parse(R"({"type": "object"})"));
  std::ofstream(dir.path() / "s.json") << R"({"type": "array"})";
  // A result cached by name would still give the "object" schema here.
  EXPECT_EQ(read_json_schema(dir.path().string(), "s"), Json::parse(R"({"type": "array"})"));
}

// For a missing or malformed file the message must contain the full path. A name with a path in it
// is refused although it could lead to a file, and the message repeats that name. An empty name
// appears as a pair of quotes, so the message still shows what was passed.
TEST(JsonSchemas, BadDocumentsAndNamesAreErrorsNamingThem) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "broken.json") << "{not json";
  const struct {
    const char* name;
    const char* schema;
    std::string in_message;
  } cases[] = {
      {"missing", "absent", (dir.path() / "absent.json").string()},
      {"not JSON", "broken", (dir.path() / "broken.json").string()},
      {"path in the name", "../event", "../event"},
      {"empty name", "", "''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)read_json_schema(dir.path().string(), c.schema);
      // ADD_FAILURE records the failure without returning, so the remaining cases still run.
      ADD_FAILURE() << "expected SchemaError";
    } catch (const SchemaError& e) {
      EXPECT_NE(std::string(e.what()).find(c.in_message), std::string::npos) << e.what();
    }
  }
  // The text is valid JSON but not a valid schema, as "type" must be a string or a list of
  // strings. The constructor reports it before any document is validated.
  EXPECT_THROW((SchemaValidator{Json::parse(R"({"type": 5})")}), SchemaError);
}

}  // namespace
}  // namespace hl::core
