// The export streams: a client that stops reading, or goes away in the middle, costs the server
// nothing but that connection; other requests are answered meanwhile and afterwards, and a
// complete export still holds every event.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/json_parse.h"
#include "tests/e2e/e2e.h"

namespace hl::e2e {
namespace {

using testing::ServerHome;
using testing::ServerProcess;

constexpr int EVENTS = 30'000;

// An export document of two buckets of EVENTS events each.
std::string document() {
  std::string text = R"({"buckets":{)";
  for (const char* id : {"b1", "b2"}) {
    if (text.back() != '{') text += ',';
    text += fmt::format(R"("{0}":{{"id":"{0}","type":"t","client":"c","hostname":"h",)"
                        R"("created":"2024-01-01T00:00:00+00:00","events":[)",
                        id);
    for (int i = 0; i < EVENTS; ++i) {
      if (i > 0) text += ',';
      text += fmt::format(
          R"({{"timestamp":"2024-01-01T{:02}:{:02}:{:02}+00:00","duration":1.0,)"
          R"("data":{{"app":"app{}","title":"a title long enough to make the export large {}"}}}})",
          i / 3600 % 24, i / 60 % 60, i % 60, i % 7, i);
    }
    text += "]}";
  }
  return text + "}}";
}

// A connection that asks for the export and reads `bytes` of the answer, then stays open
// without reading until closed.
class ExportReader {
 public:
  ExportReader(int port, std::size_t bytes) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string request = "GET /api/0/export HTTP/1.1\r\nHost: localhost\r\n\r\n";
    EXPECT_EQ(::send(fd_, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    char buffer[16384];
    while (received_ < bytes) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received_ += static_cast<std::size_t>(n);
    }
  }
  ~ExportReader() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  [[nodiscard]] std::size_t received() const { return received_; }

 private:
  int fd_;
  std::size_t received_ = 0;
};

TEST(ExportStream, ClientsThatStallOrLeaveCostOnlyTheirConnection) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "sqlite"});
  auto c = server.client();
  c->set_read_timeout(60, 0);
  ASSERT_EQ(c->Post("/api/0/import", document(), "application/json")->status, 200);
  create_bucket(*c, "hb");
  const auto heartbeat = [&](int second) {
    const Json body = {{"timestamp", fmt::format("2024-02-01T00:00:{:02}+00:00", second)},
                       {"duration", 0},
                       {"data", {{"app", "x"}}}};
    return post_json(*c, "/api/0/buckets/hb/heartbeat?pulsetime=5", body);
  };

  {
    // Stalled: it took the first piece and reads no more; the server goes on serving.
    ExportReader stalled(server.port(), 1);
    EXPECT_GT(stalled.received(), 0u);
    for (int i = 0; i < 5; ++i) {
      const auto res = heartbeat(i);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
    }
    EXPECT_EQ(c->Get("/api/0/info")->status, 200);
  }
  // Gone in the middle, several times over.
  for (int i = 0; i < 5; ++i) {
    ExportReader leaving(server.port(), 256 << 10);
    EXPECT_GE(leaving.received(), std::size_t{256} << 10);
  }
  const auto res = heartbeat(10);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  const auto full = c->Get("/api/0/export");
  ASSERT_TRUE(full);
  ASSERT_EQ(full->status, 200);
  EXPECT_EQ(full->get_header_value("Content-Disposition"),
            "attachment; filename=hl-buckets-export.json");
  const Json exported = core::parse_json(full->body);
  EXPECT_EQ(exported["buckets"]["b1"]["events"].size(), static_cast<std::size_t>(EVENTS));
  EXPECT_EQ(exported["buckets"]["b2"]["events"].size(), static_cast<std::size_t>(EVENTS));
  EXPECT_EQ(exported["buckets"]["hb"]["events"].size(), 2u);
  EXPECT_EQ(body_json(c->Get("/api/0/buckets/b1/export"))["buckets"]["b1"],
            exported["buckets"]["b1"]);
}

}  // namespace
}  // namespace hl::e2e
