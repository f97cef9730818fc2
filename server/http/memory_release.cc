#include "server/http/memory_release.h"

#include <malloc.h>

#ifdef HL_TCMALLOC
#include <gperftools/malloc_extension_c.h>
#endif

namespace hl::server {

#ifdef HL_TCMALLOC
std::size_t allocator_free_bytes() {
  std::size_t free = 0;
  if (MallocExtension_GetNumericProperty("tcmalloc.pageheap_free_bytes", &free) == 0) return 0;
  return free;
}

// In steps: the allocator holds its page lock through each call, and every allocation that needs
// pages meanwhile (a heartbeat's) waits for it. After a year query one call for all of 370 MB held
// it for 31 ms; steps of 32 MiB hold it for up to 9 ms each.
void allocator_release_free_memory() {
  constexpr std::size_t STEP = std::size_t{32} << 20;
  std::size_t free = allocator_free_bytes();
  for (std::size_t round = 0, rounds = free / STEP + 16; free > 0 && round < rounds; ++round) {
    MallocExtension_ReleaseToSystem(STEP);
    const std::size_t left = allocator_free_bytes();
    // A step that went beyond its size counts the surplus against the next: stop stepping then.
    if (left >= free) break;
    free = left;
  }
  MallocExtension_ReleaseFreeMemory();  // what the steps left, if anything
}

void allocator_release_thread_cache() { MallocExtension_MarkThreadIdle(); }
#else
std::size_t allocator_free_bytes() { return 0; }

void allocator_release_free_memory() { ::malloc_trim(0); }

void allocator_release_thread_cache() {}
#endif

void QuietRelease::request_ended(Clock::time_point when, bool large) {
  const Clock::rep ticks = when.time_since_epoch().count();
  if (large) last_large_end_.store(ticks);
  last_end_.store(ticks);
}

bool QuietRelease::due(Clock::time_point now) {
  const Clock::rep large = last_large_end_.load();
  const Clock::rep last = last_end_.load();
  const bool large_quiet = large != answered_large_end_ && quiet_since(large, now);
  const bool any_quiet = last != answered_end_ && quiet_since(last, now);
  if (large_quiet) answered_large_end_ = large;
  if (any_quiet) answered_end_ = last;
  return large_quiet || any_quiet;
}

}  // namespace hl::server
