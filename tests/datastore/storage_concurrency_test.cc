// Many threads on one storage object: every operation runs whole under the storage's mutex, and
// the SQLite method's background commit never cuts into an operation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "datastore/storages/memory.h"
#include "datastore/storages/orm.h"
#include "datastore/storages/sqlite.h"
#include "tests/datastore/db_testing.h"

namespace hl::datastore {
namespace {

using testing::ev;

// Writers insert and extend their own bucket's events while a reader reads and the clock runs
// fast enough for the background commit to fire between operations.
void hammer(AbstractStorage& storage, testing_db::SharedClock* clock, int per_writer) {
  constexpr int WRITERS = 3;
  for (int w = 0; w < WRITERS; ++w) {
    storage.create_bucket(testing::bucket_record("b" + std::to_string(w)));
  }
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < WRITERS; ++w) {
    threads.emplace_back([&, w] {
      const std::string bucket = "b" + std::to_string(w);
      for (int i = 0; i < per_writer; ++i) {
        auto e = ev("2021-01-01T10:00:00Z", 1, {{"i", i}});
        e->set_timestamp(e->timestamp() + std::chrono::seconds{i});
        storage.insert_one(bucket, e);
        e->set_duration(std::chrono::seconds{2});
        storage.replace_last(bucket, *e);
      }
    });
  }
  std::thread reader([&] {
    while (!done) {
      for (int w = 0; w < WRITERS; ++w) {
        (void)storage.get_events("b" + std::to_string(w), 5, std::nullopt, std::nullopt);
        (void)storage.buckets();
      }
      if (clock) clock->advance(std::chrono::seconds{3});
    }
  });
  for (auto& t : threads) t.join();
  done = true;
  reader.join();
  for (int w = 0; w < WRITERS; ++w) {
    const std::string bucket = "b" + std::to_string(w);
    SCOPED_TRACE(bucket);
    EXPECT_EQ(storage.get_eventcount(bucket, std::nullopt, std::nullopt), per_writer);
    for (const auto& e : storage.get_events(bucket, -1, std::nullopt, std::nullopt)) {
      EXPECT_EQ(e->duration(), std::chrono::seconds{2}) << e->repr();
    }
  }
}

TEST(StorageConcurrency, Memory) {
  MemoryStorage storage;
  hammer(storage, nullptr, 300);
}

TEST(StorageConcurrency, SqliteWithBackgroundCommit) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "sqlite.db").string();
  testing_db::SharedClock clock{core::now_utc()};
  {
    SqliteStorage storage({.filepath = path}, clock, std::chrono::milliseconds{1});
    hammer(storage, &clock, 300);
  }
  EXPECT_EQ(testing_db::committed_events(path), 900);
}

TEST(StorageConcurrency, Orm) {
  testing::TempDir dir;
  OrmStorage storage({.filepath = (dir.path() / "orm.db").string()});
  hammer(storage, nullptr, 10);
}

}  // namespace
}  // namespace hl::datastore
