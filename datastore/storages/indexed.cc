#include "datastore/storages/indexed.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "core/log.h"
#include "datastore/internal/bucket_index.h"

namespace hl::datastore {
namespace {

using internal::BucketIndex;

const core::Logger& index_log() {
  static const core::Logger log = core::get_logger("datastore.index");
  return log;
}

}  // namespace

bool IndexedStorage::can_index(const StorageTraits& traits) {
  // Row ids shared by all buckets and returned on the caller's event tell the index which
  // stored event each write made; per-bucket ids (the memory method) are not handed back.
  return traits.durable && traits.event_ids == EventIds::shared_rows &&
         traits.insert_returns_callers_event && traits.range_count == RangeCount::like_read;
}

IndexedStorage::IndexedStorage(std::unique_ptr<AbstractStorage> storage, IndexSettings settings)
    : storage_(std::move(storage)), settings_(settings) {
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
  std::shared_lock lock(s->mutex);
  return !s->gone && s->index;
}

IndexedStorage::SlotPtr IndexedStorage::slot(const std::string& bucket_id, bool read) {
  std::scoped_lock lock(slots_mutex_);
  SlotPtr& found = slots_[bucket_id];
  if (!found) found = std::make_shared<Slot>();
  if (read) found->last_read = ++reads_;
  return found;
}

template <typename Write>
auto IndexedStorage::write_locked(const std::string& bucket_id, Write&& write) {
  for (;;) {
    const SlotPtr s = slot(bucket_id, false);
    std::unique_lock lock(s->mutex);
    if (s->gone) continue;
    try {
      auto result = write(*s);
      account_locked(*s);
      return result;
    } catch (...) {
      drop_locked(*s);  // the storage may have changed partly
      throw;
    }
  }
}

void IndexedStorage::forget_index(const std::string& bucket_id) {
  write_locked(bucket_id, [&](Slot& s) {
    drop_locked(s);
    return 0;
  });
}

template <typename Read>
bool IndexedStorage::read_indexed(const std::string& bucket_id, Read&& read) {
  const SlotPtr s = slot(bucket_id, true);
  std::shared_lock lock(s->mutex);
  if (s->gone || !s->index) return false;
  read(*s->index);
  return true;
}

void IndexedStorage::account_locked(Slot& s) {
  const std::size_t n = s.index ? s.index->size() : 0;
  std::scoped_lock lock(slots_mutex_);
  held_ = held_ - s.held + n;
  s.held = n;
}

void IndexedStorage::drop_locked(Slot& s) {
  if (s.building) s.building->spoiled = true;
  s.index.reset();
  account_locked(s);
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
    std::unique_lock victim_lock(victim->mutex, std::try_to_lock);
    if (!victim_lock.owns_lock()) continue;
    victim->index.reset();
    held_ -= victim->held;
    victim->held = 0;
    if (held_ - self.held + n <= settings_.capacity_events) return true;
  }
  return false;
}

void IndexedStorage::log_stored_locked(BuildLog& log, const std::string& bucket_id,
                                       std::int64_t id) {
  if (const EventPtr stored = storage_->get_event(bucket_id, id)) {
    log.changes.push_back({BuildLog::Kind::upsert, id, *stored});
  } else {
    log.changes.push_back({BuildLog::Kind::erase, id, std::nullopt});
  }
}

void IndexedStorage::build(const std::string& bucket_id) {
  auto log = std::make_shared<BuildLog>();
  SlotPtr s;
  for (;;) {
    s = slot(bucket_id, false);
    std::unique_lock lock(s->mutex);
    if (s->gone) continue;
    if (s->index || s->too_large || s->building || !storage_->bucket_exists(bucket_id)) return;
    s->building = log;
    break;
  }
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
    std::unique_lock lock(s->mutex);
    if (s->building == log) s->building.reset();
    throw;
  }
  // An event changed between pages may have come twice (its later write is in the log).
  std::unordered_set<std::int64_t> seen;
  std::erase_if(events, [&](const EventPtr& e) { return !seen.insert(*e->int_id()).second; });

  std::unique_lock lock(s->mutex);
  if (s->building == log) s->building.reset();
  if (s->gone || s->index || log->spoiled) return;
  s->too_large = events.size() > settings_.capacity_events;
  if (s->too_large || !reserve(*s, events.size())) {
    HL_DEBUG(index_log(), "No room to index bucket {} ({} events)", bucket_id, events.size());
    return;
  }
  auto index = std::make_unique<BucketIndex>(traits().last_event_order, traits().range_read);
  index->assign(events);
  for (const BuildLog::Change& change : log->changes) {
    switch (change.kind) {
      case BuildLog::Kind::upsert:
        if (!index->update(change.id, *change.event)) index->add(*change.event, change.id);
        break;
      case BuildLog::Kind::erase:
        index->erase(change.id);
        break;
    }
  }
  s->index = std::move(index);
  account_locked(*s);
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

