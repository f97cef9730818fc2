// The HTTP server's worker pool: a thread per connection being served, as many as clients need.
// The pool starts `min_threads` threads and adds one whenever a job arrives while no thread is
// idle, up to `max_threads`; beyond that jobs wait in order. Threads above the minimum end after
// `idle_timeout` without work. A keep-alive connection holds its thread until it closes, so the
// maximum bounds the number of clients served at once. A thread that has run a job and then had
// none for `tidy.after` calls `tidy.run` once on itself (to hand back what it keeps for itself,
// such as the allocator's cache of freed objects), then waits on.
//
//   server.new_task_queue = [] { return new WorkerPool(8, 256); };
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace hl::server {

struct IdleTidy {
  std::chrono::milliseconds after{0};
  std::function<void()> run;  // none: nothing to do
};

class WorkerPool : public httplib::TaskQueue {
 public:
  WorkerPool(size_t min_threads, size_t max_threads,
             std::chrono::milliseconds idle_timeout = std::chrono::seconds(30), IdleTidy tidy = {});
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `fn`; starts a thread when none is idle and the maximum is not reached. Thread-safe.
  void enqueue(std::function<void()> fn) override;
  // Runs every queued job to its end, then joins all threads. Idempotent. Thread-safe.
  void shutdown() override;

 private:
  void work();
  void spawn_locked();
  void join_finished_locked();

  const size_t min_threads_;
  const size_t max_threads_;
  const std::chrono::milliseconds idle_timeout_;
  const IdleTidy tidy_;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable work_ready_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> threads_;
  std::list<std::thread::id> finished_;  // threads that ended on idle, still to be joined
  size_t idle_ = 0;
  bool shutdown_ = false;
};

}  // namespace hl::server
