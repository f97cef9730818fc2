// ChangeLog: what changed in this device's own buckets since the share last took it, noted by
// SyncedStorage as each write returns and taken by the share writer once an interval.
//
//   log.event_written("window_host", 42);
//   for (auto& [bucket, changes] : log.take()) ...
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace hl::server::sync {

struct BucketChanges {
  bool deleted = false;           // the bucket was deleted (and perhaps created again after)
  bool record = false;            // the record was created or changed
  bool whole = false;             // every event may have changed (a bulk import)
  std::set<std::int64_t> events;  // events written or deleted: their value now decides
};

using Changes = std::map<std::string, BucketChanges>;

class ChangeLog {
 public:
  void bucket_written(const std::string& bucket_id);
  void bucket_deleted(const std::string& bucket_id);
  void whole_bucket(const std::string& bucket_id);
  void event_written(const std::string& bucket_id, std::int64_t event_id);
  // Everything noted so far; the log is empty afterwards.
  [[nodiscard]] Changes take();
  // Puts changes that could not be written back in front of newer ones.
  void put_back(Changes changes);
  [[nodiscard]] bool empty() const;

 private:
  mutable std::mutex changes_mutex_;  // guards changes_
  Changes changes_;
};

}  // namespace hl::server::sync
