// When the memory that the allocator keeps for reuse goes back to the system. A server that runs
// all day should return close to its resting size once requests stop, yet the next large request
// after a short pause should not have to fault all of its memory in again. So, once no request
// has run for `quiet`:
// - after small requests only, every free byte goes back;
// - after a large request (one that moved megabytes or ran long), up to `keep_bytes` stay for the
//   next one, and the rest goes back; after `long_quiet` without requests, everything goes back.
// Any request that ends in between starts the quiet over. Each worker thread hands its own cache
// of freed objects back once it has had no work for a while (see WorkerPool's idle tidy), before
// the quiet release, so that what the threads held can go back with the rest.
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
// allocator. Thread-safe.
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
  const QuietReleaseSettings settings_;
  std::atomic<Clock::rep> last_end_{NONE};  // ticks of the last request's end
  std::atomic<bool> large_since_{false};    // a large request ended since the last full release
  Clock::rep released_for_{NONE};           // last_end_ that the last release answered
  bool kept_ = false;                       // that release kept keep_bytes
};

}  // namespace hl::server
