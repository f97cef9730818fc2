/*
 * Speaks HTTP over a plain TCP socket, so that tests control the exact bytes sent and see when the
 * peer closes. Requests go out through RawSocket, read_until collects the bytes that come back
 * under one overall deadline, and parse turns them into status, headers and body. raw_http stops
 * at the first complete answer, while raw_exchange reads until close or timeout and then cuts the
 * bytes into successive answers.
 */
#include "tests/testing/http_raw.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace hl::testing {
namespace {

std::string lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
  // have.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

RawResponse parse(const std::string& raw) {
  RawResponse res;
  const size_t head_end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/", 0) != 0 || head_end == std::string::npos) return res;
  // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 give 200.
  res.status = std::stoi(raw.substr(raw.find(' ') + 1, 3));
  size_t pos = raw.find("\r\n") + 2;
  while (pos < head_end) {
    // The last header line ends at head_end itself, so this search finds an end for each line, and
    // pos then moves past head_end and ends the loop.
    const size_t eol = raw.find("\r\n", pos);
    const std::string line = raw.substr(pos, eol - pos);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      res.headers.emplace(lower(line.substr(0, colon)), line.substr(v));
    }
    pos = eol + 2;
  }
  res.body = raw.substr(head_end + 4);
  if (lower(res.header("transfer-encoding")) == "chunked") {
    std::string body;
    size_t p = 0;
    while (p < res.body.size()) {
      const size_t eol = res.body.find("\r\n", p);
      if (eol == std::string::npos) break;
      // The size is hexadecimal. For "5\r\nhello\r\n0\r\n\r\n" eol is 1 and n is 5, the data
      // starts at 3, and p moves to 10, where size 0 ends the body.
      const size_t n = std::stoul(res.body.substr(p, eol - p), nullptr, 16);
      if (n == 0) break;
      body += res.body.substr(eol + 2, n);
      p = eol + 2 + n + 2;
    }
    res.body = body;
  }
  return res;
}

// True when `raw` holds a whole answer whose body length is given by Content-Length.
bool complete(const std::string& raw) {
  const size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  const std::string head = lower(raw.substr(0, head_end));
  // The leading line break ties the match to the start of a header line, so a name that merely
  // ends in content-length is not taken. The 17 below is the length of this search text.
  const size_t at = head.find("\r\ncontent-length:");
  if (at == std::string::npos) return false;
  const size_t length = std::stoul(head.substr(at + 17));
  return raw.size() >= head_end + 4 + length;
}

}  // namespace

std::string RawResponse::header(const std::string& lower_name) const {
  const auto it = headers.find(lower_name);
  return it == headers.end() ? "" : it->second;
}

RawSocket::RawSocket(int port, const std::string& address) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) throw std::runtime_error("socket() failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // A constructor that throws runs no destructor, so the failures from here on close fd_
  // themselves.
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    ::close(fd_);
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd_);
    throw std::runtime_error("connect() to port " + std::to_string(port) + " failed");
  }
}

RawSocket::~RawSocket() { ::close(fd_); }

bool RawSocket::send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// Reads from `fd` until the peer closes, `timeout` passes or `enough` says so. Returns whether
// the peer closed.
template <typename Enough>
bool read_until(int fd, std::string& raw, std::chrono::milliseconds timeout, Enough enough) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[8192];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Must come before poll, which would wait without limit on a negative timeout.
    if (left.count() <= 0) return false;
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    // A receive error, such as a reset connection, counts as closed too.
    if (n <= 0) return true;
    raw.append(buf, static_cast<size_t>(n));
    if (enough(raw)) return false;
  }
}

}  // namespace

std::string RawSocket::read_all(std::chrono::milliseconds timeout) {
  std::string raw;
  (void)read_until(fd_, raw, timeout, [](const std::string&) { return false; });
  return raw;
}

RawResponse raw_http(int port, std::string request, std::chrono::milliseconds timeout,
                     const std::string& address) {
  const size_t head_end = request.find("\r\n\r\n");
  if (head_end != std::string::npos &&
      lower(request.substr(0, head_end)).find("\r\nconnection:") == std::string::npos) {
    // Inserted before the blank line that ends the head. It asks the server to close after
    // answering, which ends the read for answers without Content-Length, since complete() does not
    // recognise those.
    request.insert(head_end, "\r\nConnection: close");
  }
  RawSocket socket(port, address);
  (void)socket.send(request);
  std::string raw;
  // The server may keep the connection open a while: stop at a complete answer.
  (void)read_until(socket.fd(), raw, timeout, complete);
  return parse(raw);
}

RawExchange raw_exchange(int port, const std::string& bytes, bool half_close,
                         std::chrono::milliseconds timeout) {
  RawSocket socket(port);
  (void)socket.send(bytes);
  // Ends only the sending side: the peer sees the end of input, and its answers can still be read.
  if (half_close) ::shutdown(socket.fd(), SHUT_WR);
  RawExchange out;
  std::string raw;
  out.closed = read_until(socket.fd(), raw, timeout, [](const std::string&) { return false; });
  // complete() guarantees the header and the whole body, so the search and the cut below stay in
  // range. With head_end 40 and length 5, 49 bytes are parsed and removed. Bytes that form no
  // complete answer are left out.
  while (complete(raw)) {
    const size_t head_end = raw.find("\r\n\r\n");
    const std::string head = lower(raw.substr(0, head_end));
    const size_t length = std::stoul(head.substr(head.find("\r\ncontent-length:") + 17));
    out.answers.push_back(parse(raw.substr(0, head_end + 4 + length)));
    raw.erase(0, head_end + 4 + length);
  }
  return out;
}

std::string get_request(const std::string& target, const std::string& host) {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

}  // namespace hl::testing
