// The allocator's settings that must be in place before the process's first allocation, when
// the server runs on tcmalloc (builds that link it define HL_TCMALLOC).
//
// A query over a year makes and frees millions of small event objects. Each thread keeps freed
// objects of a size for reuse and trades them with a shared list in batches; by default a batch
// holds 32 objects, so two queries answered at once (the dashboard's Year view sends two) spend
// much of their time waiting for that list's lock. Batches of up to 4,096 objects (at most
// 64 KiB) make such trades rare. tcmalloc reads the batch size from its environment when the
// process starts, before main, so the program starts itself once more with it set.
//
//   int main(int argc, char** argv) { hl::server::apply_allocator_settings(argv); ... }
#pragma once

#include <unistd.h>

#include <cstdlib>

namespace hl::server {

inline constexpr const char* ALLOCATOR_BATCH_VARIABLE = "TCMALLOC_TRANSFER_NUM_OBJ";
inline constexpr const char* ALLOCATOR_BATCH_OBJECTS = "4096";

// Starts this program again with the batch size set, unless it is set already (by an earlier
// start or by the person running it). Returns only when it is set already or the new start
// failed; the program then runs on with what it has.
inline void apply_allocator_settings(char** argv) {
#ifdef HL_TCMALLOC
  if (std::getenv(ALLOCATOR_BATCH_VARIABLE) != nullptr) return;
  if (::setenv(ALLOCATOR_BATCH_VARIABLE, ALLOCATOR_BATCH_OBJECTS, 0) != 0) return;
  ::execv("/proc/self/exe", argv);
#else
  (void)argv;
#endif
}

}  // namespace hl::server
