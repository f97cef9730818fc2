// The in-memory index against the storage it stands in front of: random sequences of every
// write, with reads of many ranges in between, must read the same from the index as from the
// storage itself, byte for byte.
#include <gtest/gtest.h>

#include <random>

#include "core/errors.h"
#include "datastore/storages/indexed.h"
#include "datastore/storages/orm.h"
#include "datastore/storages/sqlite.h"
#include "tests/testing/testing.h"

namespace hl::datastore {
namespace {

using core::Duration;
using core::Json;
using core::Timestamp;

const Timestamp T0 = testing::ts("2021-03-01T00:00:00Z");

std::string text_of(const EventList& events) {
  std::string out;
  for (const auto& e : events) out += e->to_json_str() + "\n";
  return out;
}

struct Method {
  const char* name;
  std::unique_ptr<AbstractStorage> (*open)(const std::string& file);
};

const Method METHODS[] = {
    {"orm",
     [](const std::string& file) -> std::unique_ptr<AbstractStorage> {
       return std::make_unique<OrmStorage>(StorageSettings{.filepath = file});
     }},
    {"sqlite",
     [](const std::string& file) -> std::unique_ptr<AbstractStorage> {
       return std::make_unique<SqliteStorage>(StorageSettings{.filepath = file});
     }},
};

// Drives one IndexedStorage with random writes and compares its reads with its storage's.
class Fuzz {
 public:
  Fuzz(const Method& method, const std::string& file, unsigned seed)
      : indexed_(method.open(file), IndexSettings{.build_on_read = true}), rng_(seed) {
    for (const char* b : BUCKETS) create(b);
  }

  // `steps` random writes; with `bulk`, bucket "a" first gets that many events at once, so that
  // its wide reads are large ones.
  void run(int steps, int bulk = 0) {
    EventList many;
    for (int i = 0; i < bulk; ++i) many.push_back(event());
    if (bulk > 0) indexed_.insert_many("a", many);
    for (int i = 0; i < steps; ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      write();
      if (pick(4) == 0) compare(BUCKETS[pick(2)]);
      if (::testing::Test::HasFailure()) return;
    }
    for (const char* b : BUCKETS) compare(b);
  }

 private:
  static constexpr const char* BUCKETS[] = {"a", "b"};

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void create(const std::string& b) {
    core::BucketRecord record = testing::bucket_record(b);
    record.type = "window";
    indexed_.create_bucket(record);
  }

