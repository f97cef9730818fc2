// The sender: a thread that delivers heartbeats to the server in the order they were made and
// never loses one. While the server cannot be reached (or answers 5xx) heartbeats go to the
// spool at once; retries back off from a quarter second to at most `max_backoff`, and once the
// server answers the spool is sent, oldest first, before anything newer.
//
//   Sender sender({.host = "localhost", .port = 5600, .spool_path = dir + "/spool.sqlite"},
//                 {window_bucket, afk_bucket});
//   sender.submit(heartbeat);      // returns at once
//   sender.stop(std::chrono::seconds(3));
//
// submit() and stop() are thread-safe; the spool and the HTTP client belong to the thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "watchers/common/client.h"
#include "watchers/common/spool.h"

namespace hl::watch {

struct SenderOptions {
  std::string host = "localhost";
  int port = 5600;
  std::string spool_path;
  std::size_t spool_max_entries = SPOOL_MAX_ENTRIES;
  std::chrono::milliseconds first_backoff{250};
  std::chrono::milliseconds max_backoff{10000};
};

class Sender {
 public:
  // Opens the spool (throws SpoolError) and starts the thread, which begins with what an earlier
  // run left in the spool.
  Sender(SenderOptions options, std::vector<BucketSpec> buckets);
  // Stops as stop() does with no time to spare.
  ~Sender();
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  // Queues `heartbeat` for sending; never waits for the network.
  void submit(Heartbeat heartbeat);
  // Sends what is queued while the server answers (for at most `grace`), spools the rest and
  // ends the thread. Later calls do nothing.
  void stop(std::chrono::milliseconds grace);

 private:
  void run();
  // Sends or spools `batch`; false when the server could not be reached.
  bool deliver(std::deque<Heartbeat>& batch);
  // Sends the spool, oldest first, until `deadline`; false when the server could not be reached.
  bool drain(std::chrono::steady_clock::time_point deadline);
  void note_unreachable();
  void note_reachable();

  const SenderOptions options_;
  Spool spool_;                        // used by the thread only
  ServerClient client_;                // used by the thread only
  bool outage_ = false;                // thread only: the last attempt failed
  std::chrono::milliseconds backoff_;  // thread only

  std::mutex queue_mutex_;  // guards queue_, stopping_, grace_end_
  std::condition_variable queue_changed_;
  std::deque<Heartbeat> queue_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point grace_end_;
  std::thread thread_;
};

}  // namespace hl::watch
