// The spool: heartbeats that could not reach the server, kept in order in an SQLite file until
// they are sent. A heartbeat that extends the bucket's last spooled one (equal data, inside its
// pulse window) is merged into it, as the server would merge it, so an outage with little change
// takes little room. Past `max_entries` the oldest heartbeat is merged into the next one of its
// bucket (or, when there is none, dropped), each time with a warning in the log.
//
//   Spool spool(data_dir + "/spool.sqlite");
//   spool.push(heartbeat);
//   for (const auto& s : spool.oldest(50)) { if (send(s.heartbeat)) spool.remove(s.id); }
//
// One thread at a time: a Spool object is not thread-safe. The file survives restarts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "datastore/sqlite_db.h"
#include "watchers/common/heartbeat.h"

namespace hl::watch {

inline constexpr std::size_t SPOOL_MAX_ENTRIES = 100000;

// The spool file could not be opened, read or written. The message names the file and the
// reason.
class SpoolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SpooledHeartbeat {
  std::int64_t id = 0;  // increases with every new entry; order of sending
  Heartbeat heartbeat;
};

class Spool {
 public:
  // Opens or creates the spool file at `path`. Throws SpoolError.
  explicit Spool(std::string path, std::size_t max_entries = SPOOL_MAX_ENTRIES);
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Keeps `heartbeat`: merged into the newest entry of its bucket when the server would merge it
  // there, else appended. Then applies the size cap. Throws SpoolError.
  void push(const Heartbeat& heartbeat);
  // The `n` oldest entries, oldest first. Throws SpoolError.
  [[nodiscard]] std::vector<SpooledHeartbeat> oldest(std::size_t n) const;
  // Forgets the entry `id` (after it was sent). Throws SpoolError.
  void remove(std::int64_t id);
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  // Runs `work`, turning the SQLite layer's errors into SpoolError.
  template <typename F>
  auto guarded(const char* what, F work) const;
  void enforce_cap();

  const std::string path_;
  const std::size_t max_entries_;
  std::unique_ptr<datastore::Connection> db_;
  std::size_t size_ = 0;
};

}  // namespace hl::watch
