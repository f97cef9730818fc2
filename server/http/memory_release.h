// When the memory that the allocator keeps for reuse goes back to the system. A server that runs
// all day should return close to its resting size once requests stop, yet the next large request
// after a short pause should not have to fault all of its memory in again. So:
// - once `quiet` has passed since a large request (one that moved megabytes or ran long) and no
//   other large one came, free memory goes back but for `keep_bytes`, kept for the next one;
//   small requests meanwhile (a watcher's heartbeat every second) do not put that off;
// - once `quiet` has passed since a small request, free memory goes back but for `keep_bytes`
//   when a large request ended less than `long_quiet` ago, else all of it;
// - `long_quiet` after the last large request, what was kept goes back too.
// Each worker thread hands its own cache of freed objects back once it has had no work for a
// while (see WorkerPool's IdleTidy), before the release, so that it can go back with the rest.
//
//   QuietRelease plan({.quiet = 3s, .long_quiet = 60s, .keep_bytes = 32 << 20});
//   plan.request_ended(now, /*large=*/true);
//   if (auto keep = plan.due(now + 3s)) allocator_release_free_memory(*keep);  // keeps 32 MiB
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>

namespace hl::server {

// Bytes of free memory that the allocator holds (page lists, caches); 0 when unknown.
[[nodiscard]] std::size_t allocator_free_bytes();
// Hands free memory back to the system until at most `keep_bytes` of it stay with the
// allocator (the C library's allocator keeps none). Thread-safe.
void allocator_release_free_memory(std::size_t keep_bytes);
// Gives the calling thread's cache of freed objects back to the allocator's shared lists (a
// thread that will not allocate for a while should not keep them to itself).
void allocator_release_thread_cache();

struct QuietReleaseSettings {
  std::chrono::milliseconds quiet{3000};           // no request for this long: release
  std::chrono::milliseconds long_quiet{60000};     // and for this long: release what was kept
  std::size_t keep_bytes = std::size_t{32} << 20;  // kept after a large request
};

// The schedule above, without the allocator: callers pass the time and carry out the release.
// Thread-safe: request_ended from any thread, due from one thread.
class QuietRelease {
 public:
  using Clock = std::chrono::steady_clock;

  explicit QuietRelease(QuietReleaseSettings settings) : settings_(settings) {}

  // A request ended at `when`; `large` when it moved megabytes or ran long.
  void request_ended(Clock::time_point when, bool large);

  // At `now`, with no request running: the bytes to keep when a release is due now (0: all),
  // else nothing. Each release is due once; a later request_ended schedules the next.
  [[nodiscard]] std::optional<std::size_t> due(Clock::time_point now);

 private:
  static constexpr Clock::rep NONE = 0;
  [[nodiscard]] static Clock::time_point at(Clock::rep ticks) {
    return Clock::time_point(Clock::duration(ticks));
  }
  const QuietReleaseSettings settings_;
  std::atomic<Clock::rep> last_end_{NONE};        // ticks of the last request's end
  std::atomic<Clock::rep> last_large_end_{NONE};  // ticks of the last large request's end
  // Guarded by the one thread that calls due():
  Clock::rep answered_end_ = NONE;        // last_end_ that a release answered
  Clock::rep answered_large_end_ = NONE;  // last_large_end_ that a release answered
  bool kept_ = false;                     // the last release kept keep_bytes
};

}  // namespace hl::server
