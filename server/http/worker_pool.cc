/*
 * Runs queued jobs on a set of threads that grows with demand and shrinks when idle. enqueue and
 * the workers meet at the job queue, which one mutex guards together with the counters; a worker
 * releases it while it runs a job or the tidy function. A thread cannot join itself, so a worker
 * that ends on idle leaves its id for the next enqueue to join.
 */
#include "server/http/worker_pool.h"

#include <algorithm>

namespace hl::server {

WorkerPool::WorkerPool(size_t min_threads, size_t max_threads,
                       std::chrono::milliseconds idle_timeout, IdleTidy tidy)
    : min_threads_(std::max<size_t>(1, min_threads)),
      max_threads_(std::max(max_threads, std::max<size_t>(1, min_threads))),
      idle_timeout_(idle_timeout),
      tidy_(std::move(tidy)) {
  std::scoped_lock lock(mutex_);
  for (size_t i = 0; i < min_threads_; ++i) spawn_locked();
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::spawn_locked() {
  threads_.emplace_back([this] { work(); });
}

void WorkerPool::join_finished_locked() {
  for (const auto id : finished_) {
    auto it = std::find_if(threads_.begin(), threads_.end(),
                           [id](const std::thread& t) { return t.get_id() == id; });
    if (it == threads_.end()) continue;
    it->join();  // the thread has left work(); joining only waits for its last instructions
    threads_.erase(it);
  }
  finished_.clear();
}

void WorkerPool::enqueue(std::function<void()> fn) {
  {
    std::scoped_lock lock(mutex_);
    join_finished_locked();
    jobs_.push_back(std::move(fn));
    // A worker that was notified may not have taken its job yet, so the idle count is weighed
    // against the whole queue: 2 idle and 3 queued starts one more thread.
    if (idle_ < jobs_.size() && threads_.size() < max_threads_) spawn_locked();
  }
  work_ready_.notify_one();
}

void WorkerPool::shutdown() {
  std::list<std::thread> threads;
  {
    std::scoped_lock lock(mutex_);
    if (shutdown_ && threads_.empty()) return;
    shutdown_ = true;
  }
  work_ready_.notify_all();
  {
    std::scoped_lock lock(mutex_);
    threads.swap(threads_);
    finished_.clear();
  }
  // Joined without the lock: the workers need it to take the remaining jobs and to leave, so
  // holding it would deadlock.
  for (auto& t : threads) t.join();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  bool untidy = false;  // ran a job since the last tidy
  for (;;) {
    ++idle_;
    const auto has_work = [this] { return !jobs_.empty() || shutdown_; };
    bool woke = false;
    if (untidy && tidy_.run && tidy_.after < idle_timeout_) {
      woke = work_ready_.wait_for(lock, tidy_.after, has_work);
      if (!woke) {
        untidy = false;
        lock.unlock();
        tidy_.run();
        lock.lock();
        // Waits out the rest of the timeout, 25 s for a tidy after 5 s of 30 s. has_work is tested
        // before sleeping, so a job queued during the tidy is not missed.
        woke = work_ready_.wait_for(lock, idle_timeout_ - tidy_.after, has_work);
      }
    } else {
      woke = work_ready_.wait_for(lock, idle_timeout_, has_work);
    }
    --idle_;
    if (!woke) {
      // Ended but unjoined threads do not count: with a minimum of 8, ten threads of which one has
      // finished leave 9, so this one goes and the next stays.
      if (threads_.size() - finished_.size() > min_threads_) {
        finished_.push_back(std::this_thread::get_id());
        return;
      }
      continue;
    }
    if (jobs_.empty()) return;  // shut down and nothing left to do
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
    untidy = true;
  }
}

}  // namespace hl::server
