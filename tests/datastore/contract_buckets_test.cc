// The storage contract, bucket operations: one table of cases for every method, with the
// differences between the methods asserted as their traits declare them.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "datastore/errors.h"
#include "tests/datastore/contract.h"

namespace hl::datastore::contract {
namespace {

using core::Json;
using testing::ev;

template <typename M>
class BucketContract : public StorageContract<M> {};
TYPED_TEST_SUITE(BucketContract, Methods, MethodNames);

std::vector<std::string> keys_of(const Json& record) {
  std::vector<std::string> out;
  for (const auto& [key, value] : record.items()) out.push_back(key);
  return out;
}

TYPED_TEST(BucketContract, RecordsAsCreated) {
  auto& s = this->storage();
  s.create_bucket("named", "t", "c", "h", "2021-06-20T11:30:00+02:00", std::string("Name"),
                  Json{{"k", 1}});
  s.create_bucket("unnamed", "t", "c", "h", "2021-06-20T11:30:00", std::nullopt, std::nullopt);
  s.create_bucket("empty", "t", "c", "h", "2021-06-20T11:30:00.5Z", std::string(""),
                  Json::object());
  const Json named = s.get_metadata("named");
  EXPECT_EQ(named["name"], "Name");
  EXPECT_EQ(named["type"], "t");
  EXPECT_EQ(named["client"], "c");
  EXPECT_EQ(named["hostname"], "h");
  EXPECT_EQ(named["data"], (Json{{"k", 1}}));
  EXPECT_EQ(s.get_metadata("unnamed")["data"], Json::object());

  struct Case {
    const char* id;
    Json name;
    Json created;
  };
  const bool named_after_id = this->traits().unnamed_bucket_named_after_id;
  const bool utc = this->traits().record_layout == RecordLayout::created_first;
  const Case cases[] = {
      {"named", "Name", utc ? "2021-06-20T09:30:00+00:00" : "2021-06-20T11:30:00+02:00"},
      {"unnamed", named_after_id ? Json("unnamed") : Json(nullptr),
       utc ? "2021-06-20T11:30:00+00:00" : "2021-06-20T11:30:00"},
      {"empty", named_after_id ? Json("empty") : Json(""),
       utc ? "2021-06-20T11:30:00.500000+00:00" : "2021-06-20T11:30:00.5Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(s.get_metadata(c.id)["name"], c.name);
    EXPECT_EQ(s.get_metadata(c.id)["created"], c.created);
    EXPECT_EQ(s.buckets()[c.id], s.get_metadata(c.id));
  }
  const std::vector<std::string> order =
      utc ? std::vector<std::string>{"id", "created", "name", "type", "client", "hostname", "data"}
          : std::vector<std::string>{"id", "name", "type", "client", "hostname", "created", "data"};
  EXPECT_EQ(keys_of(named), order);
  EXPECT_EQ(keys_of(s.buckets().begin().value()), order);
}

TYPED_TEST(BucketContract, ListingInCreationOrderAndCopies) {
  auto& s = this->storage();
  this->create("third");
  Json listing = s.buckets();
  EXPECT_EQ(keys_of(listing), (std::vector<std::string>{"b", "other", "third"}));
  listing["b"]["last_updated"] = "x";
  Json record = s.get_metadata("b");
  record["type"] = "changed";
  EXPECT_FALSE(s.buckets()["b"].contains("last_updated"));
  EXPECT_EQ(s.get_metadata("b")["type"], "window");
}

TYPED_TEST(BucketContract, ExistenceAgreesWithTheListing) {
  auto& s = this->storage();
  this->create("b_%");
  this->create("with space ");
  // Ids that are near an existing one must not count: case, wildcards, prefixes, padding.
  const char* probes[] = {"b",  "B",          "other",       "othe", "others", "b_%", "bx%",
                          "b%", "with space", "with space ", "",     "%",      "_"};
  auto check = [&](const char* when) {
    const Json listing = s.buckets();
    for (const char* id : probes) {
      SCOPED_TRACE(std::string(when) + ": '" + id + "'");
      EXPECT_EQ(s.bucket_exists(id), listing.contains(id));
    }
  };
  check("created");
  EXPECT_TRUE(s.bucket_exists("b_%"));
  s.delete_bucket("b");
  EXPECT_FALSE(s.bucket_exists("b"));
  check("after a delete");
  this->create("b");
  EXPECT_TRUE(s.bucket_exists("b"));
  check("created again");
}

TYPED_TEST(BucketContract, UpdateAppliesFieldsByTheMethodsRule) {
  auto& s = this->storage();
  s.create_bucket("u", "t", "c", "h", "2021-01-01T00:00:00+00:00", std::string("Name"),
                  Json{{"k", 1}});
  const bool skips_empty = this->traits().update_rule == UpdateRule::present_nonempty;
  struct Case {
    const char* name;
    BucketUpdate update;
    const char* key;
    Json expected;
  };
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
    EXPECT_EQ(s.get_metadata("u")[c.key], c.expected);
  }
  EXPECT_EQ(s.get_metadata("u")["client"], "c2");
}

TYPED_TEST(BucketContract, UpdateWithNothingToChange) {
  auto& s = this->storage();
  const Json before = s.get_metadata("b");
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
  EXPECT_FALSE(s.buckets().contains("nope"));
}

TYPED_TEST(BucketContract, CreatingAnExistingIdFailsAndKeepsTheBucket) {
  auto& s = this->storage();
  this->put("b", "2021-01-01T10:00:00Z", 1, 0);
  const std::string error = error_of([&] {
    s.create_bucket("b", "other-type", "c", "h", "2021-01-01T00:00:00+00:00", std::nullopt,
                    std::nullopt);
  });
  if (TypeParam::DUPLICATE_BUCKET_IS_WHOLE) {
    EXPECT_EQ(error, TypeParam::DUPLICATE_BUCKET);
  } else {
    EXPECT_NE(error.find(TypeParam::DUPLICATE_BUCKET), std::string::npos) << error;
  }
  EXPECT_EQ(s.get_metadata("b")["type"], "window");
  EXPECT_EQ(s.get_eventcount("b", {}, {}), 1);
}

TYPED_TEST(BucketContract, DeleteTakesTheEventsAlong) {
  auto& s = this->storage();
  this->put("b", "2021-01-01T10:00:00Z", 1, 0);
  this->put("other", "2021-01-01T10:00:00Z", 1, 1);
  s.delete_bucket("b");
  EXPECT_FALSE(s.buckets().contains("b"));
  this->create("b");
  EXPECT_EQ(s.get_eventcount("b", {}, {}), 0) << "a re-created bucket starts empty";
  EXPECT_EQ(s.get_eventcount("other", {}, {}), 1);
}

TYPED_TEST(BucketContract, BucketsSurviveARestart) {
  auto& s = this->storage();
  s.create_bucket("kept", "t", "c", "h", "2021-06-20T09:30:00+00:00", std::string("N"),
                  Json{{"k", "ü"}});
  const Json before = s.buckets();
  this->reopen();
  if (!this->traits().durable) {
    EXPECT_TRUE(this->storage().buckets().empty());
  } else {
    EXPECT_EQ(this->storage().buckets(), before);
    EXPECT_EQ(this->storage().get_eventcount("kept", {}, {}), 0) << "event operations work";
  }
}

}  // namespace
}  // namespace hl::datastore::contract
