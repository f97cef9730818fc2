// The in-memory index under many threads: heartbeats (insert, then replace of the last event),
// deletes of recent events, buckets deleted and created again and range reads all at once, with
// indexes built in the background meanwhile; writes while a read holds the index. Afterwards
// every index reads what its storage reads.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "core/errors.h"
#include "datastore/storages/indexed.h"
#include "datastore/storages/orm.h"
#include "datastore/storages/sqlite.h"
#include "tests/datastore/db_testing.h"

namespace hl::datastore {
namespace {

using core::Json;

const core::Timestamp T0 = testing::ts("2021-01-01T10:00:00Z");

std::string text_of(const EventList& events) {
  std::string out;
  for (const auto& e : events) out += e->to_json_str() + "\n";
  return out;
}

void create(AbstractStorage& s, const std::string& b) {
  s.create_bucket(testing::bucket_record(b, "2021-01-01T00:00:00+00:00"));
}

// Waits until the bucket is indexed (each read asks for it); false after 20 s.
bool await_index(IndexedStorage& s, const std::string& b) {
  for (int i = 0; i < 20'000; ++i) {
    (void)s.get_eventcount(b, std::nullopt, std::nullopt);
    if (s.indexed(b)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return false;
}

void hammer(IndexedStorage& s, int per_writer) {
  const std::vector<std::string> writers = {"w0", "w1"};
  for (const auto& b : writers) create(s, b);
  create(s, "churn");
  std::atomic<int> running{static_cast<int>(writers.size())};
  std::vector<std::thread> threads;
  for (const auto& b : writers) {
    threads.emplace_back([&, b] {
      for (int i = 0; i < per_writer; ++i) {
        auto e = core::make_event(T0 + std::chrono::seconds{i}, std::chrono::seconds{1},
                                  Json{{"i", i % 3}});
        s.insert_one(b, e);
        e->set_duration(std::chrono::seconds{2});
        try {
          s.replace_last(b, *e);
        } catch (const core::NotFoundError&) {
          // the deleter took the bucket's only event (the older layout says so)
        }
      }
      --running;
    });
    threads.emplace_back([&, b] {  // deletes the third newest event now and then
      while (running > 0) {
        const EventList newest = s.get_events(b, 3, std::nullopt, std::nullopt);
        if (newest.size() == 3) (void)s.delete_event(b, *newest.back()->int_id());
        std::this_thread::sleep_for(std::chrono::microseconds{300});
      }
    });
  }
  threads.emplace_back([&] {  // a bucket filled, read, deleted and created again
    while (running > 0) {
      for (int i = 0; i < 20; ++i) {
        s.insert_one("churn", core::make_event(T0 + std::chrono::seconds{i},
                                               std::chrono::seconds{1}, Json{{"i", i}}));
      }
      (void)s.get_events("churn", -1, T0, T0 + std::chrono::seconds{10});
      s.delete_bucket("churn");
      create(s, "churn");
    }
  });
  threads.emplace_back([&] {  // range reads and counts
    while (running > 0) {
      for (const auto& b : writers) {
        (void)s.get_events(b, -1, T0 + std::chrono::seconds{20}, T0 + std::chrono::seconds{40});
        (void)s.get_eventcount(b, T0, std::nullopt);
      }
    }
  });
  for (auto& t : threads) t.join();

  for (const std::string b : {"w0", "w1", "churn"}) {
    SCOPED_TRACE(b);
    ASSERT_TRUE(await_index(s, b));
    const std::optional<core::Timestamp> bounds[] = {std::nullopt, T0 + std::chrono::seconds{50},
                                                     T0 + std::chrono::seconds{per_writer / 2}};
    for (const auto& start : bounds) {
      for (const auto& end : bounds) {
        EXPECT_EQ(text_of(s.get_events(b, -1, start, end)),
                  text_of(s.storage().get_events(b, -1, start, end)));
        EXPECT_EQ(s.get_eventcount(b, start, end), s.storage().get_eventcount(b, start, end));
      }
    }
  }
  EXPECT_GT(s.get_eventcount("w0", std::nullopt, std::nullopt), 0);
}

// A bucket of several build pages is indexed while another thread writes into it: heartbeats at
// its newest end, old events replaced so that they move across the pages not yet read, deletes
// of old events. The writes go on during the build (it holds the bucket only before and after
// its read) and every one of them is in the index once it is built.
void write_during_build(IndexedStorage& s) {
  create(s, "b");
  const int n = 3 * static_cast<int>(IndexedStorage::BUILD_PAGE_EVENTS) + 100;
  EventList old;
  for (int i = 0; i < n; ++i) {
    old.push_back(core::make_event(T0 + std::chrono::seconds{i}, std::chrono::seconds{1},
                                   Json{{"i", i % 5}}));
  }
  s.insert_many("b", old);  // the index is not built yet
  const EventList stored = s.storage().get_events("b", -1, std::nullopt, std::nullopt);
  std::vector<std::int64_t> oldest_ids;  // the oldest events, read by the build's last pages
  for (auto it = stored.rbegin(); it != stored.rbegin() + 200; ++it) {
    oldest_ids.push_back(*(*it)->int_id());
  }

  (void)s.get_eventcount("b", std::nullopt, std::nullopt);  // asks for the build
  int written = 0;
  for (int i = 0; !s.indexed("b") || i < 10; ++i) {
    ASSERT_LT(i, 200'000) << "not indexed";
    auto e = core::make_event(T0 + std::chrono::seconds{n + i}, std::chrono::seconds{1},
                              Json{{"hb", i}});
    s.insert_one("b", e);
    e->set_duration(std::chrono::seconds{2});
    s.replace_last("b", *e);
    // Even positions are deleted, odd ones replaced (the older layout refuses to replace an
    // event that is gone).
    const std::size_t at = static_cast<std::size_t>(i) % oldest_ids.size();
    const std::int64_t id = oldest_ids[at];
    if (at % 2 == 0) {
      (void)s.delete_event("b", id);
    } else {
      s.replace("b", id,
                *core::make_event(T0 + std::chrono::seconds{2 * n + i}, std::chrono::seconds{0},
                                  Json{{"moved", i}}));
    }
    ++written;
    if (!s.indexed("b")) std::this_thread::sleep_for(std::chrono::microseconds{200});
  }
  EXPECT_GT(written, 10);
  EXPECT_EQ(text_of(s.get_events("b", -1, std::nullopt, std::nullopt)),
            text_of(s.storage().get_events("b", -1, std::nullopt, std::nullopt)));
  EXPECT_EQ(s.get_eventcount("b", std::nullopt, std::nullopt),
            s.storage().get_eventcount("b", std::nullopt, std::nullopt));
}

// Holds the first read of a bucket's index that comes after arm() until release().
class ReadGate {
 public:
  IndexedStorage::ReadHold hold() {
    return [this](const std::string& bucket_id) {
      std::unique_lock lock(mutex_);
      if (!armed_ || bucket_id != bucket_) return;
      armed_ = false;
      inside_ = true;
      cv_.notify_all();
      cv_.wait(lock, [this] { return open_; });
    };
  }
  void arm(const std::string& bucket_id) {
    std::scoped_lock lock(mutex_);
    bucket_ = bucket_id;
    armed_ = true;
  }
  // True once a read is held; false after 20 s.
  bool await_inside() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds{20}, [this] { return inside_; });
  }
  void release() {
    std::scoped_lock lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string bucket_;
  bool armed_ = false;
  bool inside_ = false;
  bool open_ = false;
};

// While a read of the whole bucket holds its index, writes to that bucket (a heartbeat's insert
// and replace of the last event, a replace that moves an old event to the newest end, a delete)
// all end, and a narrow read sees them. The held read answers what the index held when it began;
// a wide read begun after the writes waits and sees them, and so does every read afterwards.
void writes_during_a_held_read(std::unique_ptr<AbstractStorage> storage) {
  ReadGate gate;
  IndexedStorage s(std::move(storage), IndexSettings{.build_on_read = true}, gate.hold());
  create(s, "b");
  for (int i = 0; i < 50; ++i) {
    s.insert_one("b", core::make_event(T0 + std::chrono::seconds{i}, std::chrono::seconds{1},
                                       Json{{"i", i % 3}}));
  }
  (void)s.get_eventcount("b", std::nullopt, std::nullopt);
  ASSERT_TRUE(s.indexed("b"));
  auto whole = [](AbstractStorage& from) {
    return text_of(from.get_events("b", -1, std::nullopt, std::nullopt));
  };
  const EventList oldest = s.get_events("b", -1, std::nullopt, T0 + std::chrono::seconds{10});
  const std::string before = whole(s);

  gate.arm("b");
  std::string held;
  std::thread reader([&] { held = whole(s); });
  std::mutex done_mutex;
  std::condition_variable done_cv;
  bool written = false;
  std::string narrow;
  std::string later;
  std::thread writer([&] {
    if (!gate.await_inside()) return;
    auto hb =
        core::make_event(T0 + std::chrono::seconds{100}, std::chrono::seconds{1}, Json{{"hb", 1}});
    s.insert_one("b", hb);
    hb->set_duration(std::chrono::seconds{3});
    s.replace_last("b", *hb);
    s.replace("b", *oldest.back()->int_id(),
              *core::make_event(T0 + std::chrono::seconds{200}, std::chrono::seconds{0},
                                Json{{"moved", 1}}));
    (void)s.delete_event("b", *oldest.front()->int_id());
    narrow = text_of(s.get_events("b", 3, std::nullopt, std::nullopt));
    {
      std::scoped_lock lock(done_mutex);
      written = true;
    }
    done_cv.notify_all();
  });
  bool ended;
  {
    std::unique_lock lock(done_mutex);
    ended = done_cv.wait_for(lock, std::chrono::seconds{20}, [&] { return written; });
  }
  std::thread late_reader;
  if (ended) late_reader = std::thread([&] { later = whole(s); });
  gate.release();
  reader.join();
  writer.join();
  if (late_reader.joinable()) late_reader.join();
  ASSERT_TRUE(ended) << "the writes waited for the read";

  EXPECT_EQ(held, before);
  EXPECT_EQ(narrow, text_of(s.storage().get_events("b", 3, std::nullopt, std::nullopt)));
  EXPECT_NE(narrow.find("moved"), std::string::npos);
  EXPECT_EQ(later, whole(s.storage()));
  EXPECT_NE(later, before);
  EXPECT_TRUE(s.indexed("b"));
  EXPECT_EQ(whole(s), whole(s.storage()));
  EXPECT_EQ(s.get_eventcount("b", T0, std::nullopt),
            s.storage().get_eventcount("b", T0, std::nullopt));
}

TEST(IndexedStorageConcurrency, SqliteWritesDuringAHeldRead) {
  testing::TempDir dir;
  testing_db::SharedClock clock{core::now_utc()};
  writes_during_a_held_read(std::make_unique<SqliteStorage>(
      StorageSettings{.filepath = (dir.path() / "sqlite.db").string()}, clock,
      std::chrono::milliseconds{1}));
}

TEST(IndexedStorageConcurrency, OrmWritesDuringAHeldRead) {
  testing::TempDir dir;
  writes_during_a_held_read(
      std::make_unique<OrmStorage>(StorageSettings{.filepath = (dir.path() / "orm.db").string()}));
}

TEST(IndexedStorageConcurrency, SqliteWritesDuringABuild) {
  testing::TempDir dir;
  testing_db::SharedClock clock{core::now_utc()};
  IndexedStorage s(std::make_unique<SqliteStorage>(
      StorageSettings{.filepath = (dir.path() / "sqlite.db").string()}, clock,
      std::chrono::milliseconds{1}));
  write_during_build(s);
}

TEST(IndexedStorageConcurrency, OrmWritesDuringABuild) {
  testing::TempDir dir;
  IndexedStorage s(
      std::make_unique<OrmStorage>(StorageSettings{.filepath = (dir.path() / "orm.db").string()}));
  write_during_build(s);
}

TEST(IndexedStorageConcurrency, SqliteWithBackgroundCommit) {
  testing::TempDir dir;
  testing_db::SharedClock clock{core::now_utc()};
  IndexedStorage s(std::make_unique<SqliteStorage>(
      StorageSettings{.filepath = (dir.path() / "sqlite.db").string()}, clock,
      std::chrono::milliseconds{1}));
  hammer(s, 300);
}

TEST(IndexedStorageConcurrency, Orm) {
  testing::TempDir dir;
  IndexedStorage s(
      std::make_unique<OrmStorage>(StorageSettings{.filepath = (dir.path() / "orm.db").string()}));
  hammer(s, 100);
}

}  // namespace
}  // namespace hl::datastore
