// A mutex that lets waiting threads in in the order they came to it.
//
// std::mutex lets a thread that unlocks and locks again at once stay ahead of threads already
// waiting: a bucket read page by page (an index build) kept a heartbeat waiting for 150 ms though
// each page held the storage for a few milliseconds. With this mutex a waiting thread waits at
// most for the holds of those that came before it.
//
//   FairMutex storage_mutex_;
//   std::scoped_lock lock(storage_mutex_);   // also std::unique_lock, std::condition_variable_any
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace hl::datastore::internal {

class FairMutex {
 public:
  FairMutex() = default;
  FairMutex(const FairMutex&) = delete;
  FairMutex& operator=(const FairMutex&) = delete;

  // Blocks until every thread that asked before has had its turn and unlocked.
  void lock() {
    std::unique_lock lock(state_mutex_);
    const std::uint64_t ticket = next_ticket_++;
    if (ticket == serving_) return;
    ++waiting_;
    turn_.wait(lock, [&] { return serving_ == ticket; });
    --waiting_;
  }

  // Takes the mutex only if nobody holds it or waits for it.
  bool try_lock() {
    std::scoped_lock lock(state_mutex_);
    if (next_ticket_ != serving_) return false;
    ++next_ticket_;
    return true;
  }

  void unlock() {
    bool wake;
    {
      std::scoped_lock lock(state_mutex_);
      ++serving_;
      wake = waiting_ > 0;
    }
    if (wake) turn_.notify_all();
  }

  // The number of threads waiting in lock() now (for tests).
  int waiting() const {
    std::scoped_lock lock(state_mutex_);
    return waiting_;
  }

 private:
  mutable std::mutex state_mutex_;  // guards the counters below
  std::condition_variable turn_;    // a turn has passed
  std::uint64_t next_ticket_ = 0;   // the ticket the next lock() draws
  std::uint64_t serving_ = 0;       // the ticket that holds the mutex (or may take it)
  int waiting_ = 0;
};

}  // namespace hl::datastore::internal
