// The watcher's side of the server's HTTP interface: creating its buckets and sending
// heartbeats. Answers are sorted into what the caller does next.
//
//   ServerClient client("localhost", 5600);
//   if (client.heartbeat(hb) == SendResult::unreachable) spool.push(hb);
//
// Not thread-safe: one thread uses an object (it keeps one connection open).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "watchers/common/heartbeat.h"

namespace httplib {
class Client;
}

namespace hl::watch {

enum class SendResult {
  sent,         // the server took it
  unreachable,  // no connection, a time-out or a 5xx answer: send again later
  rejected,     // the server refused it for good (a 4xx answer): sending again cannot help
};

class ServerClient {
 public:
  // A client of http://<host>:<port>; `buckets` are created before their first heartbeat and
  // again when the server answers that one is missing.
  ServerClient(std::string host, int port, std::vector<BucketSpec> buckets);
  ~ServerClient();
  ServerClient(const ServerClient&) = delete;
  ServerClient& operator=(const ServerClient&) = delete;

  // Sends one heartbeat (creating its bucket first when needed). Logs rejections.
  [[nodiscard]] SendResult heartbeat(const Heartbeat& heartbeat);
  // "http://<host>:<port>" for messages.
  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  SendResult ensure_bucket(const std::string& id);

  const std::string address_;
  std::unique_ptr<httplib::Client> http_;
  std::map<std::string, BucketSpec> buckets_;
  std::map<std::string, bool> created_;
};

}  // namespace hl::watch
