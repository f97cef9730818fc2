/*
 * Folds writes into one entry per bucket, so whoever takes the log sees the net effect and not a
 * history. Taking swaps the whole map out under the mutex, and a batch that could not be written
 * is merged beneath whatever was noted meanwhile.
 */
#include "server/sync/changes.h"

namespace hl::server::sync {

void ChangeLog::bucket_written(const std::string& bucket_id) {
  std::scoped_lock lock(changes_mutex_);
  changes_[bucket_id].record = true;
}

void ChangeLog::bucket_deleted(const std::string& bucket_id) {
  std::scoped_lock lock(changes_mutex_);
  BucketChanges& c = changes_[bucket_id];
  // Earlier notes die with the bucket; anything set after this belongs to one created again under
  // the same id.
  c = BucketChanges{};
  c.deleted = true;
}

void ChangeLog::whole_bucket(const std::string& bucket_id) {
  std::scoped_lock lock(changes_mutex_);
  BucketChanges& c = changes_[bucket_id];
  c.record = true;
  c.whole = true;
  c.events.clear();
}

void ChangeLog::event_written(const std::string& bucket_id, std::int64_t event_id) {
  std::scoped_lock lock(changes_mutex_);
  BucketChanges& c = changes_[bucket_id];
  if (!c.whole) c.events.insert(event_id);
}

Changes ChangeLog::take() {
  std::scoped_lock lock(changes_mutex_);
  Changes out;
  out.swap(changes_);
  return out;
}

void ChangeLog::put_back(Changes older) {
  std::scoped_lock lock(changes_mutex_);
  for (auto& [id, newer] : changes_) {
    BucketChanges& c = older[id];
    // Older events {1, 2} under a newer deletion with event {7} leave deleted and {7}.
    if (newer.deleted) {
      c = newer;
      continue;
    }
    c.record = c.record || newer.record;
    c.whole = c.whole || newer.whole;
    c.events.insert(newer.events.begin(), newer.events.end());
    if (c.whole) c.events.clear();
  }
  changes_.swap(older);
}

bool ChangeLog::empty() const {
  std::scoped_lock lock(changes_mutex_);
  return changes_.empty();
}

}  // namespace hl::server::sync
