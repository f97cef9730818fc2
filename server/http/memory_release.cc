#include "server/http/memory_release.h"

#include <malloc.h>

#ifdef HL_TCMALLOC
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
  if (keep_bytes == 0) {
    MallocExtension_ReleaseFreeMemory();
    return;
  }
  // A call may release less than asked when an earlier one released more (the allocator evens
  // that out over calls), so ask again while that makes progress.
  std::size_t free = allocator_free_bytes();
  for (int i = 0; i < 8 && free > keep_bytes; ++i) {
    MallocExtension_ReleaseToSystem(free - keep_bytes);
    const std::size_t now_free = allocator_free_bytes();
    if (now_free >= free && i > 0) break;
    free = now_free;
  }
}

void allocator_release_thread_cache() { MallocExtension_MarkThreadIdle(); }
#else
std::size_t allocator_free_bytes() { return 0; }

// The C library's allocator cannot be told how much to keep: it trims everything.
void allocator_release_free_memory(std::size_t /*keep_bytes*/) { ::malloc_trim(0); }

void allocator_release_thread_cache() {}
#endif

void QuietRelease::request_ended(Clock::time_point when, bool large) {
  if (large) large_since_.store(true);
  last_end_.store(when.time_since_epoch().count());
}

std::optional<std::size_t> QuietRelease::due(Clock::time_point now) {
  const Clock::rep last = last_end_.load();
  if (last == NONE) return std::nullopt;
  const auto quiet_for = now - Clock::time_point(Clock::duration(last));
  if (released_for_ != last) {
    if (quiet_for < settings_.quiet) return std::nullopt;
    released_for_ = last;
    kept_ = large_since_.load() && settings_.keep_bytes > 0;
    return kept_ ? settings_.keep_bytes : 0;
  }
  if (!kept_ || quiet_for < settings_.long_quiet) return std::nullopt;
  kept_ = false;
  large_since_.store(false);
  return 0;
}

}  // namespace hl::server
