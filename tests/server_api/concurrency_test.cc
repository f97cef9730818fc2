// ServerAPI under concurrent callers: bucket creation, heartbeats with equal data, and heartbeats
// interleaved with the writes that drop the heartbeat cache. Also run under ThreadSanitizer.
#include <algorithm>
#include <atomic>
#include <latch>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "server/api/api.h"
#include "server/api/internal/device_id.h"
#include "tests/server_api/api_fixture.h"

namespace hl::server::testing {
namespace {

using core::Json;
using hl::testing::ev;
using hl::testing::secs;
using hl::testing::ts;

const Json X = {{"app", "x"}};
const Json Y = {{"app", "y"}};

// Runs `body(i)` on `n` threads that start together.
template <typename Body>
void run_together(int n, Body body) {
  std::latch start(n);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      body(i);
    });
  }
  for (auto& t : threads) t.join();
}

class ConcurrencyTest : public ApiTest {};

TEST_P(ConcurrencyTest, OfTwoCreationsOfOneBucketExactlyOneSucceeds) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string id = "b" + std::to_string(round);
    std::atomic<int> created{0};
    run_together(2, [&](int i) {
      created += api->create_bucket(id, "t", "client" + std::to_string(i), "h") ? 1 : 0;
    });
    EXPECT_EQ(created.load(), 1);
  }
  EXPECT_EQ(api->get_buckets().size(), 20u);
}

TEST_P(ConcurrencyTest, HeartbeatsWithEqualDataIntoOneBucketMakeOneEvent) {
  constexpr int THREADS = 8;
  constexpr int BEATS = 25;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    const std::string id = "b" + std::to_string(round);
    make_bucket(id);
    // Equal starts, different durations: every heartbeat lies in the window of whichever came
    // first, so all must end in one event as long as the longest heartbeat. Each thread sends
    // its longest first, so a lost update is not hidden by a later, longer one.
    run_together(THREADS, [&](int t) {
      for (int k = 0; k < BEATS; ++k) {
        const double duration = t * BEATS + (BEATS - 1 - k);
        const core::EventPtr got =
            api->heartbeat(id, *ev("2021-01-01T10:00:00Z", duration, X), /*pulsetime=*/secs(0));
        ASSERT_EQ(got->timestamp(), ts("2021-01-01T10:00:00Z"));
        ASSERT_GE(got->duration(), secs(duration));
      }
    });
    const core::EventList events = api->db()[id]->get(-1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->duration(), secs(THREADS * BEATS - 1));
    ASSERT_NE(api->cached_last_event(id), nullptr);
    EXPECT_EQ(*api->cached_last_event(id), *events[0]);
  }
}

// Y events are stored later than every heartbeat; once one is stored, no X heartbeat may be
// merged over it. Some events are deleted meanwhile; the Y events that were not deleted must all
// be intact at the end.
TEST_P(ConcurrencyTest, HeartbeatsInterleavedWithCreateEventsAndDeleteEvent) {
  make_bucket("b");
  constexpr int HEARTBEAT_THREADS = 3;
  constexpr int BEATS = 60;
  constexpr int Y_EVENTS = 30;
  const core::Timestamp base = ts("2021-01-01T10:00:00Z");
  std::mutex deleted_mutex;
  std::set<core::Timestamp> deleted_y;

  run_together(HEARTBEAT_THREADS + 2, [&](int t) {
    if (t < HEARTBEAT_THREADS) {
      for (int k = 0; k < BEATS; ++k) {
        const auto at = base + secs(k + t * 0.25);
        api->heartbeat("b", core::Event(at, secs(0), X), /*pulsetime=*/secs(2));
      }
    } else if (t == HEARTBEAT_THREADS) {
      for (int j = 0; j < Y_EVENTS; ++j) {
        api->create_events("b", {core::make_event(base + secs(1000 + j), secs(0), Y)});
        std::this_thread::yield();
      }
    } else {
      for (int j = 0; j < Y_EVENTS / 3; ++j) {
        const Json newest = api->get_events("b", 1);
        if (newest.empty()) continue;
        const Json result = api->delete_event("b", newest[0]["id"].get<std::int64_t>());
        const bool removed = result == true || result == 1;
        if (removed && newest[0]["data"] == Y) {
          std::scoped_lock lock(deleted_mutex);
          deleted_y.insert(core::parse_iso8601(newest[0]["timestamp"].get<std::string>()).to_utc());
        }
        std::this_thread::yield();
      }
    }
  });

  std::set<core::Timestamp> present_y;
  for (const auto& e : api->db()["b"]->get(-1)) {
    if (e->data() == Y) {
      EXPECT_EQ(e->duration(), secs(0)) << e->repr();
      present_y.insert(e->timestamp());
    } else {
      EXPECT_LT(e->timestamp(), base + secs(1000)) << "an X event over a Y event: " << e->repr();
    }
  }
  for (int j = 0; j < Y_EVENTS; ++j) {
    const auto at = base + secs(1000 + j);
    EXPECT_TRUE(present_y.count(at) + deleted_y.count(at) == 1) << "Y event " << j;
  }
  if (const core::EventPtr cached = api->cached_last_event("b")) {
    EXPECT_EQ(*cached, *api->db()["b"]->get(1).front());
  }
}

INSTANTIATE_TEST_SUITE_P(Storages, ConcurrencyTest, ::testing::ValuesIn(storage_ids()));

TEST(DeviceIdConcurrency, EveryCallerGetsTheOneStoredId) {
  for (int round = 0; round < 10; ++round) {
    hl::testing::TempDir dir;
    std::vector<std::string> ids(8);
    run_together(8, [&](int i) { ids[i] = internal::read_or_create_device_id(dir.path()); });
    const std::string stored = internal::read_or_create_device_id(dir.path());
    for (const auto& id : ids) EXPECT_EQ(id, stored);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

}  // namespace
}  // namespace hl::server::testing
