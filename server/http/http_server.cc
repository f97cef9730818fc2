#include "server/http/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "server/http/log.h"
#include "server/http/memory_release.h"
#include "server/http/request_head.h"
#include "server/http/status.h"
#include "server/http/worker_pool.h"

namespace hl::server {

using SteadyClock = std::chrono::steady_clock;

struct HttpServer::Connection {
  explicit Connection(int socket) : fd(socket) {}
  ~Connection() { ::close(fd); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] std::string_view pending() const {
    return std::string_view(buffer).substr(consumed);
  }
  void consume(size_t n) {
    consumed += n;
    if (consumed == buffer.size()) {
      buffer.clear();
      consumed = 0;
    }
  }
  // Reads what the socket holds now, without waiting, up to `cap` pending bytes. Returns false
  // on a socket error.
  bool read_available(size_t cap) {
    char chunk[16384];
    while (!eof && pending().size() < cap) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        buffer.append(chunk, static_cast<size_t>(n));
      } else if (n == 0) {
        eof = true;
      } else {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      }
    }
    return true;
  }

  const int fd;
  std::string buffer;   // bytes received and not yet consumed from `consumed` on
  size_t consumed = 0;  // bytes at the front of `buffer` already handed out
  bool eof = false;     // the peer has shut its sending side
  std::optional<SteadyClock::time_point> head_started;  // first byte of the next head
  SteadyClock::time_point deadline;                     // while parked
};

namespace {

// Waits until `fd` is ready for `events`; false on time-out or error.
bool wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

void address_of(int fd, bool remote, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = remote ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

// The library's view of a connection: reads come from the connection's buffer first, then
// from the socket (waiting at most the I/O time-out); nothing is read past what is asked for,
// so the bytes of a next request stay in the buffer. Writing works on a half-closed socket.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(HttpServer::Connection& c, std::chrono::milliseconds io_timeout)
      : c_(c), io_timeout_(io_timeout) {}

  bool is_readable() const override {
    return !c_.pending().empty() || wait_for(c_.fd, POLLIN, io_timeout_);
  }
  bool is_writable() const override { return wait_for(c_.fd, POLLOUT, io_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    const std::string_view pending = c_.pending();
    if (!pending.empty()) {
      const size_t n = std::min(size, pending.size());
      pending.copy(ptr, n);
      c_.consume(n);
      transferred_ += n;
      return static_cast<ssize_t>(n);
    }
    if (c_.eof) return 0;
    if (!wait_for(c_.fd, POLLIN, io_timeout_)) return -1;
    const ssize_t n = ::recv(c_.fd, ptr, size, MSG_DONTWAIT);
    if (n == 0) c_.eof = true;
    if (n > 0) transferred_ += static_cast<size_t>(n);
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!wait_for(c_.fd, POLLOUT, io_timeout_)) return -1;
    const ssize_t n = ::send(c_.fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) transferred_ += static_cast<size_t>(n);
    return n;
  }

  // Bytes read and written through this stream.
  [[nodiscard]] size_t transferred() const { return transferred_; }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    address_of(c_.fd, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    address_of(c_.fd, false, ip, port);
  }
  socket_t socket() const override { return c_.fd; }

 private:
  HttpServer::Connection& c_;
  const std::chrono::milliseconds io_timeout_;
  size_t transferred_ = 0;
};

// Set by close_connection_after_answer() while a request is handled on this thread.
thread_local bool close_after_answer = false;

// A request that moved this many bytes or ran this long has likely left the allocator holding
// much free memory. Freed memory goes back to the system once no large request has run for
// RELEASE_AFTER_QUIET (see memory_release.h). Nothing is kept back then: tcmalloc serves new
// runs of pages from small released ones before a large free one, so memory kept for the next
// request saved it no page faults (measured). Worker threads give their caches of freed objects
// back after TIDY_AFTER_IDLE without work, before that release, so that what they held goes back
// with the rest.
constexpr size_t LARGE_REQUEST_BYTES = size_t{4} << 20;
constexpr auto LONG_REQUEST = std::chrono::milliseconds(200);
constexpr auto RELEASE_AFTER_QUIET = std::chrono::seconds(3);
constexpr auto TIDY_AFTER_IDLE = std::chrono::seconds(2);

// Answers a head that is not handed to the library, logs it, and leaves the connection to be
// closed (what follows the head cannot be framed).
void refuse(HttpServer::Connection& c, int status, const std::string& message) {
  const std::string body = fmt::format("{{\"message\": \"{}\"}}\n", message);
  const std::string answer = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      status, http_status::reason_phrase(status), body.size(), body);
  ConnectionStream stream(c, std::chrono::milliseconds(1000));
  for (size_t sent = 0; sent < answer.size();) {
    const ssize_t n = stream.write(answer.data() + sent, answer.size() - sent);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  httplib::Request req;
  stream.get_remote_ip_and_port(req.remote_addr, req.remote_port);
  httplib::Response res;
  res.status = status;
  RequestLogHandler::log(req, res);
}

}  // namespace

void close_connection_after_answer() { close_after_answer = true; }

// Connections between requests: one epoll set, one thread. A connection leaves the set when a
// complete head (or the peer's end, or too much) has arrived, and goes to `ready`; one whose
// deadline passes is closed (with 408 when part of a head had come).
class HttpServer::Poller {
 public:
  using Ready = std::function<void(std::unique_ptr<Connection>)>;
  using Tick = std::function<void()>;

