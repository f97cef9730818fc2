// When the memory that the allocator keeps for reuse goes back to the system. A server that runs
// all day should return close to its resting size once requests stop, while requests in quick
// succession (a view's queries, the views a person clicks through) reuse what the last one freed.
// Free memory goes back once `quiet` has passed
// - since the last large request (one that moved megabytes or ran long): small requests in
//   between, such as a watcher's heartbeat every second, do not put that off;
// - since the last request, for what small requests freed.
// Each worker thread hands its own cache of freed objects back once it has had no work for a
// while (see WorkerPool's IdleTidy), before the release, so that it can go back with the rest.
//
//   QuietRelease plan({.quiet = std::chrono::seconds(3)});
//   plan.request_ended(now, /*large=*/true);
//   if (plan.due(now + std::chrono::seconds(3))) allocator_release_free_memory();
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

namespace hl::server {

// Bytes of free pages that the allocator holds and could hand back; 0 when unknown.
[[nodiscard]] std::size_t allocator_free_bytes();
// Hands the allocator's free pages back to the system. Thread-safe.
void allocator_release_free_memory();
// Gives the calling thread's cache of freed objects back to the allocator's shared lists (a
// thread that will not allocate for a while should not keep them to itself).
void allocator_release_thread_cache();

struct QuietReleaseSettings {
  std::chrono::milliseconds quiet{3000};  // this long after the requests above: release
};

// The schedule above, without the allocator: callers pass the time and carry out the release.
// Thread-safe: request_ended from any thread, due from one thread.
class QuietRelease {
 public:
  using Clock = std::chrono::steady_clock;

  explicit QuietRelease(QuietReleaseSettings settings) : settings_(settings) {}

  // A request ended at `when`; `large` when it moved megabytes or ran long.
  void request_ended(Clock::time_point when, bool large);

  // At `now`, with no request running: whether a release is due now. Each is due once; a later
  // request_ended schedules the next.
  [[nodiscard]] bool due(Clock::time_point now);

 private:
  static constexpr Clock::rep NONE = 0;
  [[nodiscard]] bool quiet_since(Clock::rep end, Clock::time_point now) const {
    return now - Clock::time_point(Clock::duration(end)) >= settings_.quiet;
  }
  const QuietReleaseSettings settings_;
  std::atomic<Clock::rep> last_end_{NONE};        // ticks of the last request's end
  std::atomic<Clock::rep> last_large_end_{NONE};  // ticks of the last large request's end
  // Guarded by the one thread that calls due():
  Clock::rep answered_end_ = NONE;        // last_end_ that a release answered
  Clock::rep answered_large_end_ = NONE;  // last_large_end_ that a release answered
};

}  // namespace hl::server
