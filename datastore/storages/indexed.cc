// IndexedStorage: reads, and the queue of changes that writes hand to the index.
#include "datastore/storages/indexed.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "datastore/internal/bucket_index.h"

namespace hl::datastore {
namespace {

using internal::BucketIndex;

}  // namespace

bool IndexedStorage::can_index(const StorageTraits& traits) {
  // Row ids shared by all buckets and returned on the caller's event tell the index which
  // stored event each write made; per-bucket ids (the memory method) are not handed back.
  return traits.durable && traits.event_ids == EventIds::shared_rows &&
         traits.insert_returns_callers_event && traits.range_count == RangeCount::like_read;
}

IndexedStorage::IndexedStorage(std::unique_ptr<AbstractStorage> storage, IndexSettings settings,
                               ReadHold hold)
    : storage_(std::move(storage)), settings_(settings), hold_(std::move(hold)) {
  if (!settings_.build_on_read) builder_ = std::thread([this] { builder_loop(); });
}

IndexedStorage::~IndexedStorage() {
  {
    std::scoped_lock lock(queue_mutex_);
    stopping_ = true;
  }
  queue_cv_.notify_all();
  if (builder_.joinable()) builder_.join();
}

std::size_t IndexedStorage::indexed_events() {
  std::scoped_lock lock(slots_mutex_);
  return held_;
}

bool IndexedStorage::indexed(const std::string& bucket_id) {
  SlotPtr s;
  {
    std::scoped_lock lock(slots_mutex_);
    auto it = slots_.find(bucket_id);
    if (it == slots_.end()) return false;
    s = it->second;
  }
  std::shared_lock lock(s->index_mutex);
  return !s->gone && s->index;
}

IndexedStorage::SlotPtr IndexedStorage::slot(const std::string& bucket_id, bool read) {
  std::scoped_lock lock(slots_mutex_);
  SlotPtr& found = slots_[bucket_id];
  if (!found) found = std::make_shared<Slot>();
  if (read) found->last_read = ++reads_;
  return found;
}

template <typename Read>
IndexedStorage::ReadOutcome IndexedStorage::read_indexed(const std::string& bucket_id, bool wait,
                                                         Read&& read) {
  const SlotPtr s = slot(bucket_id, true);
  for (;;) {
    {
      std::shared_lock lock(s->index_mutex);
      if (s->gone || !s->index) return ReadOutcome::not_indexed;
      bool queued;
      {
        std::scoped_lock changes_lock(s->changes_mutex);
        queued = !s->changes.empty();
      }
      if (!queued) {
        if (hold_) hold_(bucket_id);
        read(*s->index);
        return ReadOutcome::read;
      }
    }
    // Writes made while other reads held the index: this read must see them.
    std::unique_lock lock(s->index_mutex, std::defer_lock);
    if (wait) {
      lock.lock();
    } else if (!lock.try_lock()) {
      return ReadOutcome::busy;
    }
    apply_changes_locked(*s);
  }
}

void IndexedStorage::apply(BucketIndex& index, const Change& change) {
  switch (change.kind) {
    case Change::Kind::add:
      index.add(*change.event, change.id);
      break;
    case Change::Kind::update:
      (void)index.update(change.id, *change.event);
      break;
    case Change::Kind::upsert:
      if (!index.update(change.id, *change.event)) index.add(*change.event, change.id);
      break;
    case Change::Kind::erase:
      (void)index.erase(change.id);
      break;
    case Change::Kind::drop:
      break;  // the caller's
  }
}

void IndexedStorage::apply_changes_locked(Slot& s) {
  Changes changes;
  {
    std::scoped_lock lock(s.changes_mutex);
    changes.swap(s.changes);
  }
  for (const Change& change : changes) {
    if (!s.index) break;
    if (change.kind == Change::Kind::drop) {
      s.index.reset();
    } else {
      apply(*s.index, change);
    }
  }
  account_locked(s);
}

void IndexedStorage::publish(Slot& s, Changes changes) {
  if (changes.empty()) return;
  {
    std::scoped_lock lock(s.changes_mutex);
    if (s.changes.empty()) {
      s.changes = std::move(changes);
    } else {
      s.changes.insert(s.changes.end(), std::make_move_iterator(changes.begin()),
                       std::make_move_iterator(changes.end()));
    }
  }
  // Never waits for the reads: the next one to lock the index for writing applies the queue.
  std::unique_lock lock(s.index_mutex, std::try_to_lock);
  if (lock.owns_lock()) apply_changes_locked(s);
}

void IndexedStorage::account_locked(Slot& s) {
  const std::size_t n = s.index ? s.index->size() : 0;
  std::scoped_lock lock(slots_mutex_);
  held_ = held_ - s.held + n;
  s.held = n;
}

bool IndexedStorage::reserve(const Slot& self, std::size_t n) {
  std::scoped_lock lock(slots_mutex_);
  if (held_ - self.held + n <= settings_.capacity_events) return true;
  std::vector<Slot*> others;
  for (auto& [id, s] : slots_) {
    if (s.get() != &self && s->held > 0) others.push_back(s.get());
  }
  std::sort(others.begin(), others.end(),
            [](const Slot* a, const Slot* b) { return a->last_read < b->last_read; });
  for (Slot* victim : others) {
    // Never waits: the victim's holder may be waiting for slots_mutex_.
    std::unique_lock victim_lock(victim->index_mutex, std::try_to_lock);
    if (!victim_lock.owns_lock()) continue;
    victim->index.reset();  // its queued changes are dropped when next applied
    held_ -= victim->held;
    victim->held = 0;
    if (held_ - self.held + n <= settings_.capacity_events) return true;
  }
  return false;
}

EventList IndexedStorage::get_events(const std::string& bucket_id, std::int64_t limit,
                                     std::optional<Timestamp> start, std::optional<Timestamp> end) {
  EventList out;
  auto read = [&](const BucketIndex& index) { out = index.read(limit, start, end); };
  // A wide read of the storage would hold it (and every write) for all of its rows: it waits
  // for the index, builds it when missing (page by page) and reads from memory. A narrow one
  // asks the storage when the index is busy.
  const bool wide = limit < 0 && (!start || !end || *end - *start > WIDE_READ);
  const ReadOutcome first = read_indexed(bucket_id, wide, read);
  if (first == ReadOutcome::read) return out;
  if (first == ReadOutcome::busy) return storage_->get_events(bucket_id, limit, start, end);
  if (wide) {
    build(bucket_id);
    if (read_indexed(bucket_id, true, read) == ReadOutcome::read) return out;
  }
  // Noted before the build is asked for, so that the builder waits for this read to end.
  last_storage_read_ = steady_now();
  request_build(bucket_id);
  if (settings_.build_on_read && read_indexed(bucket_id, true, read) == ReadOutcome::read) {
    return out;
  }
  return storage_->get_events(bucket_id, limit, start, end);
}

std::int64_t IndexedStorage::get_eventcount(const std::string& bucket_id,
                                            std::optional<Timestamp> start,
                                            std::optional<Timestamp> end) {
  std::int64_t n = 0;
  auto count = [&](const BucketIndex& index) { n = index.count(start, end); };
  // A count from memory is quick; the storage's may walk all of the bucket's rows.
  if (read_indexed(bucket_id, true, count) == ReadOutcome::read) return n;
  last_storage_read_ = steady_now();
  request_build(bucket_id);
  if (settings_.build_on_read && read_indexed(bucket_id, true, count) == ReadOutcome::read) {
    return n;
  }
  return storage_->get_eventcount(bucket_id, start, end);
}

}  // namespace hl::datastore