  // Calls `ready` with each connection whose head is complete, and `tick` on every turn (at
  // least every 100 ms), on the poller's thread.
  Poller(Ready ready, Tick tick, std::chrono::milliseconds head_timeout)
      : ready_(std::move(ready)),
        tick_(std::move(tick)),
        head_timeout_(head_timeout),
        epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
    thread_ = std::thread([this] { run(); });
  }
  ~Poller() { stop(); }

  // Waits for the connection's next head until `deadline`. After stop(), closes it instead.
  void park(std::unique_ptr<Connection> c) {
    std::scoped_lock lock(connections_mutex_);
    if (stopped_) return;  // closes c
    const int fd = c->fd;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.fd = fd;
    connections_.emplace(fd, std::move(c));
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) connections_.erase(fd);
  }

  // Closes every parked connection and ends the thread. Idempotent.
  void stop() {
    {
      std::scoped_lock lock(connections_mutex_);
      if (stopped_) return;
      stopped_ = true;
      connections_.clear();
    }
    thread_.join();
    ::close(epoll_);
  }

 private:
  void run() {
    std::vector<epoll_event> events(64);
    for (;;) {
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
      std::vector<std::unique_ptr<Connection>> ready;
      {
        std::scoped_lock lock(connections_mutex_);
        if (stopped_) return;
        for (int i = 0; i < n; ++i) take_input_locked(events[i].data.fd, ready);
        expire_locked();
      }
      for (auto& c : ready) ready_(std::move(c));
      tick_();
    }
  }

  void take_input_locked(int fd, std::vector<std::unique_ptr<Connection>>& ready) {
    const auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    const bool ok = c.read_available(MAX_HEAD_BYTES + 1);
    c.consume(skip_empty_lines(c.pending()));
    if (!c.pending().empty() && !c.head_started) {
      c.head_started = SteadyClock::now();
      c.deadline = *c.head_started + head_timeout_;
    }
    if (!ok || c.eof || head_length(c.pending()) || c.pending().size() > MAX_HEAD_BYTES) {
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
      if (ok) ready.push_back(std::move(it->second));
      connections_.erase(it);
      return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &ev);
  }

  void expire_locked() {
    const auto now = SteadyClock::now();
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->second->deadline > now) {
        ++it;
        continue;
      }
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
      if (!it->second->pending().empty()) {
        refuse(*it->second, 408, "The request head did not arrive in time");
      }
      it = connections_.erase(it);
    }
  }

  const Ready ready_;
  const Tick tick_;
  const std::chrono::milliseconds head_timeout_;
  const int epoll_;
  std::thread thread_;
  std::mutex connections_mutex_;  // guards connections_ and stopped_
  std::map<int, std::unique_ptr<Connection>> connections_;
  bool stopped_ = false;
};

HttpServer::HttpServer(ConnectionLimits limits)
    : limits_(limits), release_({.quiet = RELEASE_AFTER_QUIET}) {
  // The library's own pool only hands accepted sockets over; requests run on workers_.
  new_task_queue = [] { return new WorkerPool(1, 4); };
  workers_ = std::make_unique<WorkerPool>(
      limits_.min_threads, limits_.max_threads, std::chrono::seconds(30),
      IdleTidy{.after = TIDY_AFTER_IDLE, .run = allocator_release_thread_cache});
  poller_ = std::make_unique<Poller>(
      [this](std::unique_ptr<Connection> c) {
        auto shared = std::make_shared<std::unique_ptr<Connection>>(std::move(c));
        workers_->enqueue([this, shared] { serve(std::move(*shared)); });
      },
      [this] { release_when_quiet(); }, limits_.head_timeout);
}

HttpServer::~HttpServer() { close_connections(); }

void HttpServer::release_when_quiet() {
  if (requests_running_ > 0) return;
  if (release_.due(SteadyClock::now())) allocator_release_free_memory();
}

void HttpServer::large_work_ended() {
  allocator_release_thread_cache();
  release_.request_ended(SteadyClock::now(), true);
}

void HttpServer::close_connections() {
  poller_->stop();
  workers_->shutdown();
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  auto c = std::make_unique<Connection>(sock);
  c->deadline = SteadyClock::now() + limits_.idle_timeout;
  poller_->park(std::move(c));
  return true;
}

void HttpServer::serve(std::unique_ptr<Connection> c) {
  for (;;) {
    c->consume(skip_empty_lines(c->pending()));
    const std::optional<size_t> length = head_length(c->pending());
    if (!length) {
      if (c->pending().size() > MAX_HEAD_BYTES) {
        refuse(*c, 431, "The request head is too large");
      } else if (!c->eof && is_running()) {
        const auto now = SteadyClock::now();
        if (c->pending().empty()) {
          c->head_started.reset();
          c->deadline = now + limits_.idle_timeout;
        } else {
          if (!c->head_started) c->head_started = now;
          c->deadline = *c->head_started + limits_.head_timeout;
        }
        poller_->park(std::move(c));
      }
      return;  // a connection not parked closes here
    }
    HeadCheck check = check_head(c->pending().substr(0, *length));
    if (check.status != 0) {
      refuse(*c, check.status, check.message);
      return;
    }
    decline_brotli(std::span(c->buffer).subspan(c->consumed, *length));
    if (check.add_empty_length) {
      c->buffer.insert(c->consumed + *length - 2, EMPTY_LENGTH_FIELD);
    }
    c->head_started.reset();
    ConnectionStream stream(*c, limits_.io_timeout);
    bool connection_closed = false;
    const auto started = SteadyClock::now();
    close_after_answer = false;
    ++requests_running_;
    const bool answered = process_request(stream, !is_running(), connection_closed, nullptr);
    const auto ended = SteadyClock::now();
    release_.request_ended(
        ended, stream.transferred() >= LARGE_REQUEST_BYTES || ended - started >= LONG_REQUEST);
    --requests_running_;
    if (!answered || connection_closed || close_after_answer || !is_running()) return;
  }
}

}  // namespace hl::server