EventList IndexedStorage::get_events(const std::string& bucket_id, std::int64_t limit,
                                     std::optional<Timestamp> start, std::optional<Timestamp> end) {
  EventList out;
  auto read = [&](const BucketIndex& index) { out = index.read(limit, start, end); };
  if (read_indexed(bucket_id, read)) return out;
  // A wide read of the storage would hold it (and every write) for all of its rows; a build
  // reads page by page, so it is built here and read from memory instead.
  const bool wide = limit < 0 && (!start || !end || *end - *start > WIDE_READ);
  if (wide) {
    build(bucket_id);
    if (read_indexed(bucket_id, read)) return out;
  }
  // Noted before the build is asked for, so that the builder waits for this read to end.
  last_storage_read_ = steady_now();
  request_build(bucket_id);
  if (settings_.build_on_read && read_indexed(bucket_id, read)) return out;
  return storage_->get_events(bucket_id, limit, start, end);
}

std::int64_t IndexedStorage::get_eventcount(const std::string& bucket_id,
                                            std::optional<Timestamp> start,
                                            std::optional<Timestamp> end) {
  std::int64_t n = 0;
  auto count = [&](const BucketIndex& index) { n = index.count(start, end); };
  if (read_indexed(bucket_id, count)) return n;
  last_storage_read_ = steady_now();
  request_build(bucket_id);
  if (settings_.build_on_read && read_indexed(bucket_id, count)) return n;
  return storage_->get_eventcount(bucket_id, start, end);
}

BucketRecord IndexedStorage::create_bucket(const BucketRecord& record) {
  return write_locked(record.id, [&](Slot& s) {
    drop_locked(s);  // nothing can be indexed for a bucket that did not exist
    return storage_->create_bucket(record);
  });
}

void IndexedStorage::delete_bucket(const std::string& bucket_id) {
  const Slot* gone = write_locked(bucket_id, [&](Slot& s) {
    storage_->delete_bucket(bucket_id);
    s.index.reset();
    s.gone = true;
    return &s;
  });
  std::scoped_lock lock(slots_mutex_);
  if (auto it = slots_.find(bucket_id); it != slots_.end() && it->second.get() == gone) {
    slots_.erase(it);
  }
}

EventPtr IndexedStorage::insert_one(const std::string& bucket_id, const EventPtr& event) {
  const bool new_event = event->id().is_null() || traits().carried_id == CarriedId::ignored;
  return write_locked(bucket_id, [&](Slot& s) {
    EventPtr stored = storage_->insert_one(bucket_id, event);
    const auto id = stored->int_id();
    if (BuildLog* log = build_log_locked(s)) {
      if (!id) {
        log->spoiled = true;
      } else {
        log_stored_locked(*log, bucket_id, *id);
      }
    }
    if (!s.index) return stored;
    if (new_event && id) {
      s.index->add(*stored, *id);
    } else if (new_event) {
      s.index.reset();  // stored without a row id we can know
    } else if (id) {
      s.index->update(*id, *stored);
    }
    return stored;
  });
}

void IndexedStorage::insert_many(const std::string& bucket_id, const EventList& events) {
  write_locked(bucket_id, [&](Slot& s) {
    storage_->insert_many(bucket_id, events);
    const bool any_new = std::any_of(events.begin(), events.end(),
                                     [](const EventPtr& e) { return e->id().is_null(); });
    if (BuildLog* log = build_log_locked(s)) {
      if (any_new) log->spoiled = true;
      for (const auto& e : events) {
        if (auto id = e->int_id()) log_stored_locked(*log, bucket_id, *id);
      }
    }
    if (!s.index) return 0;
    if (any_new) {
      // New rows get ids the storage does not hand back: read the bucket again when asked.
      s.index.reset();
      return 0;
    }
    for (const auto& e : events) {
      if (auto id = e->int_id()) s.index->update(*id, *e);
    }
    return 0;
  });
}

bool IndexedStorage::delete_event(const std::string& bucket_id, std::int64_t event_id) {
  return write_locked(bucket_id, [&](Slot& s) {
    const bool removed = storage_->delete_event(bucket_id, event_id);
    if (BuildLog* log = build_log_locked(s); removed && log) {
      log->changes.push_back({BuildLog::Kind::erase, event_id, std::nullopt});
    }
    if (removed && s.index) s.index->erase(event_id);
    return removed;
  });
}

void IndexedStorage::replace(const std::string& bucket_id, std::int64_t event_id,
                             const core::Event& event) {
  write_locked(bucket_id, [&](Slot& s) {
    storage_->replace(bucket_id, event_id, event);
    if (BuildLog* log = build_log_locked(s)) log_stored_locked(*log, bucket_id, event_id);
    if (s.index) s.index->update(event_id, event);
    return 0;
  });
}

void IndexedStorage::replace_last(const std::string& bucket_id, const core::Event& event) {
  write_locked(bucket_id, [&](Slot& s) {
    // The index orders as the storage does, so its last event is the one to replace; naming
    // it spares the storage looking for it.
    const auto last = s.index ? s.index->last_id() : std::nullopt;
    if (!last && s.building) {
      // The event to replace is the storage's last one before the write (after it, another
      // event may be last).
      const EventList newest = storage_->get_events(bucket_id, 1, std::nullopt, std::nullopt);
      storage_->replace_last(bucket_id, event);
      if (!newest.empty() && newest.front()->int_id()) {
        log_stored_locked(*s.building, bucket_id, *newest.front()->int_id());
      } else if (!newest.empty()) {
        s.building->spoiled = true;
      }
      return 0;
    }
    if (!last) {
      storage_->replace_last(bucket_id, event);  // not indexed, or empty
      return 0;
    }
    storage_->replace(bucket_id, *last, event);
    s.index->update(*last, event);
    return 0;
  });
}

}  // namespace hl::datastore
