// The storage contract, bucket operations: one table of cases for every method, with the
// differences between the methods asserted as their traits declare them.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "datastore/errors.h"
#include "tests/datastore/contract.h"

namespace hl::datastore::contract {
namespace {

using core::BucketRecord;
using core::Json;
using testing::bucket_record;
using testing::ev;

// The empty subclass gives these cases a suite name of their own. The base depends on the type
// parameter, so the cases reach its members through `this->`.
template <typename M>
class BucketContract : public StorageContract<M> {};
TYPED_TEST_SUITE(BucketContract, Methods, MethodNames);

// Keeps the order of the record's keys, because the layout cases compare the order as well as the
// names.
std::vector<std::string> keys_of(const Json& record) {
  std::vector<std::string> out;
  for (const auto& [key, value] : record.items()) out.push_back(key);
  return out;
}

std::vector<std::string> ids_of(const std::vector<BucketRecord>& listing) {
  std::vector<std::string> out;
  for (const auto& record : listing) out.push_back(record.id);
  return out;
}

// The listing's record of `id`, or nothing.
std::optional<BucketRecord> find(const std::vector<BucketRecord>& listing, const std::string& id) {
  // The match is copied out, so it stays valid when the caller passes a temporary listing such as
  // s.buckets().
  for (const auto& record : listing) {
    if (record.id == id) return record;
  }
  return std::nullopt;
}

// A record with name and data.
BucketRecord named_record(std::string id, std::string created, std::string name, Json data) {
  // Type, client and hostname keep the helper's values "t", "c" and "h", which RecordsAsCreated
  // expects.
  BucketRecord record = bucket_record(std::move(id), std::move(created));
  record.name = std::move(name);
  record.data = std::move(data);
  return record;
}

TYPED_TEST(BucketContract, RecordsAsCreated) {
  auto& s = this->storage();
  s.create_bucket(named_record("named", "2021-06-20T11:30:00+02:00", "Name", Json{{"k", 1}}));
  BucketRecord without_data = bucket_record("unnamed", "2021-06-20T11:30:00");
  // Null data must read back as an empty object, as asserted below.
  without_data.data = nullptr;
  s.create_bucket(without_data);
  s.create_bucket(named_record("empty", "2021-06-20T11:30:00.5Z", "", Json::object()));
  const BucketRecord named = s.get_metadata("named");
  EXPECT_EQ(named.name, "Name");
  EXPECT_EQ(named.type, "t");
  EXPECT_EQ(named.client, "c");
  EXPECT_EQ(named.hostname, "h");
  EXPECT_EQ(named.data, (Json{{"k", 1}}));
  EXPECT_EQ(s.get_metadata("unnamed").data, Json::object());

  struct Case {
    const char* id;
    std::optional<std::string> name;
    const char* created;
  };
  const bool named_after_id = this->traits().unnamed_bucket_named_after_id;
  // The methods that put `created` early in the record also normalise it to UTC, so the layout
  // trait decides both expectations. 11:30 at +02:00 becomes 09:30+00:00, a time without offset is
  // taken as UTC, and .5 is written as .500000. The others return the text as it was given.
  const bool utc = this->traits().record_layout == RecordLayout::created_first;
  // Where unnamed buckets are named after their id, an empty name counts as no name: "empty" is
  // then called "empty". Elsewhere a missing name stays missing and an empty one stays empty.
  const Case cases[] = {
      {"named", "Name", utc ? "2021-06-20T09:30:00+00:00" : "2021-06-20T11:30:00+02:00"},
      {"unnamed", named_after_id ? std::optional<std::string>("unnamed") : std::nullopt,
       utc ? "2021-06-20T11:30:00+00:00" : "2021-06-20T11:30:00"},
      {"empty", named_after_id ? "empty" : "",
       utc ? "2021-06-20T11:30:00.500000+00:00" : "2021-06-20T11:30:00.5Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(s.get_metadata(c.id).name, c.name);
    EXPECT_EQ(s.get_metadata(c.id).created, c.created);
    // The listing and the single lookup must give the same record, field by field.
    EXPECT_EQ(find(s.buckets(), c.id), s.get_metadata(c.id));
  }
  const std::vector<std::string> order =
      utc ? std::vector<std::string>{"id", "created", "name", "type", "client", "hostname", "data"}
          : std::vector<std::string>{"id", "name", "type", "client", "hostname", "created", "data"};
  const RecordLayout layout = this->traits().record_layout;
  EXPECT_EQ(keys_of(named.to_json(layout)), order);
  EXPECT_EQ(keys_of(s.buckets().front().to_json(layout)), order);
}

TYPED_TEST(BucketContract, ListingInCreationOrderAndCopies) {
  auto& s = this->storage();
  this->create("third");
  std::vector<BucketRecord> listing = s.buckets();
  // SetUp made "b" and "other" before this case added "third".
  EXPECT_EQ(ids_of(listing), (std::vector<std::string>{"b", "other", "third"}));
  // Both the listing and the single record are changed here; fresh reads below must still show
  // what is stored.
  listing[0].data["last_updated"] = "x";
  BucketRecord record = s.get_metadata("b");
  record.type = "changed";
  EXPECT_EQ(s.buckets()[0].data, Json::object());
  EXPECT_EQ(s.get_metadata("b").type, "window");
}

TYPED_TEST(BucketContract, ExistenceAgreesWithTheListing) {
  auto& s = this->storage();
  this->create("b_%");
  this->create("with space ");
  // Ids that are near an existing one must not count: case, wildcards, prefixes, padding.
  const char* probes[] = {"b",  "B",          "other",       "othe", "others", "b_%", "bx%",
                          "b%", "with space", "with space ", "",     "%",      "_"};
  // find() compares ids exactly, so it serves as the reference. A lookup that treated the id as a
  // pattern would fail: "_" would match "b", and "b%" would match both "b" and "b_%".
  auto check = [&](const char* when) {
    const std::vector<BucketRecord> listing = s.buckets();
    for (const char* id : probes) {
      SCOPED_TRACE(std::string(when) + ": '" + id + "'");
      EXPECT_EQ(s.bucket_exists(id), find(listing, id).has_value());
    }
  };
  check("created");
  // The lambda only proves that two answers agree; these direct expectations catch both being
  // wrong in the same way.
  EXPECT_TRUE(s.bucket_exists("b_%"));
  s.delete_bucket("b");
  EXPECT_FALSE(s.bucket_exists("b"));
  check("after a delete");
  // An answer remembered from before the delete or from after it would be wrong at one of these
  // steps.
  this->create("b");
  EXPECT_TRUE(s.bucket_exists("b"));
  check("created again");
}

TYPED_TEST(BucketContract, UpdateAppliesFieldsByTheMethodsRule) {
  auto& s = this->storage();
  s.create_bucket(named_record("u", "2021-01-01T00:00:00+00:00", "Name", Json{{"k", 1}}));
  const bool skips_empty = this->traits().update_rule == UpdateRule::present_nonempty;
  struct Case {
    const char* name;
    BucketUpdate update;
    const char* key;
    Json expected;
  };
  // The cases run in order on one bucket and build on each other: "empty data" expects {"k": 2}
  // where empty values are skipped, because the "data" case stored it. Keep that in mind when
  // moving or adding cases.
  const Case cases[] = {
      {"type", {.type = "t2"}, "type", "t2"},
      {"client and hostname", {.client = "c2", .hostname = "h2"}, "hostname", "h2"},
      {"data", {.data = Json{{"k", 2}}}, "data", Json{{"k", 2}}},
      {"empty name", {.name = ""}, "name", skips_empty ? Json("Name") : Json("")},
      {"empty data",
       {.data = Json::object()},
       "data",
       skips_empty ? Json{{"k", 2}} : Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.update_bucket("u", c.update);
    EXPECT_EQ(s.get_metadata("u").to_json(RecordLayout::as_created)[c.key], c.expected);
  }
  // The loop compares one key per case, so the client set together with the hostname is checked
  // here. It also shows that later updates without a client left it alone.
  EXPECT_EQ(s.get_metadata("u").client, "c2");
}

TYPED_TEST(BucketContract, UpdateWithNothingToChange) {
  auto& s = this->storage();
  const BucketRecord before = s.get_metadata("b");
  // The update holds no field at all. It is an error under the at_least_one rule and does nothing
  // under the others; the record stays the same either way.
  const std::string error = error_of([&] { s.update_bucket("b", {}); });
  EXPECT_EQ(error, this->traits().update_rule == UpdateRule::at_least_one
                       ? "At least one field must be updated."
                       : "no error");
  EXPECT_EQ(s.get_metadata("b"), before);
}

TYPED_TEST(BucketContract, FailuresCarryTheirMessages) {
  auto& s = this->storage();
  EXPECT_EQ(error_of([&] { s.update_bucket("nope", {.name = "x"}); }),
            TypeParam::UPDATE_OF_MISSING_BUCKET);
  EXPECT_EQ(error_of([&] { s.delete_bucket("nope"); }), "Bucket did not exist, could not delete");
  EXPECT_EQ(error_of([&] { (void)s.get_metadata("nope"); }),
            "Bucket did not exist, could not get metadata");
  // The failed update must not have created the bucket.
  EXPECT_FALSE(find(s.buckets(), "nope"));
}

TYPED_TEST(BucketContract, CreatingAnExistingIdFailsAndKeepsTheBucket) {
  auto& s = this->storage();
  // The event is there so that a create which replaced the bucket would be noticed by the count at
  // the end.
  this->put("b", "2021-01-01T10:00:00Z", 1, 0);
  const std::string error = error_of([&] {
    BucketRecord again = bucket_record("b");
    again.type = "other-type";
    s.create_bucket(again);
  });
  // The memory method's message is compared whole; the database methods pass on SQLite's text, of
  // which a part is looked for.
  if (TypeParam::DUPLICATE_BUCKET_IS_WHOLE) {
    EXPECT_EQ(error, TypeParam::DUPLICATE_BUCKET);
  } else {
    EXPECT_NE(error.find(TypeParam::DUPLICATE_BUCKET), std::string::npos) << error;
  }
  EXPECT_EQ(s.get_metadata("b").type, "window");
  EXPECT_EQ(s.get_eventcount("b", {}, {}), 1);
}

TYPED_TEST(BucketContract, DeleteTakesTheEventsAlong) {
  auto& s = this->storage();
  this->put("b", "2021-01-01T10:00:00Z", 1, 0);
  // An event in a second bucket shows whether the delete reaches too far.
  this->put("other", "2021-01-01T10:00:00Z", 1, 1);
  s.delete_bucket("b");
  EXPECT_FALSE(find(s.buckets(), "b"));
  // Using the same id again would bring back events that the delete had left behind under it.
  this->create("b");
  EXPECT_EQ(s.get_eventcount("b", {}, {}), 0) << "a re-created bucket starts empty";
  EXPECT_EQ(s.get_eventcount("other", {}, {}), 1);
}

TYPED_TEST(BucketContract, BucketsSurviveARestart) {
  auto& s = this->storage();
  s.create_bucket(named_record("kept", "2021-06-20T09:30:00+00:00", "N", Json{{"k", "ü"}}));
  const std::vector<BucketRecord> before = s.buckets();
  // reopen() destroys the storage that `s` refers to, so from here on the calls go through
  // this->storage(). `before` is a copy and stays valid.
  this->reopen();
  // A method that isn't durable starts with nothing, not even the buckets from SetUp, as reopen()
  // doesn't create them again.
  if (!this->traits().durable) {
    EXPECT_TRUE(this->storage().buckets().empty());
  } else {
    EXPECT_EQ(this->storage().buckets(), before);
    EXPECT_EQ(this->storage().get_eventcount("kept", {}, {}), 0) << "event operations work";
  }
}

}  // namespace
}  // namespace hl::datastore::contract
