#include "watchers/common/client.h"

#include <fmt/format.h>
#include <httplib.h>

#include "core/log.h"
#include "core/time.h"

namespace hl::watch {
namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("client");
  return log;
}

SendResult classify(const httplib::Result& res) {
  if (!res || res->status >= 500) return SendResult::unreachable;
  if (res->status >= 400) return SendResult::rejected;
  return SendResult::sent;
}

std::string describe(const httplib::Result& res) {
  if (!res) return httplib::to_string(res.error());
  return fmt::format("{} {}", res->status, res->body.substr(0, 200));
}

}  // namespace

ServerClient::ServerClient(std::string host, int port, std::vector<BucketSpec> buckets)
    : address_(fmt::format("http://{}:{}", host, port)),
      http_(std::make_unique<httplib::Client>(host, port)) {
  http_->set_keep_alive(true);
  http_->set_tcp_nodelay(true);
  http_->set_connection_timeout(std::chrono::seconds(2));
  http_->set_read_timeout(std::chrono::seconds(5));
  http_->set_write_timeout(std::chrono::seconds(5));
  for (auto& b : buckets) {
    created_[b.id] = false;
    buckets_.emplace(b.id, std::move(b));
  }
}

ServerClient::~ServerClient() = default;

SendResult ServerClient::ensure_bucket(const std::string& id) {
  const auto spec = buckets_.find(id);
  if (spec == buckets_.end() || created_[id]) return SendResult::sent;
  const core::Json body = {{"client", spec->second.client},
                           {"type", spec->second.type},
                           {"hostname", spec->second.hostname}};
  auto res = http_->Post(("/api/0/buckets/" + id).c_str(), body.dump(), "application/json");
  const SendResult result = classify(res);
  if (result == SendResult::sent) {
    created_[id] = true;
    if (res->status == 200) HL_INFO(logger(), "Created bucket {}", id);
  } else if (result == SendResult::rejected) {
    HL_ERROR(logger(), "The server refused to create bucket {}: {}", id, describe(res));
  }
  return result;
}

SendResult ServerClient::heartbeat(const Heartbeat& hb) {
  const std::string path = fmt::format("/api/0/buckets/{}/heartbeat?pulsetime={}", hb.bucket,
                                       core::duration_to_seconds(hb.pulsetime));
  core::Json event = hb.event.to_json_dict();
  event.erase("id");
  const std::string body = event.dump();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (const SendResult made = ensure_bucket(hb.bucket); made != SendResult::sent) return made;
    auto res = http_->Post(path.c_str(), body, "application/json");
    if (res && res->status == 404 && attempt == 0) {
      // The bucket was deleted while the watcher ran: create it again.
      HL_WARNING(logger(), "Bucket {} is missing on the server; creating it again", hb.bucket);
      created_[hb.bucket] = false;
      continue;
    }
    const SendResult result = classify(res);
    if (result == SendResult::rejected) {
      HL_ERROR(logger(), "The server refused a heartbeat for {} ({}): {}", hb.bucket, body,
               describe(res));
    } else if (result == SendResult::unreachable) {
      HL_DEBUG(logger(), "Heartbeat for {} not delivered: {}", hb.bucket, describe(res));
    }
    return result;
  }
  return SendResult::rejected;
}

}  // namespace hl::watch
