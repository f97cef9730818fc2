// IndexedStorage: building a bucket's index, in the reading thread or the background one.
#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "core/log.h"
#include "datastore/internal/bucket_index.h"
#include "datastore/storages/indexed.h"

namespace hl::datastore {
namespace {

using internal::BucketIndex;

const core::Logger& index_log() {
  static const core::Logger log = core::get_logger("datastore.index");
  return log;
}

// Rounds of the log applied to a new index without the bucket's write lock, before the last.
constexpr int UNLOCKED_LOG_ROUNDS = 4;

}  // namespace

void IndexedStorage::log_stored_locked(BuildLog& log, const std::string& bucket_id,
                                       std::int64_t id) {
  if (const EventPtr stored = storage_->get_event(bucket_id, id)) {
    log.changes.push_back({Change::Kind::upsert, id, *stored});
  } else {
    log.changes.push_back({Change::Kind::erase, id, std::nullopt});
  }
}

void IndexedStorage::build(const std::string& bucket_id) {
  auto log = std::make_shared<BuildLog>();
  SlotPtr s;
  for (;;) {
    s = slot(bucket_id, false);
    std::scoped_lock lock(s->write_mutex);
    if (s->gone) continue;
    bool indexed;
    {
      std::shared_lock index_lock(s->index_mutex);
      indexed = s->index != nullptr;
    }
    if (indexed || s->too_large || s->building || !storage_->bucket_exists(bucket_id)) return;
    s->building = log;
    break;
  }
  auto stop = [&] {  // `s`'s write lock held
    if (s->building == log) s->building.reset();
  };
  EventList events;
  try {
    std::optional<PageCursor> after;
    do {
      ScanPage page = storage_->scan_events(bucket_id, BUILD_PAGE_EVENTS, after);
      events.insert(events.end(), std::make_move_iterator(page.events.begin()),
                    std::make_move_iterator(page.events.end()));
      after = page.next;
    } while (after);
  } catch (...) {
    std::scoped_lock lock(s->write_mutex);
    stop();
    throw;
  }
  // An event changed between pages may have come twice (its later write is in the log).
  std::unordered_set<std::int64_t> seen;
  std::erase_if(events, [&](const EventPtr& e) { return !seen.insert(*e->int_id()).second; });
  if (events.size() > settings_.capacity_events) {
    std::scoped_lock lock(s->write_mutex);
    stop();
    s->too_large = true;
    HL_DEBUG(index_log(), "Bucket {} is too large to index ({} events)", bucket_id, events.size());
    return;
  }

  // Sorted and brought up to date without the write lock, a round of the log written meanwhile
  // at a time; the last round (nothing new, or the writes keep coming) runs under the lock and
  // installs the index.
  auto index = std::make_unique<BucketIndex>(traits().last_event_order, traits().range_read);
  index->assign(events);
  events = {};
  std::size_t applied = 0;
  for (int round = 1;; ++round) {
    Changes batch;
    {
      std::scoped_lock lock(s->write_mutex);
      if (s->gone || log->spoiled || applied == log->changes.size() ||
          round > UNLOCKED_LOG_ROUNDS) {
        stop();
        if (s->gone || log->spoiled) return;
        for (; applied < log->changes.size(); ++applied) apply(*index, log->changes[applied]);
        install_locked(*s, std::move(index), bucket_id);
        return;
      }
      batch.assign(log->changes.begin() + static_cast<std::ptrdiff_t>(applied), log->changes.end());
      applied = log->changes.size();
    }
    for (const Change& change : batch) apply(*index, change);
  }
}

void IndexedStorage::install_locked(Slot& s, std::unique_ptr<BucketIndex> index,
                                    const std::string& bucket_id) {
  if (!reserve(s, index->size())) {
    HL_DEBUG(index_log(), "No room to index bucket {} ({} events)", bucket_id, index->size());
    return;
  }
  std::unique_lock lock(s.index_mutex);
  if (s.index) return;
  apply_changes_locked(s);  // writes the log holds, queued for no index
  s.index = std::move(index);
  account_locked(s);
}

void IndexedStorage::request_build(const std::string& bucket_id) {
  if (settings_.build_on_read) {
    build(bucket_id);
    return;
  }
  {
    std::scoped_lock lock(queue_mutex_);
    if (std::find(queue_.begin(), queue_.end(), bucket_id) != queue_.end()) return;
    queue_.push_back(bucket_id);
  }
  queue_cv_.notify_one();
}

std::int64_t IndexedStorage::steady_now() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

void IndexedStorage::builder_loop() {
  using Steady = std::chrono::steady_clock;
  for (;;) {
    std::string bucket_id;
    {
      std::unique_lock lock(queue_mutex_);
      queue_cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      bucket_id = queue_.front();
      // A build holds the storage for as long as a read of the whole bucket: let the reads that
      // asked for it (a dashboard's first queries) finish first.
      const auto asked = Steady::now();
      while (!stopping_) {
        const auto now = Steady::now();
        const Steady::time_point last_read{Steady::duration{last_storage_read_.load()}};
        if (now - last_read >= BUILD_AFTER_QUIET || now - asked >= BUILD_AT_LATEST) break;
        queue_cv_.wait_for(lock, std::chrono::milliseconds{50});
      }
      if (stopping_) return;
    }
    try {
      build(bucket_id);
    } catch (const std::exception& e) {
      HL_WARNING(index_log(), "Could not index bucket {}: {}", bucket_id, e.what());
    }
    std::scoped_lock lock(queue_mutex_);
    queue_.pop_front();  // only after the build, so that it is not asked for twice
  }
}

}  // namespace hl::datastore
