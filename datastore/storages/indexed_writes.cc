// IndexedStorage: the writes. Each runs whole against the storage under the bucket's write lock,
// then hands its change to the index (see publish): a read of the bucket never holds it up.
#include <algorithm>

#include "datastore/internal/bucket_index.h"
#include "datastore/storages/indexed.h"

namespace hl::datastore {

template <typename Write>
auto IndexedStorage::write_locked(const std::string& bucket_id, Write&& write) {
  for (;;) {
    const SlotPtr s = slot(bucket_id, false);
    std::unique_lock lock(s->write_mutex);
    if (s->gone) continue;
    Changes changes;
    try {
      auto result = write(*s, changes);
      publish(*s, std::move(changes));
      return result;
    } catch (...) {
      // The storage may have changed partly.
      if (s->building) s->building->spoiled = true;
      publish(*s, {{Change::Kind::drop}});
      throw;
    }
  }
}

void IndexedStorage::forget_index(const std::string& bucket_id) {
  write_locked(bucket_id, [&](Slot& s, Changes& changes) {
    if (s.building) s.building->spoiled = true;
    changes.push_back({Change::Kind::drop});
    return 0;
  });
}

BucketRecord IndexedStorage::create_bucket(const BucketRecord& record) {
  return write_locked(record.id, [&](Slot& s, Changes& changes) {
    // Nothing can be indexed for a bucket that did not exist.
    if (s.building) s.building->spoiled = true;
    changes.push_back({Change::Kind::drop});
    return storage_->create_bucket(record);
  });
}

void IndexedStorage::delete_bucket(const std::string& bucket_id) {
  const Slot* gone = write_locked(bucket_id, [&](Slot& s, Changes&) {
    storage_->delete_bucket(bucket_id);
    if (s.building) s.building->spoiled = true;
    std::scoped_lock index_lock(s.index_mutex);  // waits for the reads of the bucket
    s.index.reset();
    s.gone = true;
    apply_changes_locked(s);
    return &s;
  });
  std::scoped_lock lock(slots_mutex_);
  if (auto it = slots_.find(bucket_id); it != slots_.end() && it->second.get() == gone) {
    slots_.erase(it);
  }
}

EventPtr IndexedStorage::insert_one(const std::string& bucket_id, const EventPtr& event) {
  const bool new_event = event->id().is_null() || traits().carried_id == CarriedId::ignored;
  return write_locked(bucket_id, [&](Slot& s, Changes& changes) {
    EventPtr stored = storage_->insert_one(bucket_id, event);
    const auto id = stored->int_id();
    if (s.building) {
      if (!id) {
        s.building->spoiled = true;
      } else {
        log_stored_locked(*s.building, bucket_id, *id);
      }
    }
    if (new_event && id) {
      changes.push_back({Change::Kind::add, *id, *stored});
    } else if (new_event) {
      changes.push_back({Change::Kind::drop});  // stored without a row id we can know
    } else if (id) {
      changes.push_back({Change::Kind::update, *id, *stored});
    }
    return stored;
  });
}

void IndexedStorage::insert_many(const std::string& bucket_id, const EventList& events) {
  write_locked(bucket_id, [&](Slot& s, Changes& changes) {
    storage_->insert_many(bucket_id, events);
    const bool any_new = std::any_of(events.begin(), events.end(),
                                     [](const EventPtr& e) { return e->id().is_null(); });
    if (s.building) {
      if (any_new) s.building->spoiled = true;
      for (const auto& e : events) {
        if (auto id = e->int_id()) log_stored_locked(*s.building, bucket_id, *id);
      }
    }
    if (any_new) {
      // New rows get ids the storage does not hand back: read the bucket again when asked.
      changes.push_back({Change::Kind::drop});
      return 0;
    }
    for (const auto& e : events) {
      if (auto id = e->int_id()) changes.push_back({Change::Kind::update, *id, *e});
    }
    return 0;
  });
}

bool IndexedStorage::delete_event(const std::string& bucket_id, std::int64_t event_id) {
  return write_locked(bucket_id, [&](Slot& s, Changes& changes) {
    const bool removed = storage_->delete_event(bucket_id, event_id);
    if (removed) {
      if (s.building) s.building->changes.push_back({Change::Kind::erase, event_id});
      changes.push_back({Change::Kind::erase, event_id});
    }
    return removed;
  });
}

void IndexedStorage::replace(const std::string& bucket_id, std::int64_t event_id,
                             const core::Event& event) {
  write_locked(bucket_id, [&](Slot& s, Changes& changes) {
    storage_->replace(bucket_id, event_id, event);
    if (s.building) log_stored_locked(*s.building, bucket_id, event_id);
    changes.push_back({Change::Kind::update, event_id, event});
    return 0;
  });
}

void IndexedStorage::replace_last(const std::string& bucket_id, const core::Event& event) {
  write_locked(bucket_id, [&](Slot& s, Changes& changes) {
    // The index orders as the storage does, so its last event is the one to replace: naming it
    // spares the storage looking for it. That needs the index to itself, which a read may hold.
    std::unique_lock index_lock(s.index_mutex, std::try_to_lock);
    if (index_lock.owns_lock()) {
      apply_changes_locked(s);
      if (s.index) {
        if (const auto last = s.index->last_id()) {
          storage_->replace(bucket_id, *last, event);
          s.index->update(*last, event);
        } else {
          storage_->replace_last(bucket_id, event);  // empty
        }
        return 0;
      }
      if (!s.building) {
        storage_->replace_last(bucket_id, event);  // not indexed
        return 0;
      }
      index_lock.unlock();
    }
    // Read (or built) meanwhile: the event replaced is the storage's last one before the write
    // (after it, another event may be last).
    const EventList newest = storage_->get_events(bucket_id, 1, std::nullopt, std::nullopt);
    storage_->replace_last(bucket_id, event);
    if (newest.empty()) return 0;
    if (const auto id = newest.front()->int_id()) {
      if (s.building) log_stored_locked(*s.building, bucket_id, *id);
      changes.push_back({Change::Kind::update, *id, event});
    } else {
      if (s.building) s.building->spoiled = true;
      changes.push_back({Change::Kind::drop});
    }
    return 0;
  });
}

}  // namespace hl::datastore
