// When freed memory goes back to the system (QuietRelease), and worker threads that tidy up after
// themselves once idle (WorkerPool's IdleTidy).
#include "server/http/memory_release.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/http/worker_pool.h"

namespace hl::server {
namespace {

using std::chrono::milliseconds;
using Clock = QuietRelease::Clock;
constexpr std::size_t KEEP = 1000;
constexpr QuietReleaseSettings SETTINGS{
    .quiet = milliseconds(3000), .long_quiet = milliseconds(60000), .keep_bytes = KEEP};

TEST(QuietRelease, ReleasesOnceQuietKeepingABoundedAmountAfterLargeRequests) {
  struct Step {
    char what;  // 's' small request ends, 'l' large request ends, 't' tick
    int at_ms;
    std::optional<std::size_t> released = std::nullopt;  // for ticks: the bytes kept, if any
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"nothing asked, nothing released", {{'t', 0}, {'t', 100000}}},
      {"small request: all of it, once",
       {{'s', 0}, {'t', 2999}, {'t', 3000, 0}, {'t', 3100}, {'t', 100000}}},
      {"large request: keeps, then all after the long quiet",
       {{'l', 0}, {'t', 2999}, {'t', 3000, KEEP}, {'t', 59999}, {'t', 60000, 0}, {'t', 200000}}},
      {"a large request in the quiet starts it over",
       {{'l', 0}, {'l', 2000}, {'t', 3000}, {'t', 5000, KEEP}}},
      {"a small request in the quiet does not put off the release after a large one",
       {{'l', 0}, {'s', 1000}, {'s', 2000}, {'t', 3000, KEEP}, {'t', 5000, KEEP}, {'t', 6000}}},
      {"heartbeats every second: kept until the long quiet after the large request",
       {{'l', 0},
        {'s', 2500},
        {'t', 3000, KEEP},
        {'s', 58000},
        {'t', 59999},
        {'t', 60000, 0},
        {'s', 61000},
        {'t', 64000, 0}}},
      {"a small request in the quiet puts off its own release",
       {{'s', 0}, {'s', 2000}, {'t', 3000}, {'t', 5000, 0}}},
      {"small requests after a large one keep the amount",
       {{'l', 0}, {'t', 3000, KEEP}, {'s', 10000}, {'t', 13000, KEEP}, {'t', 70000, 0}}},
      {"after the full release, small requests release all again",
       {{'l', 0},
        {'t', 59000, KEEP},
        {'t', 60000, 0},
        {'t', 120000},
        {'s', 130000},
        {'t', 133000, 0}}},
      {"a large request after a full release keeps again",
       {{'s', 0}, {'t', 3000, 0}, {'l', 4000}, {'t', 7000, KEEP}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuietRelease plan(SETTINGS);
    const Clock::time_point t0 = Clock::now();
    for (const auto& step : c.steps) {
      SCOPED_TRACE(std::string(1, step.what) + " at " + std::to_string(step.at_ms));
      const auto at = t0 + milliseconds(step.at_ms);
      if (step.what == 't') {
        EXPECT_EQ(plan.due(at), step.released);
      } else {
        plan.request_ended(at, step.what == 'l');
      }
    }
  }
}

TEST(QuietRelease, NothingKeptWhenTheAmountIsZero) {
  QuietRelease plan({.quiet = milliseconds(10), .long_quiet = milliseconds(20), .keep_bytes = 0});
  const auto t0 = Clock::now();
  plan.request_ended(t0, true);
  EXPECT_EQ(plan.due(t0 + milliseconds(10)), std::optional<std::size_t>(0));
  EXPECT_EQ(plan.due(t0 + milliseconds(30)), std::nullopt);
}

TEST(AllocatorRelease, KeepsTheAmountAskedForAndReleasesTheRest) {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  {
    std::vector<char> large(256 * MIB, 1);  // written: resident, then free pages once freed
    const volatile char seen = large[large.size() / 2];
    ASSERT_EQ(seen, 1);
  }
  if (allocator_free_bytes() == 0) GTEST_SKIP() << "the allocator does not tell its free pages";
  ASSERT_GE(allocator_free_bytes(), 200 * MIB);
  allocator_release_free_memory(32 * MIB);
  EXPECT_GE(allocator_free_bytes(), 32 * MIB);
  EXPECT_LT(allocator_free_bytes(), 40 * MIB);
  allocator_release_free_memory(0);
  EXPECT_EQ(allocator_free_bytes(), 0u);
}

// Records which threads ran jobs and which tidied, and how often.
struct TidyLog {
  std::mutex mutex;
  std::multiset<std::thread::id> tidied;
  std::set<std::thread::id> worked;
  int count(std::thread::id id) {
    std::scoped_lock lock(mutex);
    return static_cast<int>(tidied.count(id));
  }
};

void wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(milliseconds(10));
}

TEST(WorkerPoolTidy, ThreadThatWorkedTidiesOnceOnItselfAfterItsIdleTime) {
  TidyLog log;
  std::atomic<int> runs{0};
  WorkerPool pool(2, 2, std::chrono::seconds(30), {.after = milliseconds(50), .run = [&] {
                                                     std::scoped_lock lock(log.mutex);
                                                     log.tidied.insert(std::this_thread::get_id());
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
