// Linked into every fuzz target: libFuzzer calls this once before the first input, and the
// project's logs are switched off for the whole run (loggers created later start switched off).
#include "core/log.h"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  hl::core::set_root_level(spdlog::level::off);
  return 0;
}
