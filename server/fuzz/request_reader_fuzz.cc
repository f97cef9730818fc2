// libFuzzer target for the HTTP request reader: the input is the byte stream of one connection.
// It goes through the same steps as a served connection (empty lines skipped, each head found
// and checked, the empty-body field added where framing is missing, then cpp-httplib's reader
// and router) over an in-memory stream, and the handler decodes the path as the REST router
// does. Every request handed to the library must be answered with a status line. Crashes,
// sanitizer reports and hangs are faults. Build and run with scripts/fuzz.sh.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <httplib.h>

#include "server/http/request_head.h"
#include "server/rest/router.h"

namespace {

using namespace hl;

// Reads from the connection's bytes; keeps what is written.
class MemoryStream : public httplib::Stream {
 public:
  MemoryStream(std::string_view in, std::string& out) : in_(in), out_(out) {}
  bool is_readable() const override { return pos_ < in_.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, in_.size() - pos_);
    in_.copy(ptr, n, pos_);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 40000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 5600;
  }
  socket_t socket() const override { return 0; }
  [[nodiscard]] size_t consumed() const { return pos_; }

 private:
  std::string_view in_;
  size_t pos_ = 0;
  std::string& out_;
};

class Reader : public httplib::Server {
 public:
  Reader() {
    const auto handler = [](const httplib::Request& req, httplib::Response& res) {
      size_t segments = 0;
      for (const auto part : server::split_path(server::raw_path(req))) {
        if (server::decode_segment(part)) ++segments;
      }
      res.set_content(std::to_string(segments) + " " + std::to_string(req.body.size()),
                      "text/plain");
    };
    const std::string any = R"([\s\S]*)";
    Get(any, handler);
    Post(any, handler);
    Put(any, handler);
    Delete(any, handler);
    set_payload_max_length(size_t{1} << 16);
  }
  bool answer(httplib::Stream& stream, bool& closed) {
    return process_request(stream, false, closed, nullptr);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Reader* reader = new Reader();
  std::string buffer(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (int requests = 0; requests < 64; ++requests) {
    at += server::skip_empty_lines(std::string_view(buffer).substr(at));
    const auto length = server::head_length(std::string_view(buffer).substr(at));
    if (!length) break;
    const server::HeadCheck check =
        server::check_head(std::string_view(buffer).substr(at, *length));
    if (check.status != 0) break;
    if (check.add_empty_length) buffer.insert(at + *length - 2, server::EMPTY_LENGTH_FIELD);
    std::string out;
    MemoryStream stream(std::string_view(buffer).substr(at), out);
    bool closed = false;
    const bool answered = reader->answer(stream, closed);
    if (answered && out.rfind("HTTP/1.1 ", 0) != 0) std::abort();  // an answer without status
    if (!answered || closed || stream.consumed() == 0) break;
    at += stream.consumed();
  }
  return 0;
}
