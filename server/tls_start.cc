// Debian's cpp-httplib is built with TLS support and starts OpenSSL (its strings and tables)
// as soon as it is loaded, before main, although this server serves no TLS: an idle server kept
// some 2 MB of libcrypto resident for it. OpenSSL (1.1 and later) starts itself on first use,
// so this definition, which the dynamic linker prefers to OpenSSL's own, lets calls made while
// the program is loading return at once, and hands every later call (any TLS use, which
// OpenSSL's own functions begin with) to OpenSSL's function.
#include "server/tls_start.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>

namespace {

// Constant-initialised: valid before any constructor of this program has run.
std::atomic<bool> program_started{false};

}  // namespace

extern "C" int OPENSSL_init_ssl(std::uint64_t options, const void* settings) {
  if (!program_started.load()) return 1;
  using Init = int (*)(std::uint64_t, const void*);
  static const Init openssl = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "OPENSSL_init_ssl"));
  return openssl != nullptr ? openssl(options, settings) : 0;
}

namespace hl::server {

void tls_may_start() { program_started.store(true); }

}  // namespace hl::server
