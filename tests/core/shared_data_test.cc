/*
 * Tests two ways of sharing parsed JSON: a table that returns one object for byte-for-byte equal
 * texts, and events that point at such an object until it has to change. The two meet where an
 * event is built from an interned object: a write must then go to a private copy, because the
 * table and other events still read the original. Addresses tell a shared object from one that is
 * merely equal, while dumps and lookups compare the contents.
 */
#include "core/shared_data.h"

#include <gtest/gtest.h>

#include "core/models.h"
#include "tests/testing/testing.h"

namespace hl::core {
namespace {

using testing::ts;

TEST(DataInterner, EqualTextsShareOneParsedObject) {
  DataInterner table;
  const SharedData a = table.intern(R"({"app": "Code", "title": "x"})");
  const SharedData b = table.intern(R"({"app": "Code", "title": "x"})");
  const SharedData c = table.intern(R"({"title": "x", "app": "Code"})");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());  // another text, even of equal data: key order is kept
  EXPECT_EQ(dump_spaced(*c), R"({"title": "x", "app": "Code"})");
  EXPECT_EQ(table.size(), 2u);
}

TEST(DataInterner, ValuesAreWhatParsingGives) {
  const std::vector<std::string> texts = {
      "{}", "null", R"({"a": [1, 2.5, true, null], "b": {"c": "\u00e9"}})", R"("text")", "0.1",
  };
  DataInterner table;
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(table.intern(text)->dump(), Json::parse(text).dump());
  }
}

TEST(DataInterner, InvalidTextThrowsAndKeepsNothing) {
  DataInterner table;
  EXPECT_THROW((void)table.intern(R"({"a": )"), Json::parse_error);
  EXPECT_EQ(table.size(), 0u);
}

TEST(DataInterner, LongTextsAreParsedButNotKept) {
  DataInterner table;
  // The run of x alone fills MAX_TEXT_BYTES; the 7 bytes before it and the 2 after it push the
  // text 9 bytes over.
  const std::string text = R"({"t": ")" + std::string(DataInterner::MAX_TEXT_BYTES, 'x') + "\"}";
  const SharedData a = table.intern(text);
  const SharedData b = table.intern(text);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(table.size(), 0u);
}

TEST(DataInterner, StaysWithinItsCapacity) {
  // The hundred texts below are 8 or 9 bytes long, 890 together, so the table has to forget
  // entries to stay within 64.
  DataInterner table(/*capacity_bytes=*/64);
  std::vector<SharedData> held;
  for (int i = 0; i < 100; ++i) {
    held.push_back(table.intern(R"({"n": )" + std::to_string(i) + "}"));
    EXPECT_LE(table.bytes(), 64u);
  }
  // Objects handed out before the table forgot them stay valid.
  for (int i = 0; i < 100; ++i) EXPECT_EQ((*held[i])["n"], i);
}

TEST(EventData, ChangingSharedDataCopiesItFirst) {
  DataInterner table;
  const SharedData data = table.intern(R"({"app": "Code"})");
  Event a = Event::with_shared_data(ts("2024-01-01T00:00:00Z"), Duration{0}, data);
  Event b = Event::with_shared_data(ts("2024-01-01T00:00:00Z"), Duration{0}, data);
  EXPECT_TRUE(a.shares_data());
  EXPECT_EQ(&a.data(), &b.data());
  // The first write through `a` gives it its own object; `b`, `data` and the table keep the old
  // one.
  a.mutable_data()["$category"] = "Work";
  EXPECT_FALSE(a.shares_data());
  EXPECT_EQ(dump_spaced(a.data()), R"({"app": "Code", "$category": "Work"})");
  EXPECT_EQ(dump_spaced(b.data()), R"({"app": "Code"})");
  EXPECT_EQ(dump_spaced(*data), R"({"app": "Code"})");
  // Had the write reached the interned object, this text would now lead to data with a category in
  // it.
  EXPECT_EQ(table.intern(R"({"app": "Code"})").get(), data.get());
}

