// The sender against a stand-in server on a loopback port: order through an outage, the spool
// across a restart, buckets created again, and refused heartbeats that do not hold up the rest.
#include "watchers/common/sender.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/testing/testing.h"

namespace hl::watch {
namespace {

using hl::testing::secs;
using hl::testing::TempDir;
using hl::testing::ts;

// Answers bucket creation and heartbeats like the real server, or 503 while down.
class StandIn {
 public:
  StandIn() {
    server_.Post(R"(/api/0/buckets/([^/]+)/heartbeat)", [this](const auto& req, auto& res) {
      std::scoped_lock lock(mutex_);
      if (down_) return void(res.status = 503);
      const core::Json body = core::Json::parse(req.body);
      if (!buckets_.count(req.matches[1])) return void(res.status = 404);
      if (body["data"].contains("refuse")) return void(res.status = 400);
      received_.push_back(std::string(req.matches[1]) + " " + body["data"]["n"].dump());
      res.set_content("{}", "application/json");
    });
    server_.Post(R"(/api/0/buckets/([^/]+))", [this](const auto& req, auto& res) {
      std::scoped_lock lock(mutex_);
      if (down_) return void(res.status = 503);
      res.status = buckets_.insert(req.matches[1]).second ? 200 : 304;
      ++created_;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~StandIn() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  void set_down(bool down) {
    std::scoped_lock lock(mutex_);
    down_ = down;
  }
  void forget_buckets() {
    std::scoped_lock lock(mutex_);
    buckets_.clear();
  }
  std::vector<std::string> received() {
    std::scoped_lock lock(mutex_);
    return received_;
  }
  int created() {
    std::scoped_lock lock(mutex_);
    return created_;
  }
  bool wait_for(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (received().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;  // guards everything below
  bool down_ = false;
  std::set<std::string> buckets_;
  std::vector<std::string> received_;
  int created_ = 0;
};

Heartbeat beat(const std::string& bucket, int n, int second, core::Json extra = {}) {
  core::Json data = {{"n", n}};
  if (!extra.is_null()) data.update(extra);
  return {bucket, core::Event(ts("2024-01-01T10:00:00Z") + secs(second), secs(0), data), secs(2)};
}

SenderOptions options(const StandIn& server, const TempDir& dir) {
  return {.host = "127.0.0.1",
          .port = server.port(),
          .spool_path = (dir.path() / "spool.sqlite").string(),
          .first_backoff = std::chrono::milliseconds(10),
          .max_backoff = std::chrono::milliseconds(50)};
}

const std::vector<BucketSpec> BUCKETS = {{"w", "currentwindow", "test", "host"},
                                         {"a", "afkstatus", "test", "host"}};

TEST(Sender, OutageKeepsOrderAndDrainsWhenTheServerAnswers) {
  StandIn server;
  TempDir dir;
  Sender sender(options(server, dir), BUCKETS);
  sender.submit(beat("w", 1, 0));
  ASSERT_TRUE(server.wait_for(1));
  server.set_down(true);
  for (int n = 2; n <= 6; ++n) sender.submit(beat(n % 2 ? "w" : "a", n, n * 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // retries meet 503s
  EXPECT_EQ(server.received().size(), 1u);
  server.set_down(false);
  sender.submit(beat("w", 7, 70));
  ASSERT_TRUE(server.wait_for(7));
  EXPECT_EQ(server.received(),
            (std::vector<std::string>{"w 1", "a 2", "w 3", "a 4", "w 5", "a 6", "w 7"}));
}

TEST(Sender, SpoolOutlivesTheSenderAndGoesFirstNextTime) {
  StandIn server;
  TempDir dir;
  server.set_down(true);
  {
    Sender sender(options(server, dir), BUCKETS);
    sender.submit(beat("w", 1, 0));
    sender.submit(beat("w", 2, 10));
    sender.stop(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(Spool((dir.path() / "spool.sqlite").string()).size(), 2u);
  server.set_down(false);
  Sender sender(options(server, dir), BUCKETS);
  sender.submit(beat("w", 3, 20));
  ASSERT_TRUE(server.wait_for(3));
  EXPECT_EQ(server.received(), (std::vector<std::string>{"w 1", "w 2", "w 3"}));
  sender.stop(std::chrono::seconds(1));
  EXPECT_EQ(Spool((dir.path() / "spool.sqlite").string()).size(), 0u);
}

TEST(Sender, MissingBucketIsCreatedAgainAndARefusedHeartbeatIsDropped) {
  StandIn server;
  TempDir dir;
  Sender sender(options(server, dir), BUCKETS);
  sender.submit(beat("w", 1, 0));
  ASSERT_TRUE(server.wait_for(1));
  EXPECT_EQ(server.created(), 1);
  server.forget_buckets();  // deleted on the server
  hl::testing::LogCapture log;
  sender.submit(beat("w", 2, 10, {{"refuse", true}}));
  sender.submit(beat("w", 3, 20));
  ASSERT_TRUE(server.wait_for(2));
  EXPECT_EQ(server.received(), (std::vector<std::string>{"w 1", "w 3"}));
  EXPECT_EQ(server.created(), 2);
  sender.stop(std::chrono::seconds(1));
  EXPECT_EQ(log.count("The server refused a heartbeat for w"), 1);
}

}  // namespace
}  // namespace hl::watch
