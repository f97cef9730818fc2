// OpenSSL starts when something first uses TLS, not while the server is loading (see
// tls_start.cc). Linked into the server program only.
//
//   int main(...) { hl::server::tls_may_start(); ... }
#pragma once

namespace hl::server {

// From now on calls that start OpenSSL reach it. Call first thing in main.
void tls_may_start();

}  // namespace hl::server
