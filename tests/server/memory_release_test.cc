// When freed memory goes back to the system (QuietRelease), and worker threads that tidy up after
// themselves once idle (WorkerPool's IdleTidy).
#include "server/http/memory_release.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/http/worker_pool.h"

namespace hl::server {
namespace {

using std::chrono::milliseconds;
using Clock = QuietRelease::Clock;

// Checks when freed memory is handed back and who does it: a timing plan that says when a release
// is due, the calls that measure and release the allocator's free pages, and a hook that pool
// threads run once idle. The plan is fed computed time points, so its cases need no sleeping. The
// pool tests use real threads and short delays, and share counters and thread ids with them
// through an atomic and a mutex.
TEST(QuietRelease, DueOnceQuietAfterTheLastLargeRequestAndAfterTheLastRequest) {
  struct Step {
    char what;  // 's' small request ends, 'l' large request ends, 't' tick
    int at_ms;
    bool due = false;  // for ticks
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  // In the heartbeat case the large request at 0 fixes the release at 3000, and the small ones at
  // 1000 and 2000 do not move it. After that release only small requests follow, the last at 5000,
  // so the next is due at 5000 + 3000 = 8000 and not at 7999.
  const std::vector<Case> cases = {
      {"nothing asked, nothing due", {{'t', 0}, {'t', 100000}}},
      {"small request: due once", {{'s', 0}, {'t', 2999}, {'t', 3000, true}, {'t', 100000}}},
      {"large request: due once", {{'l', 0}, {'t', 2999}, {'t', 3000, true}, {'t', 100000}}},
      {"a large request in the quiet starts it over",
       {{'l', 0}, {'l', 2000}, {'t', 3000}, {'t', 5000, true}, {'t', 6000}}},
      {"a small request in the quiet puts off its own release",
       {{'s', 0}, {'s', 2000}, {'t', 3000}, {'t', 5000, true}}},
      {"heartbeats every second do not put off the release after a large request",
       {{'l', 0},
        {'s', 1000},
        {'s', 2000},
        {'t', 3000, true},
        {'s', 3000},
        {'s', 4000},
        {'t', 4500},
        {'s', 5000},
        {'t', 7999},
        {'t', 8000, true}}},
      {"a large request after a release is due again",
       {{'s', 0}, {'t', 3000, true}, {'l', 4000}, {'t', 6000}, {'t', 7000, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuietRelease plan({.quiet = milliseconds(3000)});
    const Clock::time_point t0 = Clock::now();
    for (const auto& step : c.steps) {
      SCOPED_TRACE(std::string(1, step.what) + " at " + std::to_string(step.at_ms));
      const auto at = t0 + milliseconds(step.at_ms);
      if (step.what == 't') {
        // Asking changes the plan: once it has answered true, it answers false until another
        // request ends.
        EXPECT_EQ(plan.due(at), step.due);
      } else {
        plan.request_ended(at, step.what == 'l');
      }
    }
  }
}

TEST(AllocatorRelease, HandsTheFreePagesBack) {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  {
    std::vector<char> large(256 * MIB, 1);  // written: resident, then free pages once freed
    // The volatile read makes the buffer's content matter, so the compiler cannot drop the
    // allocation and its writes.
    const volatile char seen = large[large.size() / 2];
    ASSERT_EQ(seen, 1);
  }
  if (allocator_free_bytes() == 0) GTEST_SKIP() << "the allocator does not tell its free pages";
  // The margin below 256 MiB allows for pages the allocator has already reused or given back by
  // itself.
  ASSERT_GE(allocator_free_bytes(), 200 * MIB);
  allocator_release_free_memory();
  EXPECT_EQ(allocator_free_bytes(), 0u);
}

// Records which threads ran jobs and which tidied, and how often.
struct TidyLog {
  std::mutex mutex;
  // A multiset, so that a second tidy by the same thread shows up as a count of 2 instead of
  // vanishing.
  std::multiset<std::thread::id> tidied;
  std::set<std::thread::id> worked;
  // Takes the lock itself, so the caller must not hold it: std::mutex is not recursive.
  int count(std::thread::id id) {
    std::scoped_lock lock(mutex);
    return static_cast<int>(tidied.count(id));
  }
};

// Polls for about 5 seconds at most (500 times 10 ms) and returns either way; the caller's
// expectations then report a condition that never came true.
void wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(milliseconds(10));
}

TEST(WorkerPoolTidy, ThreadThatWorkedTidiesOnceOnItselfAfterItsIdleTime) {
  TidyLog log;
  std::atomic<int> runs{0};
  // Two threads but a single job, so one of them never works and must not tidy.
  WorkerPool pool(2, 2, std::chrono::seconds(30), {.after = milliseconds(50), .run = [&] {
                                                     std::scoped_lock lock(log.mutex);
                                                     log.tidied.insert(std::this_thread::get_id());
                                                     // Counted last, so a test that sees the count rise
                                                     // finds the thread id already recorded.
                                                     ++runs;
                                                   }});
  std::thread::id worker;
  pool.enqueue([&] {
    std::scoped_lock lock(log.mutex);
    worker = std::this_thread::get_id();
  });
  wait_until([&] { return runs.load() > 0; });
  std::this_thread::sleep_for(milliseconds(200));  // idle on: no second tidy
  EXPECT_EQ(runs.load(), 1);                       // the thread that never worked does not tidy
  EXPECT_EQ(log.count(worker), 1);
  pool.shutdown();
}

TEST(WorkerPoolTidy, WorkArrivingBeforeTheIdleTimePutsTheTidyOff) {
  std::atomic<int> runs{0};
  WorkerPool pool(1, 1, std::chrono::seconds(30),
                  {.after = milliseconds(300), .run = [&] { ++runs; }});
  const auto start = std::chrono::steady_clock::now();
  // The 100 ms gaps stay below the 300 ms idle time, so each job restarts the wait; the tidy comes
  // only after the last one.
  for (int i = 0; i < 5; ++i) {
    pool.enqueue([] {});
    std::this_thread::sleep_for(milliseconds(100));
  }
  // Jobs came every 100 ms: no 300 ms of idleness yet (unless the machine stalled that long).
  if (std::chrono::steady_clock::now() - start < milliseconds(550)) EXPECT_EQ(runs.load(), 0);
  wait_until([&] { return runs.load() > 0; });
  EXPECT_EQ(runs.load(), 1);
  pool.enqueue([] {});  // worked again: tidies again
  wait_until([&] { return runs.load() > 1; });
  EXPECT_EQ(runs.load(), 2);
  pool.shutdown();
}

}  // namespace
}  // namespace hl::server
