// Pages that hold nothing but zeros, handed back to the system while the process is young.
//
// The allocator sets up its tables while the program loads and clears them by writing zeros,
// which makes every page of them resident although an idle server uses few of them (tcmalloc's
// page map and its root: 3 MiB, a fifth of an idle server's resident size). Handing such a page
// back is invisible to the program: the next read of it sees zeros, the next write gets a fresh
// page. That holds only while nothing can write to the page between the check and the
// hand-back, so it is done while the process has one thread.
//
//   int main(...) { ...; const auto zeros = hl::server::give_back_zero_pages(); ... threads ... }
#pragma once

#include <cstddef>

namespace hl::server {

struct ZeroPages {
  std::size_t checked = 0;     // bytes of resident memory looked at
  std::size_t given_back = 0;  // bytes of them that held only zeros and were handed back
};

// Looks at every resident page of the process's private, writable anonymous memory (the heap,
// the programs' and libraries' zero-initialised storage, anonymous mappings up to 1 GiB; not the
// stack, nor the page the kernel updates for this thread's restartable sequences) and hands back
// those that hold only zeros. Does nothing and returns zeros when the process has more than one
// thread or its memory map cannot be read. Call before the program starts any thread. Never throws.
ZeroPages give_back_zero_pages() noexcept;

}  // namespace hl::server