  // A time within three days, whole milliseconds (as events hold them).
  Timestamp time() { return T0 + std::chrono::milliseconds{pick(3 * 86'400) * 1000 + pick(3)}; }

  EventPtr event() {
    // Durations from zero to two hours; some with microseconds, some exactly zero.
    const int kind = pick(4);
    const Duration d = kind == 0   ? Duration{0}
                       : kind == 1 ? Duration{std::int64_t{pick(7'200'000)} * 1000 + pick(1000)}
                                   : std::chrono::seconds{pick(600)};
    // Mostly data that many events share; now and then data of its own, whose object the index
    // drops again once its event is replaced or deleted.
    const std::string app =
        pick(6) == 0 ? "own" + std::to_string(unique_++) : "x" + std::to_string(pick(5));
    return core::make_event(time(), d, Json{{"app", app}});
  }

  // The id of one of the bucket's events (or of none), read from the storage itself.
  std::int64_t some_id(const std::string& b) {
    const EventList all = indexed_.storage().get_events(b, -1, std::nullopt, std::nullopt);
    if (all.empty() || pick(8) == 0) return 1'000'000 + pick(10);
    return *all[pick(static_cast<int>(all.size()))]->int_id();
  }

  void write() {
    const std::string b = BUCKETS[pick(2)];
    try {
      switch (pick(12)) {
        case 0:
        case 1:
        case 2:
        case 3:
          indexed_.insert_one(b, event());
          break;
        case 4: {  // carrying an id: of this bucket, of the other one, or of none
          auto e = event();
          e->set_id(some_id(BUCKETS[pick(2)]));
          indexed_.insert_one(b, e);
          break;
        }
        case 5: {
          EventList list;
          const bool with_ids = pick(2) == 0;
          for (int n = pick(4); n >= 0; --n) {
            list.push_back(event());
            if (with_ids) list.back()->set_id(some_id(b));
          }
          indexed_.insert_many(b, list);
          break;
        }
        case 6:
          indexed_.replace(b, some_id(b), *event());
          break;
        case 7:
        case 8: {  // a heartbeat: the last event extended, or given a later time
          const EventList last = indexed_.get_events(b, 1, std::nullopt, std::nullopt);
          auto e = last.empty() ? event() : core::copy_event(*last.front());
          e->set_duration(e->duration() + std::chrono::seconds{pick(30)});
          if (pick(3) == 0) e->set_timestamp(time());
          indexed_.replace_last(b, *e);
          break;
        }
        case 9:
        case 10:
          (void)indexed_.delete_event(b, some_id(b));
          break;
        default:
          if (pick(10) == 0) {
            indexed_.delete_bucket(b);
            create(b);
          }
      }
    } catch (const core::NotFoundError&) {
      // replace of a missing event, replace_last on an empty bucket: the method's own answer
    }
  }

  // Range bounds: none, the edges of stored events (to the microsecond), random times.
  std::vector<std::optional<Timestamp>> bounds(const std::string& b) {
    std::vector<std::optional<Timestamp>> out = {std::nullopt, T0, T0 + std::chrono::days{4}};
    const EventList all = indexed_.storage().get_events(b, -1, std::nullopt, std::nullopt);
    for (int i = 0; i < 2 && !all.empty(); ++i) {
      const auto& e = all[pick(static_cast<int>(all.size()))];
      out.push_back(e->timestamp());
      out.push_back(e->end());
      out.push_back(e->end() + std::chrono::microseconds{pick(1000)} -
                    std::chrono::milliseconds{1});
    }
    for (int i = 0; i < 2; ++i) out.push_back(time());
    return out;
  }

  void compare(const std::string& b) {
    AbstractStorage& plain = indexed_.storage();
    const auto edges = bounds(b);
    for (const auto& start : edges) {
      for (const auto& end : edges) {
        if (start && end && *end < *start) continue;
        for (std::int64_t limit : {-1, 1, 3}) {
          SCOPED_TRACE(b + " limit " + std::to_string(limit) + " start " +
                       (start ? core::format_iso(*start) : "none") + " end " +
                       (end ? core::format_iso(*end) : "none"));
          ASSERT_EQ(text_of(indexed_.get_events(b, limit, start, end)),
                    text_of(plain.get_events(b, limit, start, end)));
        }
        ASSERT_EQ(indexed_.get_eventcount(b, start, end), plain.get_eventcount(b, start, end));
      }
    }
    EXPECT_TRUE(indexed_.indexed(b)) << "reads above were answered by the storage";
  }

  IndexedStorage indexed_;
  std::mt19937 rng_;
  int unique_ = 0;
};

TEST(IndexedStorage, ReadsWhatItsStorageReadsThroughRandomWrites) {
  for (const auto& method : METHODS) {
    for (unsigned seed : {1u, 2u}) {
      SCOPED_TRACE(std::string(method.name) + " seed " + std::to_string(seed));
      testing::TempDir dir;
      Fuzz(method, (dir.path() / "db").string(), seed).run(300);
    }
    SCOPED_TRACE(std::string(method.name) + " with 700 events first");
    testing::TempDir dir;
    Fuzz(method, (dir.path() / "db").string(), 3).run(150, 700);
  }
}

// Indexes hold at most the capacity: indexing one more bucket drops the least recently read,
// and a bucket larger than the capacity is read from the storage.
TEST(IndexedStorage, KeepsWithinItsCapacity) {
  for (const auto& method : METHODS) {
    SCOPED_TRACE(method.name);
    testing::TempDir dir;
    IndexedStorage s(method.open((dir.path() / "db").string()),
                     IndexSettings{.capacity_events = 5, .build_on_read = true});
    for (const char* b : {"two", "three", "six"}) {
      s.create_bucket(testing::bucket_record(b, "2021-01-01T00:00:00+00:00"));
    }
    auto fill = [&](const std::string& b, int n) {
      for (int i = 0; i < n; ++i) {
        s.insert_one(b, core::make_event(T0 + std::chrono::minutes{i}, Duration{0}, Json{}));
      }
    };
    fill("two", 2);
    fill("three", 3);
    fill("six", 6);
    EXPECT_EQ(s.get_eventcount("two", std::nullopt, std::nullopt), 2);
    EXPECT_EQ(s.get_eventcount("three", std::nullopt, std::nullopt), 3);
    EXPECT_TRUE(s.indexed("two"));
    EXPECT_TRUE(s.indexed("three"));
    EXPECT_EQ(s.indexed_events(), 5u);

    EXPECT_EQ(s.get_events("six", -1, std::nullopt, std::nullopt).size(), 6u);
    EXPECT_FALSE(s.indexed("six")) << "larger than the capacity";

    fill("three", 1);  // now 6 held: over the capacity until the next index is built
    s.delete_bucket("three");
    EXPECT_EQ(s.indexed_events(), 2u) << "a deleted bucket's index is dropped";
    s.create_bucket(testing::bucket_record("three", "2021-01-01T00:00:00+00:00"));
    fill("three", 4);
    EXPECT_EQ(s.get_eventcount("three", std::nullopt, std::nullopt), 4);
    EXPECT_TRUE(s.indexed("three"));
    EXPECT_FALSE(s.indexed("two")) << "the least recently read index makes room";
    EXPECT_EQ(s.indexed_events(), 4u);
  }
}

// With builds in the background, a read of all events over more than a week (or unbounded)
// indexes the bucket in the reading thread; narrower reads, limited ones and counts are answered
// by the storage and leave the build to the background thread (which waits for reads to go
// quiet: after these reads it has not started yet).
TEST(IndexedStorage, WideReadsBuildTheIndexFirst) {
  struct Case {
    const char* name;
    std::int64_t limit;
    std::optional<Timestamp> start, end;
    bool built;
  };
  const Case cases[] = {
      {"unbounded", -1, std::nullopt, std::nullopt, true},
      {"from a start on", -1, T0, std::nullopt, true},
      {"eight days", -1, T0, T0 + std::chrono::days{8}, true},
      {"a day", -1, T0, T0 + std::chrono::days{1}, false},
      {"the newest ten", 10, std::nullopt, std::nullopt, false},
  };
  for (const auto& method : METHODS) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(method.name) + ", " + c.name);
      testing::TempDir dir;
      IndexedStorage s(method.open((dir.path() / "db").string()));
      s.create_bucket(testing::bucket_record("b", "2021-01-01T00:00:00+00:00"));
      for (int i = 0; i < 50; ++i) {
        s.insert_one("b", core::make_event(T0 + std::chrono::hours{6 * i}, std::chrono::hours{1},
                                           Json{{"i", i}}));
      }
      const std::string read = text_of(s.get_events("b", c.limit, c.start, c.end));
      EXPECT_EQ(s.indexed("b"), c.built);
      EXPECT_EQ(read, text_of(s.storage().get_events("b", c.limit, c.start, c.end)));
    }
  }
}

}  // namespace
}  // namespace hl::datastore
