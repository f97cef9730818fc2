// The server lets OpenSSL start on first use instead of while it loads: a call that starts it
// is answered at once until the program says TLS may start, and reaches OpenSSL afterwards, so
// that TLS still works for anything that uses it.
#include "server/tls_start.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace hl::server {
namespace {

// The text of one of libssl's own errors: there only once libssl's start-up has loaded them.
const char* ssl_error_text() {
  return ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_BAD_LENGTH));
}

TEST(TlsStart, OpenSslStartsOnFirstUseOnceTheProgramRuns) {
  // While loading: answered at once (success), without starting anything.
  EXPECT_EQ(OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr), 1);
  EXPECT_EQ(ssl_error_text(), nullptr);
  tls_may_start();
  // Afterwards the call reaches OpenSSL's start-up, and a TLS context can be made.
  EXPECT_EQ(OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS, nullptr), 1);
  ASSERT_NE(ssl_error_text(), nullptr);
  EXPECT_STREQ(ssl_error_text(), "bad length");
  SSL_CTX* context = SSL_CTX_new(TLS_method());
  ASSERT_NE(context, nullptr);
  SSL* connection = SSL_new(context);
  EXPECT_NE(connection, nullptr);
  SSL_free(connection);
  SSL_CTX_free(context);
}

}  // namespace
}  // namespace hl::server
