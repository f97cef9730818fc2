#include "server/zero_pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/rseq.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace hl::server {
namespace {

// The whole text of a file under /proc (its size is not known before it is read); empty when
// it cannot be read.
std::string read_proc_file(const char* path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool single_threaded() {
  const std::string status = read_proc_file("/proc/self/status");
  const auto at = status.find("\nThreads:");
  return at != std::string::npos && std::atoi(status.c_str() + at + 9) == 1;
}

// One line of /proc/self/maps: the range, and whether it is private, writable anonymous memory
// (no file behind it: the heap, zero-initialised storage, anonymous mappings).
struct Mapping {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  bool anonymous_writable = false;
};

Mapping parse_mapping(const char* line) {
  Mapping m;
  char perms[5] = {};
  unsigned long long begin = 0, end = 0, offset = 0, inode = 0;
  char device[32] = {};
  int name_at = 0;
  if (std::sscanf(line, "%llx-%llx %4s %llx %31s %llu%n", &begin, &end, perms, &offset, device,
                  &inode, &name_at) < 6)
    return m;
  m.begin = begin;
  m.end = end;
  // The name follows after spaces; an unnamed mapping's line ends after them.
  const char* name = line + name_at;
  while (*name == ' ' || *name == '\t') ++name;
  const bool unnamed = name[0] == '\0' || name[0] == '\n';
  const bool heap = std::strncmp(name, "[heap]", 6) == 0;
  m.anonymous_writable = inode == 0 && (unnamed || heap) && std::strncmp(perms, "rw-p", 4) == 0;
  return m;
}

// Reads whatever the page holds, also where the address sanitizer, when built in, marks memory
// as not to be read (around heap blocks).
__attribute__((no_sanitize("address", "hwaddress"))) bool holds_only_zeros(std::uintptr_t page,
                                                                           std::size_t size) {
  const auto* words = reinterpret_cast<const std::uint64_t*>(page);
  for (std::size_t i = 0; i < size / sizeof(std::uint64_t); ++i)
    if (words[i] != 0) return false;
  return true;
}

// The page the kernel writes this thread's current processor into (restartable sequences), at
// any return from the kernel; zero when none is registered.
std::uintptr_t rseq_page(std::uintptr_t page_size) {
  if (__rseq_size == 0) return 0;
  const auto area = reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer()) + __rseq_offset;
  return area & ~(page_size - 1);
}

}  // namespace

ZeroPages give_back_zero_pages() noexcept {
  ZeroPages result;
  try {
    if (!single_threaded()) return result;
    const std::string maps = read_proc_file("/proc/self/maps");
    const auto page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t kept = rseq_page(page_size);
    constexpr std::size_t CHUNK_PAGES = 1024;
    constexpr std::uintptr_t LARGEST_MAPPING = std::uintptr_t{1} << 30;
    std::vector<unsigned char> resident(CHUNK_PAGES);
    for (std::size_t at = 0; at < maps.size();) {
      const auto line_end = std::min(maps.find('\n', at), maps.size());
      const Mapping m = parse_mapping(maps.c_str() + at);
      at = line_end + 1;
      // Reservations of that size (a sanitizer's shadow memory) are not start-up tables.
      if (!m.anonymous_writable || m.end - m.begin > LARGEST_MAPPING) continue;
      for (std::uintptr_t chunk = m.begin; chunk < m.end; chunk += CHUNK_PAGES * page_size) {
        const std::uintptr_t chunk_end = std::min(m.end, chunk + CHUNK_PAGES * page_size);
        if (::mincore(reinterpret_cast<void*>(chunk), chunk_end - chunk, resident.data()) != 0)
          break;
        // Runs of zero pages go back in one call each.
        std::uintptr_t run = 0, run_end = 0;
        const auto give_back_run = [&] {
          if (run_end > run &&
              ::madvise(reinterpret_cast<void*>(run), run_end - run, MADV_DONTNEED) == 0)
            result.given_back += run_end - run;
          run = run_end = 0;
        };
        for (std::uintptr_t page = chunk; page < chunk_end; page += page_size) {
          const bool is_resident = (resident[(page - chunk) / page_size] & 1) != 0;
          if (is_resident) result.checked += page_size;
          if (!is_resident || page == kept || !holds_only_zeros(page, page_size)) {
            give_back_run();
            continue;
          }
          if (run_end != page) run = page;
          run_end = page + page_size;
        }
        give_back_run();
      }
    }
  } catch (...) {
    // Out of memory while reading the map: nothing more is handed back.
  }
  return result;
}

}  // namespace hl::server
