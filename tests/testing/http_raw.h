// A bare HTTP/1.1 exchange over a fresh loopback connection, for tests that must send bytes
// exactly as written (traversal paths, broken bodies, odd headers) without a client library
// normalising them.
//
//   auto res = raw_http(port, "GET /%2e%2e/etc/passwd HTTP/1.1\r\nHost: localhost\r\n\r\n");
//   EXPECT_EQ(res.status, 404);
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace hl::testing {

struct RawResponse {
  int status = 0;                                   // 0 when no status line came back
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  [[nodiscard]] std::string header(const std::string& lower_name) const;
};

// Sends `request` to `address`:`port` (IPv4) as given (a "Connection: close" header is added before
// the blank line when the request has none), reads until the server closes or `timeout` passes, and
// parses the answer. Throws std::runtime_error when the connection fails.
[[nodiscard]] RawResponse raw_http(int port, std::string request,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                   const std::string& address = "127.0.0.1");

// Several answers on one connection: `bytes` go out in one write exactly as given (nothing
// added); with `half_close` the sending side is shut down right after. Reads until the server
// closes the connection or `timeout` passes, and splits what came into answers (each framed by
// its Content-Length). Throws std::runtime_error when the connection fails.
struct RawExchange {
  std::vector<RawResponse> answers;
  bool closed = false;  // the server closed the connection before the time-out
};
[[nodiscard]] RawExchange raw_exchange(
    int port, const std::string& bytes, bool half_close = false,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A connected loopback socket (IPv4), closed with the object. Throws std::runtime_error when
// the connection fails.
class RawSocket {
 public:
  explicit RawSocket(int port, const std::string& address = "127.0.0.1");
  ~RawSocket();
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;
  // Sends all of `bytes`; false when the connection is gone.
  bool send(const std::string& bytes);
  // Reads until the peer closes or `timeout` passes; everything read.
  [[nodiscard]] std::string read_all(std::chrono::milliseconds timeout);
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A request line plus Host header: "GET {target} HTTP/1.1\r\nHost: localhost\r\n\r\n".
[[nodiscard]] std::string get_request(const std::string& target,
                                      const std::string& host = "localhost");

}  // namespace hl::testing