TEST(EventData, CopiesShareSharedDataAndCopyOwnData) {
  Event shared = Event::with_shared_data(ts("2024-01-01T00:00:00Z"), Duration{0},
                                         std::make_shared<const Json>(Json{{"k", 1}}));
  Event shared_copy = shared;
  EXPECT_EQ(&shared_copy.data(), &shared.data());
  shared_copy.mutable_data()["k"] = 2;
  EXPECT_EQ(shared.data()["k"], 1);

  Event own(ts("2024-01-01T00:00:00Z"), Duration{0}, {{"k", 1}});
  Event own_copy = own;
  // Data an event owns can be changed in place, so a copy that pointed at the same object would
  // see later writes.
  EXPECT_NE(&own_copy.data(), &own.data());
  own.mutable_data()["k"] = 3;  // in place, seen by no copy
  EXPECT_EQ(own_copy.data()["k"], 1);
}

TEST(EventData, SharingOwnDataFreezesIt) {
  Event e(ts("2024-01-01T00:00:00Z"), Duration{0}, {{"k", 1}});
  // From here `frozen` and the event hold the same object, so the next write has to copy, although
  // the event was its sole owner before.
  const SharedData frozen = e.share_data();
  EXPECT_TRUE(e.shares_data());
  e.mutable_data()["k"] = 2;
  EXPECT_EQ((*frozen)["k"], 1);
  EXPECT_EQ(e.data()["k"], 2);
}

// Whether an event's data is its own is kept beside its timestamp: neither may disturb the
// other, whatever the time (before 1970, the first and the last representable years).
TEST(EventData, TimestampAndSharingStayApart) {
  const Timestamp times[] = {ts("2024-01-01T00:00:00.001Z"), ts("1969-12-31T23:59:59.999Z"),
                             ts("0001-01-01T00:00:00Z"), ts("9999-12-31T23:59:59.999Z"),
                             ts("1970-01-01T00:00:00Z")};
  for (const Timestamp t : times) {
    SCOPED_TRACE(format_iso(t));
    const SharedData data = std::make_shared<const Json>(Json{{"k", 1}});
    Event shared = Event::with_shared_data(ts("2024-06-01T00:00:00Z"), Duration{5}, data);
    Event own(ts("2024-06-01T00:00:00Z"), Duration{5}, {{"k", 1}});
    // The two events start with opposite sharing states, so a set_timestamp that forced the state
    // either way would fail for one of them.
    for (Event* e : {&shared, &own}) {
      const bool was_shared = e->shares_data();
      e->set_timestamp(t);
      EXPECT_EQ(e->timestamp(), t);
      EXPECT_EQ(e->end(), t + Duration{5});
      EXPECT_EQ(e->shares_data(), was_shared);
      const Event copy = *e;
      EXPECT_EQ(copy.timestamp(), t);
      EXPECT_EQ(copy.shares_data(), was_shared);
    }
    shared.mutable_data()["k"] = 2;  // copies first: the shared object stays as it was
    EXPECT_EQ((*data)["k"], 1);
    EXPECT_FALSE(shared.shares_data());
    // The state has just gone from shared to own, and below it goes from own to shared; the time
    // must survive both changes.
    EXPECT_EQ(shared.timestamp(), t);
    (void)own.share_data();
    EXPECT_TRUE(own.shares_data());
    EXPECT_EQ(own.timestamp(), t);
  }
}

TEST(EventData, NullSharedDataReadsAsEmptyAndWritesNull) {
  Event e = Event::with_shared_data(ts("2024-01-01T00:00:00Z"), Duration{0},
                                    std::make_shared<const Json>(nullptr));
  // Readers get an empty object for null data, while raw_data() and the JSON form keep the null. A
  // write starts from an empty object.
  EXPECT_EQ(e.data(), Json::object());
  EXPECT_TRUE(e.raw_data().is_null());
  EXPECT_TRUE(e.to_json_dict()["data"].is_null());
  e.mutable_data()["k"] = 1;
  EXPECT_EQ(dump_spaced(e.data()), R"({"k": 1})");
}

}  // namespace
}  // namespace hl::core
