/*
 * Checks how a bucket record becomes JSON, how it is read back, and how its creation time is
 * parsed. Two constant records, one with every member set and one relying on defaults, feed most
 * tests; a test that needs a variant copies one and changes the copy, so the tests share no
 * mutable state. Writing is compared as exact text in both layouts, reading as field values, and
 * refusals as exception type plus the whole message. Rewording an error or moving a member
 * therefore fails here.
 */
#include "core/bucket_record.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/schema.h"

namespace hl::core {
namespace {

using namespace std::chrono_literals;

// The nested braces build two kinds of JSON: a list made up of pairs that start with text becomes
// an object, while {1, 2} becomes an array. The non-ASCII letter in the device id is there to show
// the escaping in the dumped text.
const BucketRecord NAMED{.id = "window_host",
                         .name = "Windows",
                         .type = "currentwindow",
                         .client = "watcher",
                         .hostname = "host",
                         .created = "2021-06-20T11:30:00+02:00",
                         .data = {{"device_id", "ü-1"}, {"a", {1, 2}}}};
// Sets neither name nor data, so it covers the defaults: the name is written as null and the data
// as an empty object. Its time has no offset, which the creation time test relies on too.
const BucketRecord UNNAMED{.id = "afk",
                           .type = "afkstatus",
                           .client = "watcher",
                           .hostname = "host",
                           .created = "2021-06-20T11:30:00"};

TEST(BucketRecord, JsonFormsKeepEachLayoutsKeyOrder) {
  struct Case {
    const char* name;
    const BucketRecord& record;
    RecordLayout layout;
    const char* text;
  };
  const Case cases[] = {
      {"named, as created", NAMED, RecordLayout::as_created,
       R"({"id": "window_host", "name": "Windows", "type": "currentwindow", "client": "watcher", )"
       R"("hostname": "host", "created": "2021-06-20T11:30:00+02:00", )"
       R"("data": {"device_id": "\u00fc-1", "a": [1, 2]}})"},
      {"named, created first", NAMED, RecordLayout::created_first,
       R"({"id": "window_host", "created": "2021-06-20T11:30:00+02:00", "name": "Windows", )"
       R"("type": "currentwindow", "client": "watcher", "hostname": "host", )"
       R"("data": {"device_id": "\u00fc-1", "a": [1, 2]}})"},
      {"unnamed, as created", UNNAMED, RecordLayout::as_created,
       R"({"id": "afk", "name": null, "type": "afkstatus", "client": "watcher", )"
       R"("hostname": "host", "created": "2021-06-20T11:30:00", "data": {}})"},
      {"unnamed, created first", UNNAMED, RecordLayout::created_first,
       R"({"id": "afk", "created": "2021-06-20T11:30:00", "name": null, "type": "afkstatus", )"
       R"("client": "watcher", "hostname": "host", "data": {}})"},
  };
  // The output must also satisfy the bucket schema in both layouts, null name included. validate
  // returns its complaints as a list, so comparing with an empty vector prints them when a case
  // fails.
  const SchemaValidator bucket_schema(get_json_schema("bucket"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json json = c.record.to_json(c.layout);
    // The comparison is on text because member order is what separates the two layouts: created
    // comes after hostname in one and directly after id in the other.
    EXPECT_EQ(dump_spaced(json), c.text);
    EXPECT_EQ(bucket_schema.validate(json), std::vector<std::string>{});
  }
}

TEST(BucketRecord, RoundTripsThroughBothLayouts) {
  // A third record whose name is present but empty. It must come back as "" and not as an absent
  // name, which is what null stands for.
  BucketRecord empty_name = UNNAMED;
  empty_name.name = "";
  // The braced list holds copies of the three records, and they live until the loop ends, so the
  // reference stays valid.
  for (const BucketRecord& record : {NAMED, UNNAMED, empty_name}) {
    for (RecordLayout layout : {RecordLayout::as_created, RecordLayout::created_first}) {
      SCOPED_TRACE(record.id + (layout == RecordLayout::as_created ? " as created" : " first"));
      const BucketRecord back = BucketRecord::from_json(record.to_json(layout));
      EXPECT_EQ(back, record);
      EXPECT_EQ(back.name.has_value(), record.name.has_value()) << "empty text is not null";
    }
  }
}

TEST(BucketRecord, ReadsOptionalMembersAndIgnoresOthers) {
  // Holds just the five required members. Neither name nor data is among them, so whatever a case
  // adds is the sole source of those two.
  const Json base = {{"id", "b"},
                     {"type", "t"},
                     {"client", "c"},
                     {"hostname", "h"},
                     {"created", "2021-01-01T00:00:00+00:00"}};
  struct Case {
    const char* name;
    Json extra;
    // Decides whether name and data are read at all. With without_extras they are skipped before
    // their kind is checked, so a name of 5 gives no error and an absent name.
    RecordMembers members;
    std::optional<std::string> expected_name;
    Json expected_data;
  };
  const Case cases[] = {
      {"absent", Json::object(), RecordMembers::all, std::nullopt, Json::object()},
      {"null",
       {{"name", nullptr}, {"data", nullptr}},
       RecordMembers::all,
       std::nullopt,
       Json::object()},
      {"given", {{"name", "N"}, {"data", {{"k", 1}}}}, RecordMembers::all, "N", {{"k", 1}}},
      {"listing and export members",
       {{"last_updated", "2021-01-02T00:00:00+00:00"}, {"events", Json::array()}},
       RecordMembers::all,
       std::nullopt,
       Json::object()},
      {"without extras: given ones dropped",
       {{"name", "N"}, {"data", {{"k", 1}}}},
       RecordMembers::without_extras,
       std::nullopt,
       Json::object()},
      {"without extras: wrong kinds not looked at",
       {{"name", 5}, {"data", "text"}},
       RecordMembers::without_extras,
       std::nullopt,
       Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json object = base;
    object.update(c.extra);
    const BucketRecord record = BucketRecord::from_json(object, c.members);
    EXPECT_EQ(record.id, "b");
    EXPECT_EQ(record.type, "t");
    EXPECT_EQ(record.client, "c");
    EXPECT_EQ(record.hostname, "h");
    EXPECT_EQ(record.created, "2021-01-01T00:00:00+00:00");
    EXPECT_EQ(record.name, c.expected_name);
    EXPECT_EQ(record.data, c.expected_data);
  }
}

TEST(BucketRecord, RefusesMissingMembersAndWrongKinds) {
  // Starts from a complete record, so each case is broken in one place and the error can come from
  // nothing else.
  const Json base = NAMED.to_json(RecordLayout::as_created);
  struct Case {
    const char* name;
    Json object;
    // True expects a TypeError, for a value of the wrong kind; false expects a ValueError, for a
    // missing member.
    bool type_error;
    const char* message;
  };
  auto without = [&](const char* key) {
    Json out = base;
    out.erase(key);
    return out;
  };
  auto with = [&](const char* key, Json value) {
    Json out = base;
    out[key] = std::move(value);
    return out;
  };
  // The wording depends on whether the id could be read. Until then the message speaks of "A
  // bucket record"; afterwards it names the bucket, as in "Bucket 'window_host' lacks the member
  // 'type'".
  const Case cases[] = {
      {"not an object", Json::array(), true, "A bucket record must be a JSON object, not array"},
      {"no id", without("id"), false, "A bucket record lacks the member 'id'"},
      {"id a number", with("id", 1), true, "A bucket record's 'id' must be text, not number"},
      {"no type", without("type"), false, "Bucket 'window_host' lacks the member 'type'"},
      {"no created", without("created"), false, "Bucket 'window_host' lacks the member 'created'"},
      {"hostname null", with("hostname", nullptr), true,
       "Bucket 'window_host': 'hostname' must be text, not null"},
      {"name a number", with("name", 5), true,
       "Bucket 'window_host': 'name' must be text or null, not number"},
      {"data an array", with("data", Json::array()), true,
       "Bucket 'window_host': 'data' must be a JSON object, not array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)BucketRecord::from_json(c.object);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const TypeError& e) {
      EXPECT_TRUE(c.type_error);
      EXPECT_STREQ(e.what(), c.message);
    } catch (const ValueError& e) {
      EXPECT_FALSE(c.type_error);
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(BucketRecord, CreatedTimeKeepsTheStoredOffset) {
  struct Case {
    const char* created;
    std::optional<std::chrono::minutes> offset;
    const char* utc;
  };
  // The UTC text is the local time minus the offset: 11:30 less two hours is 09:30, and 11:30 less
  // minus five and a half hours is 17:00. The fraction of a second survives the conversion.
  const Case cases[] = {
      {"2021-06-20T11:30:00+02:00", 120min, "2021-06-20T09:30:00+00:00"},
      {"2021-06-20T11:30:00.123456-05:30", -330min, "2021-06-20T17:00:00.123456+00:00"},
      // Older rows were written without an offset: read as UTC.
      {"2021-06-20T11:30:00", std::nullopt, "2021-06-20T11:30:00+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.created);
    BucketRecord record = UNNAMED;
    record.created = c.created;
    const DateTime created = record.created_time();
    EXPECT_EQ(created.offset, c.offset);
    // A time read without an offset is also written without one, although its UTC form ends in
    // +00:00. An absent offset must thus stay distinct from an offset of zero.
    EXPECT_EQ(format_iso(created), c.created) << "written back as stored";
    EXPECT_EQ(format_iso(created.to_utc()), c.utc);
    for (RecordLayout layout : {RecordLayout::as_created, RecordLayout::created_first}) {
      EXPECT_EQ(record.to_json(layout)["created"], c.created) << "the JSON form keeps the text";
    }
  }
  BucketRecord bad = UNNAMED;
  // A record can hold text that is no time at all; the error comes when created_time parses it.
  bad.created = "yesterday";
  EXPECT_THROW((void)bad.created_time(), ValueError);
}

}  // namespace
}  // namespace hl::core
