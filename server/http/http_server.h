// The HTTP server: cpp-httplib's request parsing, routing and answers behind a connection layer
// of our own. The library alone reads each request through a fresh buffered stream (bytes of a
// pipelined next request are lost), takes a half-closed peer for a closed one and drops the
// answer, waits for the end of a body that has no length, and keeps a worker thread blocked on
// every connection while its headers trickle in. Here:
// - each connection keeps one read buffer for its whole life, so pipelined requests are all
//   answered, in order, and a peer that has shut its sending side still gets its answers;
// - between requests a connection waits in one poller thread, not in a worker; a worker is
//   taken only once a complete head has arrived, so idle and slow clients cannot starve others;
// - a head must arrive complete within `head_timeout` of its first byte (else 408 and close),
//   an idle connection closes after `idle_timeout`;
// - heads with ambiguous framing are refused with 400 before the library sees them, and a head
//   without Content-Length or Transfer-Encoding gets an empty body (see request_head.h);
// - freed memory is handed back to the system a few seconds after the last large request (small
//   ones such as heartbeats do not put that off) or the last request, and each worker thread's
//   cache of freed objects before that, so the resident size returns close to idle (see
//   memory_release.h).
//
//   HttpServer http({.idle_timeout = std::chrono::seconds(5)});
//   http.Get(".*", handler);
//   http.bind_to_port("127.0.0.1", 5600);
//   http.listen_after_bind();      // until http.stop()
//   http.close_connections();      // closes idle connections, waits for requests in flight
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include <httplib.h>

#include "server/http/memory_release.h"

namespace hl::server {

struct ConnectionLimits {
  std::chrono::milliseconds idle_timeout{5000};   // no byte of a next request: close
  std::chrono::milliseconds head_timeout{10000};  // first byte to complete head: else 408
  std::chrono::milliseconds io_timeout{5000};     // one read of a body, or one write
  size_t min_threads = 8;                         // workers kept for requests being handled
  size_t max_threads = 256;                       // requests handled at once; more wait in order
};

// Asks the connection layer to close the connection once the request that this thread is
// handling has been answered: for a handler that answers without reading the body to its end
// (what is left of it cannot be told from a next request). Call from a request handler.
void close_connection_after_answer();

class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(ConnectionLimits limits);
  ~HttpServer() override;
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Work outside requests that made and freed much memory (a sync round, a backup copy) ended
  // now on the calling thread: that thread's cache of freed objects goes back at once, the rest on
  // the same schedule as a large request's. Thread-safe.
  void large_work_ended();

  // Closes every connection waiting for a request, lets requests in flight finish (their
  // connections close afterwards) and stops the poller. Call after listen_after_bind() returned.
  // Idempotent.
  void close_connections();

  class Poller;
  struct Connection;

 private:
  // Called by the library on one of its threads for each accepted socket; takes it over.
  bool process_and_close_socket(socket_t sock) override;
  // Answers the complete requests in the connection's buffer, then parks it or closes it.
  void serve(std::unique_ptr<Connection> connection);
  // Hands freed memory back to the system when release_ says so and no request runs. Called by
  // the poller on every turn.
  void release_when_quiet();

  const ConnectionLimits limits_;
  std::atomic<int> requests_running_{0};
  QuietRelease release_;
  std::unique_ptr<httplib::TaskQueue> workers_;
  std::unique_ptr<Poller> poller_;
};

}  // namespace hl::server
