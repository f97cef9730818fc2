#include "server/http/memory_release.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#ifdef HL_TCMALLOC
#include <gperftools/malloc_extension.h>
#include <gperftools/malloc_extension_c.h>
#endif

namespace hl::server {

#ifdef HL_TCMALLOC
std::size_t allocator_free_bytes() {
  std::size_t free = 0;
  // Only the page lists can go back to the system; objects in the caches of size classes stay.
  if (MallocExtension_GetNumericProperty("tcmalloc.pageheap_free_bytes", &free) == 0) return 0;
  return free;
}

void allocator_release_free_memory(std::size_t keep_bytes) {
  if (keep_bytes == 0 || allocator_free_bytes() <= keep_bytes) {
    if (keep_bytes == 0) MallocExtension_ReleaseFreeMemory();
    return;
  }
  // tcmalloc releases whole runs of free pages, so asking it to release all but the kept amount
  // may release everything. Instead the kept amount is taken out of the free pages and written
  // (so that it is resident even if the allocator took it from released pages), everything else
  // goes back, then it is freed, with the gradual release that frees may start held off.
  MallocExtension* allocator = MallocExtension::instance();
  void* held = std::malloc(keep_bytes);
  if (held == nullptr) return;
  std::memset(held, 0, keep_bytes);
  allocator->ReleaseFreeMemory();
  const double rate = allocator->GetMemoryReleaseRate();
  allocator->SetMemoryReleaseRate(0);
  std::free(held);
  allocator->SetMemoryReleaseRate(rate);
}

void allocator_release_thread_cache() { MallocExtension_MarkThreadIdle(); }
#else
std::size_t allocator_free_bytes() { return 0; }

// The C library's allocator cannot be told how much to keep: it trims everything.
void allocator_release_free_memory(std::size_t /*keep_bytes*/) { ::malloc_trim(0); }

void allocator_release_thread_cache() {}
#endif

void QuietRelease::request_ended(Clock::time_point when, bool large) {
  const Clock::rep ticks = when.time_since_epoch().count();
  if (large) last_large_end_.store(ticks);
  last_end_.store(ticks);
}

std::optional<std::size_t> QuietRelease::due(Clock::time_point now) {
  const Clock::rep large = last_large_end_.load();
  const Clock::rep last = last_end_.load();
  const bool large_quiet = large != answered_large_end_ && now - at(large) >= settings_.quiet;
  const bool any_quiet = last != answered_end_ && now - at(last) >= settings_.quiet;
  const bool keeping = large != NONE && now - at(large) < settings_.long_quiet;
  const bool kept_expired = kept_ && !keeping;
  if (!large_quiet && !any_quiet && !kept_expired) return std::nullopt;
  if (large_quiet) answered_large_end_ = large;
  if (any_quiet) answered_end_ = last;
  kept_ = keeping && settings_.keep_bytes > 0;
  return kept_ ? settings_.keep_bytes : 0;
}

}  // namespace hl::server
