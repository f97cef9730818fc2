#include "watchers/common/sender.h"

#include <algorithm>

#include "core/log.h"

namespace hl::watch {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t DRAIN_CHUNK = 100;

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("sender");
  return log;
}

}  // namespace

Sender::Sender(SenderOptions options, std::vector<BucketSpec> buckets)
    : options_(std::move(options)),
      spool_(options_.spool_path, options_.spool_max_entries),
      client_(options_.host, options_.port, std::move(buckets)),
      backoff_(options_.first_backoff) {
  if (!spool_.empty()) {
    HL_INFO(logger(), "{} heartbeats from an earlier run wait in the spool {}", spool_.size(),
            spool_.path());
  }
  thread_ = std::thread([this] { run(); });
}

Sender::~Sender() { stop(std::chrono::milliseconds(0)); }

void Sender::submit(Heartbeat heartbeat) {
  {
    std::scoped_lock lock(queue_mutex_);
    queue_.push_back(std::move(heartbeat));
  }
  queue_changed_.notify_one();
}

void Sender::stop(std::chrono::milliseconds grace) {
  {
    std::scoped_lock lock(queue_mutex_);
    if (stopping_) return;
    stopping_ = true;
    grace_end_ = Clock::now() + grace;
  }
  queue_changed_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void Sender::run() {
  Clock::time_point retry_at = Clock::now();
  for (;;) {
    std::deque<Heartbeat> batch;
    bool stopping = false;
    Clock::time_point grace_end;
    {
      std::unique_lock lock(queue_mutex_);
      const bool waiting_for_server = outage_ || !spool_.empty();
      const auto wake = waiting_for_server ? retry_at : Clock::now() + std::chrono::hours(1);
      queue_changed_.wait_until(lock, wake, [&] {
        return stopping_ || !queue_.empty() || (waiting_for_server && Clock::now() >= wake);
      });
      batch.swap(queue_);
      stopping = stopping_;
      grace_end = grace_end_;
    }
    const auto now = Clock::now();
    const bool may_try = stopping ? now < grace_end : (!outage_ || now >= retry_at);
    if (may_try) {
      bool reached = true;
      if (!spool_.empty()) reached = drain(stopping ? grace_end : Clock::time_point::max());
      if (reached && spool_.empty()) reached = deliver(batch);
      if (reached) {
        note_reachable();
      } else {
        note_unreachable();
        retry_at = Clock::now() + backoff_;
        backoff_ = std::min(backoff_ * 2, options_.max_backoff);
      }
    }
    for (const Heartbeat& hb : batch) spool_.push(hb);
    if (stopping) {
      if (!spool_.empty()) {
        HL_INFO(logger(), "{} heartbeats stay in the spool {} for the next start", spool_.size(),
                spool_.path());
      }
      return;
    }
  }
}

bool Sender::deliver(std::deque<Heartbeat>& batch) {
  while (!batch.empty()) {
    if (client_.heartbeat(batch.front()) == SendResult::unreachable) return false;
    batch.pop_front();
  }
  return true;
}

bool Sender::drain(Clock::time_point deadline) {
  std::size_t sent = 0;
  while (!spool_.empty() && Clock::now() < deadline) {
    for (const SpooledHeartbeat& entry : spool_.oldest(DRAIN_CHUNK)) {
      if (client_.heartbeat(entry.heartbeat) == SendResult::unreachable) {
        if (sent > 0) HL_INFO(logger(), "Sent {} spooled heartbeats", sent);
        return false;
      }
      spool_.remove(entry.id);
      ++sent;
    }
  }
  if (sent > 0) {
    HL_INFO(logger(), "Sent {} spooled heartbeats; {} left in the spool", sent, spool_.size());
  }
  return true;
}

void Sender::note_unreachable() {
  if (!outage_) {
    HL_WARNING(logger(),
               "Cannot reach the server at {}; heartbeats are kept in the spool {} until it "
               "answers",
               client_.address(), spool_.path());
  }
  outage_ = true;
}

void Sender::note_reachable() {
  if (outage_) HL_INFO(logger(), "The server at {} answers again", client_.address());
  outage_ = false;
  backoff_ = options_.first_backoff;
}

}  // namespace hl::watch
