// The storages' mutex lets waiting threads in in the order they came, also ahead of a holder
// that unlocks and locks again at once (a paged read of a whole bucket).
#include "datastore/internal/fair_mutex.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hl::datastore::internal {
namespace {

// Waits until `n` threads wait in the mutex's lock().
void until_waiting(const FairMutex& m, int n) {
  while (m.waiting() < n) std::this_thread::yield();
}

TEST(FairMutex, WaitersGetTheirTurnsInTheOrderTheyCame) {
  FairMutex m;
  std::mutex order_mutex;
  std::vector<int> order;
  m.lock();
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&, i] {
      std::scoped_lock lock(m);
      std::scoped_lock record(order_mutex);
      order.push_back(i);
    });
    until_waiting(m, i + 1);  // the next one comes after this one
  }
  m.unlock();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(FairMutex, AHolderLockingAgainAtOnceComesAfterTheWaiter) {
  FairMutex m;
  std::vector<std::string> order;  // written only under `m`
  m.lock();
  std::thread waiter([&] {
    std::scoped_lock lock(m);
    order.push_back("waiter");
  });
  until_waiting(m, 1);
  for (int page = 0; page < 3; ++page) {  // a pager: unlock and lock again at once
    m.unlock();
    m.lock();
    order.push_back("pager");
  }
  m.unlock();
  waiter.join();
  EXPECT_EQ(order, (std::vector<std::string>{"waiter", "pager", "pager", "pager"}));
}

TEST(FairMutex, TryLockTakesItOnlyWhenNobodyHoldsOrWaits) {
  FairMutex m;
  ASSERT_TRUE(m.try_lock());
  EXPECT_FALSE(m.try_lock());  // held
  std::thread waiter([&] {
    m.lock();
    m.unlock();
  });
  until_waiting(m, 1);
  m.unlock();
  waiter.join();
  EXPECT_TRUE(m.try_lock());  // free again
  m.unlock();

  // Held by one thread and waited for by another: no third may jump the queue.
  m.lock();
  std::thread queued([&] {
    m.lock();
    m.unlock();
  });
  until_waiting(m, 1);
  bool jumped = true;
  std::thread third([&] { jumped = m.try_lock(); });
  third.join();
  EXPECT_FALSE(jumped);
  m.unlock();
  queued.join();
}

TEST(FairMutex, WorksWithAConditionVariable) {
  FairMutex m;
  std::condition_variable_any cv;
  bool ready = false;
  std::thread t([&] {
    std::scoped_lock lock(m);
    ready = true;
    cv.notify_one();
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return ready; });
    EXPECT_TRUE(ready);
  }
  t.join();
}

}  // namespace
}  // namespace hl::datastore::internal
