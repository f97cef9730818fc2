// The storage contract, event operations: one table of cases for every method, with the
// differences between the methods asserted as their traits declare them.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/errors.h"
#include "datastore/errors.h"
#include "tests/datastore/contract.h"

namespace hl::datastore::contract {
namespace {

using testing::ev;
using testing::secs;
using testing::ts;

// Adds nothing to StorageContract; the class gives the event tests a suite of their own. Every
// test body below runs once for each type in Methods, and traits() picks the expected result where
// the methods differ. A new difference therefore belongs in the traits, not in a check on the
// type.
template <typename M>
class EventContract : public StorageContract<M> {};
TYPED_TEST_SUITE(EventContract, Methods, MethodNames);

// The four events separate the two orders. By end they run 11:00 (n0), 10:31 (n1 and n3), 10:15:05
// (n2); by start 10:30 (n1 and n3), 10:15 (n2), 10:00 (n0). Under both orders the tie goes to the
// event inserted later, so 3 stands before 1.
TYPED_TEST(EventContract, OrderOfGetEvents) {
  this->put("b", "2021-01-01T10:00:00Z", 3600, 0);  // ends 11:00
  this->put("b", "2021-01-01T10:30:00Z", 60, 1);    // ends 10:31
  this->put("b", "2021-01-01T10:15:00Z", 5, 2);     // ends 10:15:05
  this->put("b", "2021-01-01T10:30:00Z", 60, 3);    // same start and end as n1, inserted later
  const auto got = this->ns(this->storage().get_events("b", -1, {}, {}));
  if (this->traits().last_event_order == LastEventOrder::latest_end) {
    EXPECT_EQ(got, (std::vector<int>{0, 3, 1, 2})) << "latest end first";
  } else {
    EXPECT_EQ(got, (std::vector<int>{3, 1, 2, 0})) << "latest start first";
  }
}

// Read page by page, a bucket comes out as one whole read lists it, ties and all (memory: the
// whole read filtered). Pages of another bucket and of an empty one hold nothing of this one.
TYPED_TEST(EventContract, PagesOfAWholeRead) {
  this->put("b", "2021-01-01T10:00:00Z", 3600, 0);
  this->put("b", "2021-01-01T10:30:00Z", 60, 1);
  this->put("b", "2021-01-01T10:15:00Z", 5, 2);
  this->put("b", "2021-01-01T10:30:00Z", 60, 3);
  // 10:59 plus 60 seconds is 11:00, the end of n0 too, so a method ordering by end has a second
  // tie for a page boundary to fall into.
  this->put("b", "2021-01-01T10:59:00Z", 60, 4);  // ends with n0
  this->put("b", "2021-01-01T09:00:00Z", 0, 5);
  this->put("other", "2021-01-01T10:20:00Z", 1, 9);
  const auto whole = this->ns(this->storage().get_events("b", -1, {}, {}));
  // The whole read above still runs for every method; the page reads below are for methods whose
  // events share one id sequence.
  if (this->traits().event_ids != EventIds::shared_rows) GTEST_SKIP() << "ids are per bucket";
  // Six events are read with sizes that divide six evenly (1, 2, 6), leave a short last page (4
  // gives 4 and 2) or exceed the bucket (100).
  for (const std::int64_t size : {1, 2, 4, 6, 100}) {
    SCOPED_TRACE(size);
    std::vector<int> paged;
    std::optional<AbstractStorage::PageCursor> after;
    // Size 1 needs the most reads, six full pages and an empty one. The limit of ten leaves room
    // for that and still ends the loop if a cursor fails to move forward.
    for (int pages = 0; pages < 10; ++pages) {
      const auto page = this->storage().get_events_page("b", size, after);
      ASSERT_LE(static_cast<std::int64_t>(page.size()), size);
      for (int n : this->ns(page)) paged.push_back(n);
      // A page shorter than asked for is the end of the bucket. When the size divides six, the end
      // shows only as one more, empty page: size 2 reads 2, 2, 2 and 0. The check also keeps
      // back() below from meeting an empty page.
      if (static_cast<std::int64_t>(page.size()) < size) break;
      // The cursor is made from the last event of the page, so the next page has to resume right
      // behind that event, even in the middle of a tie.
      after = this->storage().cursor_at(*page.back());
    }
    EXPECT_EQ(paged, whole);
  }
  this->create("empty");
  EXPECT_TRUE(this->storage().get_events_page("empty", 10, std::nullopt).empty());
  EXPECT_EQ(this->ns(this->storage().get_events_page("other", 10, std::nullopt)),
            std::vector<int>{9});
}

// Scanned page by page (each method in its own order), a bucket gives each of its events once,
// the last page says so (no cursor) and the pages stop there; nothing of another bucket.
TYPED_TEST(EventContract, ScansOfAWholeBucket) {
  this->put("b", "2021-01-01T10:00:00Z", 3600, 0);
  this->put("other", "2021-01-01T10:20:00Z", 1, 9);
  this->put("b", "2021-01-01T10:30:00Z", 60, 1);
  this->put("b", "2021-01-01T10:15:00Z", 5, 2);
  this->put("b", "2021-01-01T10:30:00Z", 60, 3);
  this->put("b", "2021-01-01T09:00:00Z", 0, 4);
  this->put("b", "2021-01-01T10:59:00Z", 60, 5);
  if (this->traits().event_ids != EventIds::shared_rows) GTEST_SKIP() << "ids are per bucket";
  // Collects a whole bucket through scan_events. It checks the page size with EXPECT because
  // gtest's ASSERT macros return without a value, which a lambda returning a vector does not
  // allow.
  auto scan = [&](const std::string& bucket, std::int64_t size) {
    std::vector<int> got;
    std::optional<AbstractStorage::PageCursor> after;
    for (int pages = 0; pages < 10; ++pages) {
      auto page = this->storage().scan_events(bucket, size, after);
      EXPECT_LE(static_cast<std::int64_t>(page.events.size()), size);
      for (int n : this->ns(page.events)) got.push_back(n);
      // Unlike the loop over get_events_page, this one stops at the absent cursor and not at a
      // short page, so the storage itself has to report the end.
      if (!page.next) break;
      after = page.next;
    }
    // Sorting removes the method's own order from the comparison but keeps repeats, so an event
    // delivered twice still makes the result differ from the expected list.
    std::sort(got.begin(), got.end());
    return got;
  };
  for (const std::int64_t size : {1, 2, 3, 5, 6, 100}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(scan("b", size), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(scan("other", size), std::vector<int>{9});
  }
  this->create("empty");
  const auto empty = this->storage().scan_events("empty", 10, std::nullopt);
  EXPECT_TRUE(empty.events.empty());
  EXPECT_FALSE(empty.next.has_value());
}

// Both bounds of the range 10:00 to 11:00 are inclusive: n4 ends at 10:00 and n3 starts at 11:00,
// and both are returned. n2 ends at 08:30 and n6 starts a millisecond after the end, so neither
// is. n5 runs from 09:00 the day before to 11:00, which covers the whole range but starts 25 hours
// ahead of it.
TYPED_TEST(EventContract, RangeReadsAndCounts) {
  auto& s = this->storage();
  this->put("b", "2021-01-02T09:30:00Z", 3600, 0);       // 09:30-10:30, overlaps the start
  this->put("b", "2021-01-02T10:30:00Z", 3600, 1);       // 10:30-11:30, overlaps the end
  this->put("b", "2021-01-02T08:00:00Z", 1800, 2);       // ends before the range
  this->put("b", "2021-01-02T11:00:00Z", 0, 3);          // starts exactly at the end bound
  this->put("b", "2021-01-02T09:59:00Z", 60, 4);         // ends exactly at the start bound
  this->put("b", "2021-01-01T09:00:00Z", 26 * 3600, 5);  // started 25 hours before the start
  this->put("b", "2021-01-02T11:00:00.001Z", 1, 6);      // starts after the end bound
  const auto start = ts("2021-01-02T10:00:00Z");
  const auto end = ts("2021-01-02T11:00:00Z");

  const auto events = s.get_events("b", -1, start, end);
  std::vector<int> got = this->ns(events);
  std::sort(got.begin(), got.end());
  // These methods look back 24 hours from the start bound, so n5 with its 25 hours is not found
  // although it overlaps the range. Their count agrees with their read, four events in both.
  if (this->traits().range_read == RangeRead::look_back_cut) {
    EXPECT_EQ(got, (std::vector<int>{0, 1, 3, 4})) << "the 24-hour look-back drops n5";
    EXPECT_EQ(s.get_eventcount("b", start, end), 4);
    // n0 shows the cut at the start (09:30 becomes 10:00) and n1 the cut at the end (11:30 becomes
    // 11:00).
    for (const auto& e : events) {
      SCOPED_TRACE(e->repr());
      EXPECT_GE(e->timestamp(), start) << "cut to the start bound";
      EXPECT_LE(e->end(), end) << "cut to the end bound";
    }
  } else {
    EXPECT_EQ(got, (std::vector<int>{0, 1, 3, 4, 5}));
    for (const auto& e : events) {
      if (e->data()["n"] == 0) {
        EXPECT_EQ(e->timestamp(), ts("2021-01-02T09:30:00Z")) << "not cut";
      }
    }
    // Counting the events that start inside the range, or those the read returns.
    EXPECT_EQ(s.get_eventcount("b", start, end),
              this->traits().range_count == RangeCount::starts_inside ? 2 : 5);
  }
  // Without bounds all seven events count, including those that no range read above returned.
  EXPECT_EQ(s.get_eventcount("b", {}, {}), 7);
  EXPECT_EQ(s.get_eventcount("other", {}, {}), 0);
}

// The events last one second and start one second apart, so ordering by end and by start gives the
// same list and the table needs no traits.
TYPED_TEST(EventContract, Limits) {
  // The number is pasted in as the last digit of the seconds, so this loop works for n up to 9.
  for (int n = 0; n < 4; ++n) this->put("b", "2021-01-01T10:00:0" + std::to_string(n) + "Z", 1, n);
  struct Case {
    const char* name;
    std::int64_t limit;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"zero gives none", 0, {}},
      {"negative gives all", -1, {3, 2, 1, 0}},
      {"positive keeps the newest", 2, {3, 2}},
      {"more than there are", 10, {3, 2, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(this->ns(this->storage().get_events("b", c.limit, {}, {})), c.expected);
  }
}

// Inserts alternate between two buckets to show whether they share an id sequence. With ids per
// bucket the three ids are 0, 0 and 1, otherwise they rise across both buckets.
TYPED_TEST(EventContract, IdsOfNewEvents) {
  const auto a = this->put("b", "2021-01-01T10:00:00Z", 1, 0)->int_id();
  const auto b = this->put("other", "2021-01-01T10:00:00Z", 1, 1)->int_id();
  const auto c = this->put("b", "2021-01-01T10:00:01Z", 1, 2)->int_id();
  // Fatal on purpose: the optionals are dereferenced right after this.
  ASSERT_TRUE(a && b && c);
  if (this->traits().event_ids == EventIds::per_bucket) {
    EXPECT_EQ(std::vector<std::int64_t>({*a, *b, *c}), std::vector<std::int64_t>({0, 0, 1}));
    // Id 1 is the largest in "b". Once it is deleted the largest left is 0, so the next event gets
    // 1 again: a freed id at the top is reused.
    EXPECT_TRUE(this->storage().delete_event("b", 1));
    EXPECT_EQ(*this->put("b", "2021-01-01T10:00:02Z", 1, 3)->int_id(), 1) << "largest plus one";
  } else {
    EXPECT_LT(*a, *b) << "row ids shared by all buckets";
    EXPECT_LT(*b, *c);
    // Deletes the newest row, the one case where "largest plus one" would hand out the same id
    // again.
    EXPECT_TRUE(this->storage().delete_event("b", *c));
    EXPECT_GT(*this->put("b", "2021-01-01T10:00:02Z", 1, 3)->int_id(), *c) << "never reused";
  }
}

TYPED_TEST(EventContract, InsertOneHandsBackTheStoredEvent) {
  auto mine = ev("2021-01-01T10:00:00Z", 1, {{"n", 0}});
  const auto stored = this->storage().insert_one("b", mine);
  ASSERT_TRUE(stored->int_id());
  // In the branch where the caller's event stays without an id, this comparison holds between an
  // event with an id and one without, so equality must not depend on the id.
  EXPECT_EQ(*stored, *mine);
  if (!this->traits().insert_returns_callers_event) {
    EXPECT_NE(stored.get(), mine.get()) << "a copy";
    EXPECT_TRUE(mine->id().is_null()) << "the caller's event gets no id";
  } else {
    EXPECT_EQ(stored.get(), mine.get()) << "the caller's event, carrying the new id";
  }
  // Changes the returned event after the insert. A storage that kept this same object would now
  // read back 9 instead of 0.
  stored->mutable_data()["n"] = 9;
  EXPECT_EQ(this->storage().get_event("b", *stored->int_id())->data()["n"], 0)
      << "stored events are not shared with callers";
}

// Inserts events that already carry an id into "b". A method either ignores the id and adds a row
// each time, or treats it as an update: then a known id changes that event, an unknown one changes
// nothing, and the count stays the same.
TYPED_TEST(EventContract, InsertOneOfAnEventCarryingAnId) {
  auto& s = this->storage();
  const std::int64_t known = *this->put("b", "2021-01-01T10:00:00Z", 1, 0)->int_id();
  const std::int64_t foreign = *this->put("other", "2021-01-01T10:00:00Z", 1, 1)->int_id();
  struct Case {
    const char* name;
    std::int64_t id;
  };
  const Case cases[] = {{"an id the bucket holds", known},
                        {"an id that does not exist", 777},
                        {"an id of another bucket", foreign}};
  // The value of n that the event `known` should hold after each round. It stays 0 where carried
  // ids are ignored, because each insert then makes a new row.
  int expected_n = 0;
  // The cases write n as 6, 7 and 8, so the value read back tells which of them reached the event.
  // With shared ids it stays 6 after the first case; with ids per bucket the third case hits the
  // same id and makes it 8.
  int n = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew in each round, since methods that ignore the id grow the bucket by one every
    // time.
    const auto before = s.get_eventcount("b", {}, {});
    auto e = ev("2021-01-01T12:00:00Z", 2, {{"n", ++n}});
    e->set_id(c.id);
    s.insert_one("b", e);
    if (this->traits().carried_id == CarriedId::ignored) {
      EXPECT_EQ(s.get_eventcount("b", {}, {}), before + 1) << "the id is ignored";
      EXPECT_NE(e->int_id(), c.id) << "the caller's event gets the new id";
    } else {
      // With ids per bucket, "another bucket's id" is also this bucket's own.
      if (c.id == known) expected_n = n;
      EXPECT_EQ(s.get_eventcount("b", {}, {}), before);
    }
    EXPECT_EQ(s.get_event("b", known)->data()["n"], expected_n);
    EXPECT_EQ(s.get_event("other", foreign)->data()["n"], 1) << "other bucket untouched";
  }
}

// Here a carried id counts for every method, also for those whose insert_one ignores it. Of the
// three events with ids only `update` may take effect, and the two without ids are added. That
// leaves 14, 13 and 10, newest first; 11 or 12 in either bucket would mean that a foreign or
// unknown id was written.
TYPED_TEST(EventContract, InsertManyUpdatesOnlyTheBucketsOwnEvents) {
  auto& s = this->storage();
  const std::int64_t own = *this->put("b", "2021-01-01T10:00:00Z", 1, 0)->int_id();
  const std::int64_t foreign = *this->put("other", "2021-01-01T10:00:00Z", 1, 1)->int_id();
  auto update = ev("2021-01-01T10:00:00Z", 3, {{"n", 10}});
  update->set_id(own);
  auto steal = ev("2021-01-01T10:00:00Z", 3, {{"n", 11}});
  steal->set_id(foreign);
  auto ghost = ev("2021-01-01T10:00:00Z", 3, {{"n", 12}});
  ghost->set_id(777);
  core::EventList list = {update, steal, ghost, ev("2021-01-01T11:00:00Z", 1, {{"n", 13}}),
                          ev("2021-01-01T11:00:01Z", 1, {{"n", 14}})};
  // With ids per bucket `steal` would carry the id of the bucket's own event and be a second valid
  // update, turning the expected 10 into 11. It is the second element, hence begin() + 1.
  if (own == foreign) list.erase(list.begin() + 1);  // ids per bucket
  s.insert_many("b", list);
  EXPECT_EQ(this->ns(s.get_events("b", -1, {}, {})), (std::vector<int>{14, 13, 10}));
  EXPECT_EQ(this->ns(s.get_events("other", -1, {}, {})), (std::vector<int>{1}));
  // An empty list is accepted and changes nothing.
  s.insert_many("b", {});
  EXPECT_EQ(s.get_eventcount("b", {}, {}), 3);
}

// n0 runs from 10:00 to 12:00 and n1 from 11:00 to 11:01, so each is the last event under one of
// the two orders. Replacing the latest end removes n0 and leaves {1, 9}; replacing the latest
// start removes n1 and leaves {0, 9}.
TYPED_TEST(EventContract, ReplaceLastFollowsTheMethodsNotionOfLast) {
  auto& s = this->storage();
  this->put("b", "2021-01-01T10:00:00Z", 7200, 0);  // latest end
  this->put("b", "2021-01-01T11:00:00Z", 60, 1);    // latest start
  s.replace_last("b", *ev("2021-01-01T11:00:00Z", 120, {{"n", 9}}));
  auto got = this->ns(s.get_events("b", -1, {}, {}));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, this->traits().last_event_order == LastEventOrder::latest_end
                     ? std::vector<int>({1, 9})
                     : std::vector<int>({0, 9}));
}

// The twin event in "other" has equal times and was inserted first, so a lookup of the last event
// by time alone could pick the wrong bucket's row.
TYPED_TEST(EventContract, ReplaceLastLeavesOtherBucketsAlone) {
  auto& s = this->storage();
  this->put("other", "2021-01-01T10:00:00Z", 60, 1);
  this->put("b", "2021-01-01T10:00:00Z", 60, 0);  // same start and end in both buckets
  s.replace_last("b", *ev("2021-01-01T10:00:00Z", 60, {{"n", 9}}));
  EXPECT_EQ(this->ns(s.get_events("b", -1, {}, {})), (std::vector<int>{9}));
  EXPECT_EQ(this->ns(s.get_events("other", -1, {}, {})), (std::vector<int>{1}));
}

TYPED_TEST(EventContract, ReplaceLastOnAnEmptyBucket) {
  auto& s = this->storage();
  if (this->traits().replace_last_on_empty_throws) {
    EXPECT_THROW(s.replace_last("b", *ev("2021-01-01T10:00:00Z")), core::NotFoundError);
  } else {
    EXPECT_NO_THROW(s.replace_last("b", *ev("2021-01-01T10:00:00Z")));
  }
  // Whether or not the call throws, it must not turn into an insert.
  EXPECT_EQ(s.get_eventcount("b", {}, {}), 0);
}

TYPED_TEST(EventContract, ReplaceById) {
  auto& s = this->storage();
  const std::int64_t own = *this->put("b", "2021-01-01T10:00:00Z", 1, 0)->int_id();
  const std::int64_t foreign = *this->put("other", "2021-01-01T10:00:00Z", 1, 1)->int_id();
  const auto replacement = ev("2021-01-01T10:05:00Z", 4, {{"n", 7}});
  s.replace("b", own, *replacement);
  EXPECT_EQ(*s.get_event("b", own), *replacement);
  // The replacement carries no id of its own, and the event keeps the one it had.
  EXPECT_EQ(s.get_event("b", own)->int_id(), own);
  // An id the bucket does not hold changes nothing (some methods say so with an error).
  const auto missing = [&] { s.replace("b", foreign, *replacement); };
  // With ids per bucket `foreign` equals `own`, so the call finds an event in "b" and replaces it
  // once more. The throwing branch therefore suits only methods where the two ids differ.
  if (this->traits().replace_of_missing_event_throws) {
    EXPECT_THROW(missing(), core::NotFoundError);
  } else {
    EXPECT_NO_THROW(missing());
  }
  EXPECT_EQ(s.get_event("other", foreign)->data()["n"], 1);
}

TYPED_TEST(EventContract, GetAndDeleteByIdStayInsideTheBucket) {
  auto& s = this->storage();
  const std::int64_t own = *this->put("b", "2021-01-01T10:00:00Z", 1, 0)->int_id();
  const std::int64_t foreign = *this->put("other", "2021-01-01T10:00:00Z", 1, 1)->int_id();
  // With ids per bucket both are 0, and the lookup would rightly find the event of "b" itself.
  if (own != foreign) {  // not so with ids per bucket
    EXPECT_EQ(s.get_event("b", foreign), nullptr);
    EXPECT_FALSE(s.delete_event("b", foreign));
  }
  EXPECT_EQ(s.get_event("b", 777), nullptr);
  EXPECT_FALSE(s.delete_event("b", 777));
  EXPECT_TRUE(s.delete_event("b", own));
  // The second delete of the same id reports false, so the result tells whether a row was really
  // removed.
  EXPECT_FALSE(s.delete_event("b", own));
  EXPECT_EQ(s.get_eventcount("b", {}, {}), 0);
  EXPECT_EQ(s.get_eventcount("other", {}, {}), 1);
}

// Methods differ in reads on an unknown bucket: some answer as if it were empty, others throw
// NotFoundError. Inserts throw in both groups but with different types, DatabaseError where reads
// are empty and NotFoundError otherwise.
TYPED_TEST(EventContract, EventOperationsOnAMissingBucket) {
  auto& s = this->storage();
  if (this->traits().missing_bucket == MissingBucket::reads_empty) {
    EXPECT_EQ(s.get_event("nope", 1), nullptr);
    EXPECT_TRUE(s.get_events("nope", -1, {}, {}).empty());
    EXPECT_EQ(s.get_eventcount("nope", {}, {}), 0);
    EXPECT_THROW(s.insert_one("nope", ev("2021-01-01T10:00:00Z")), DatabaseError);
    EXPECT_THROW(s.insert_many("nope", {ev("2021-01-01T10:00:00Z")}), DatabaseError);
  } else {
    EXPECT_THROW((void)s.get_event("nope", 1), core::NotFoundError);
    EXPECT_THROW((void)s.get_events("nope", -1, {}, {}), core::NotFoundError);
    EXPECT_THROW((void)s.get_eventcount("nope", {}, {}), core::NotFoundError);
    EXPECT_THROW(s.insert_one("nope", ev("2021-01-01T10:00:00Z")), core::NotFoundError);
    EXPECT_THROW(s.insert_many("nope", {ev("2021-01-01T10:00:00Z")}), core::NotFoundError);
  }
  // The two are "b" and "other", so a failed insert must not create "nope" on the way.
  EXPECT_EQ(s.buckets().size(), 2u) << "no bucket appears";
}

// The events cover values that a stored form could lose: fractions of a second, a duration of one
// microsecond, one of three days, nested data with a null, text beyond ASCII, an empty object, and
// a start before 1970 whose end falls one second after the epoch.
TYPED_TEST(EventContract, EventsSurviveARestartUnchanged) {
  const core::EventList written = {
      ev("2021-06-20T12:00:00.250Z", 1.5, {{"app", "Code"}, {"title", "main.cc"}}),
      ev("2021-06-20T12:00:02Z", 0.000001, {{"nested", {{"a", {1, 2.5, nullptr}}}}}),
      ev("2021-06-20T12:00:03Z", 86400 * 3, {{"unicode", "Grüße 漢字 🎉"}, {"flag", true}}),
      ev("1969-12-31T23:59:59Z", 2, {{"before", "the epoch, ends after it"}}),
      ev("2021-06-20T12:00:04Z", 0, core::Json::object()),
  };
  // Inserts copies, because some methods write the new id into the caller's event and `written`
  // serves as the expectation later.
  for (const auto& e : written) this->storage().insert_one("b", core::copy_event(*e));
  this->reopen();
  if (!this->traits().durable) {
    EXPECT_TRUE(this->storage().buckets().empty()) << "nothing survives a restart";
    return;
  }
  auto read = this->storage().get_events("b", -1, {}, {});
  ASSERT_EQ(read.size(), written.size());
  // get_events lists the newest first. Both lists then go through the same stable sort, so the
  // comparison does not depend on the order a method reads in.
  std::reverse(read.begin(), read.end());
  std::stable_sort(read.begin(), read.end(), [](auto& a, auto& b) { return *a < *b; });
  auto expected = written;
  std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return *a < *b; });
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(expected[i]->repr());
    EXPECT_EQ(read[i]->timestamp(), expected[i]->timestamp());
    EXPECT_EQ(read[i]->duration(), expected[i]->duration());
    EXPECT_EQ(read[i]->data().dump(), expected[i]->data().dump()) << "same data, same key order";
  }
}

}  // namespace
}  // namespace hl::datastore::contract
