/*
 * Keeps buckets, their events and the settings in process memory, guarded by one mutex. Bucket
 * records sit in a vector and each bucket's events in a list of its own, in insertion order; reads
 * that need time order sort a copy. Public methods take the mutex and leave shared work to the
 * `_locked` helpers, which expect it held, as a std::mutex cannot be taken twice by one thread.
 * Events are copied on the way in and out, so callers cannot alter stored ones. An import holds
 * the same mutex for its whole life, so other calls wait for it.
 */
#include "datastore/storages/memory.h"

#include <algorithm>
#include <set>

#include "core/errors.h"

namespace hl::datastore {
namespace {

// Null, "" and {} count as empty; 0, false and [] do not.
bool is_empty_value(const Json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
         (v.is_object() && v.empty());
}

// The -1 for an event without a whole-number id lies below the ids given out here, which start at
// 0.
std::int64_t event_id_of(const EventPtr& e) { return e->int_id().value_or(-1); }

// The stored copy of an event: its data become shared and immutable, so that reads hand out
// copies without copying the data.
EventPtr stored_copy(const core::Event& event) {
  auto stored = core::copy_event(event);
  (void)stored->share_data();
  return stored;
}

}  // namespace

MemoryStorage::MemoryStorage(const StorageSettings&) {}

std::vector<BucketRecord> MemoryStorage::buckets() {
  std::scoped_lock lock(storage_mutex_);
  return metadata_;
}

bool MemoryStorage::bucket_exists(const std::string& bucket_id) {
  std::scoped_lock lock(storage_mutex_);
  return events_.contains(bucket_id);  // a bucket's event list lives exactly as long as it
}

BucketRecord MemoryStorage::create_bucket(const BucketRecord& record) {
  std::scoped_lock lock(storage_mutex_);
  return create_bucket_locked(record);
}

BucketRecord MemoryStorage::create_bucket_locked(const BucketRecord& record) {
  // Checked before anything changes, so a duplicate id leaves the existing bucket untouched.
  if (find_record_locked(record.id) != metadata_.end()) {
    throw core::ValueError("Bucket '" + record.id + "' already exists");
  }
  BucketRecord stored = record;
  if (!stored.name || stored.name->empty()) stored.name = stored.id;
  if (stored.data.is_null()) stored.data = Json::object();
  metadata_.push_back(stored);
  // Creates the empty event list, which `bucket_exists` and `events_locked` look for.
  events_[stored.id];
  return stored;
}

// A missing or empty value keeps the old one, so an update can change a field but not blank it:
// data of {} leaves the record's data as they were.
BucketRecord MemoryStorage::update_bucket(const std::string& bucket_id,
                                          const BucketUpdate& update) {
  std::scoped_lock lock(storage_mutex_);
  auto it = find_record_locked(bucket_id);
  if (it == metadata_.end()) throw core::NotFoundError("Bucket did not exist, could not update");
  BucketRecord& record = *it;
  auto apply = [](std::string& field, const std::optional<std::string>& value) {
    if (value && !value->empty()) field = *value;
  };
  apply(record.type, update.type);
  apply(record.client, update.client);
  apply(record.hostname, update.hostname);
  if (update.name && !update.name->empty()) record.name = update.name;
  if (update.data && !is_empty_value(*update.data)) record.data = *update.data;
  return record;
}

void MemoryStorage::delete_bucket(const std::string& bucket_id) {
  std::scoped_lock lock(storage_mutex_);
  delete_bucket_locked(bucket_id);
}

void MemoryStorage::delete_bucket_locked(const std::string& bucket_id) {
  events_.erase(bucket_id);
  auto it = find_record_locked(bucket_id);
  if (it == metadata_.end()) throw core::NotFoundError("Bucket did not exist, could not delete");
  metadata_.erase(it);
}

BucketRecord MemoryStorage::get_metadata(const std::string& bucket_id) {
  std::scoped_lock lock(storage_mutex_);
  auto it = find_record_locked(bucket_id);
  if (it == metadata_.end()) {
    throw core::NotFoundError("Bucket did not exist, could not get metadata");
  }
  return *it;
}

// The iterator holds only until `metadata_` next grows or shrinks, so use it under the same lock.
std::vector<BucketRecord>::iterator MemoryStorage::find_record_locked(
    const std::string& bucket_id) {
  return std::find_if(metadata_.begin(), metadata_.end(),
                      [&](const BucketRecord& record) { return record.id == bucket_id; });
}

std::vector<EventPtr>& MemoryStorage::events_locked(const std::string& bucket_id) {
  auto it = events_.find(bucket_id);
  if (it == events_.end()) throw core::NotFoundError("There's no bucket named '" + bucket_id + "'");
  return it->second;
}

// Null means the bucket has no such event; an unknown bucket throws instead.
EventPtr MemoryStorage::get_event(const std::string& bucket_id, std::int64_t event_id) {
  std::scoped_lock lock(storage_mutex_);
  const auto& events = events_locked(bucket_id);
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (event_id_of(*it) == event_id) return core::copy_event(**it);
  }
  return nullptr;
}

EventList MemoryStorage::get_events(const std::string& bucket_id, std::int64_t limit,
                                    std::optional<Timestamp> start, std::optional<Timestamp> end) {
  std::scoped_lock lock(storage_mutex_);
  // Copies the pointers only, so sorting leaves the stored insertion order alone.
  EventList sorted = events_locked(bucket_id);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const EventPtr& a, const EventPtr& b) { return *a < *b; });
  // Reversing a stable ascending sort puts the later inserted of two equal events first: a then b
  // comes out as b, a. A stable descending sort would give a, b.
  std::reverse(sorted.begin(), sorted.end());
  EventList out;
  for (const auto& e : sorted) {
    // A negative limit means no limit, and 0 returns nothing. Only events that passed the filters
    // count towards it.
    if (limit >= 0 && static_cast<std::int64_t>(out.size()) >= limit) break;
    // Compares the event's end, so one running from 10:00 to 10:10 is kept for a start of 10:05.
    // An older but longer event may still qualify, hence no break here.
    if (start && e->end() < *start) continue;
    if (end && e->timestamp() > *end) continue;
    out.push_back(core::copy_event(*e));
  }
  return out;
}

std::int64_t MemoryStorage::get_eventcount(const std::string& bucket_id,
                                           std::optional<Timestamp> start,
                                           std::optional<Timestamp> end) {
  std::scoped_lock lock(storage_mutex_);
  const auto& events = events_locked(bucket_id);
  return std::count_if(events.begin(), events.end(), [&](const EventPtr& e) {
    // Both bounds are inclusive and look at the timestamp alone, unlike the start filter of
    // `get_events`.
    return (!start || *start <= e->timestamp()) && (!end || e->timestamp() <= *end);
  });
}

EventPtr MemoryStorage::insert_one_locked(const std::string& bucket_id, const EventPtr& event) {
  auto& events = events_locked(bucket_id);
  // An event that carries a whole-number id goes to `replace_locked` and adds no row; the caller
  // gets its own pointer back.
  if (auto id = event->int_id()) {
    replace_locked(bucket_id, *id, *event);
    return event;
  }
  if (!event->id().is_null()) {
    throw core::TypeError("An event id must be a whole number, not " + event->id().dump());
  }
  // One above the highest id present, or 0 for an empty bucket: ids 0, 1, 5 give 6, and once 5 is
  // deleted the next is 2.
  std::int64_t next = 0;
  for (const auto& e : events) next = std::max(next, event_id_of(e) + 1);
  auto stored = stored_copy(*event);
  stored->set_id(next);
  events.push_back(stored);
  return core::copy_event(*stored);
}

EventPtr MemoryStorage::insert_one(const std::string& bucket_id, const EventPtr& event) {
  std::scoped_lock lock(storage_mutex_);
  return insert_one_locked(bucket_id, event);
}

// The batch runs under one lock, so no reader sees half of it. If an event throws, those before it
// stay stored.
void MemoryStorage::insert_many(const std::string& bucket_id, const EventList& events) {
  std::scoped_lock lock(storage_mutex_);
  for (const auto& e : events) insert_one_locked(bucket_id, e);
}

bool MemoryStorage::delete_event(const std::string& bucket_id, std::int64_t event_id) {
  std::scoped_lock lock(storage_mutex_);
  auto& events = events_locked(bucket_id);
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (event_id_of(*it) == event_id) {
      // A reverse iterator's base() is one past its element. With three events and `it` on the
      // last, it.base() is end(), while std::next(it).base() is index 2, the one to erase.
      events.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

void MemoryStorage::replace_locked(const std::string& bucket_id, std::int64_t event_id,
                                   const core::Event& event) {
  for (auto& stored : events_locked(bucket_id)) {
    if (event_id_of(stored) == event_id) {
      // Swaps in a new copy at the same position. The id is set afterwards because `event` may
      // carry another id or none.
      stored = stored_copy(event);
      stored->set_id(event_id);
    }
  }
}

void MemoryStorage::replace(const std::string& bucket_id, std::int64_t event_id,
                            const core::Event& event) {
  std::scoped_lock lock(storage_mutex_);
  replace_locked(bucket_id, event_id, event);
}

void MemoryStorage::replace_last(const std::string& bucket_id, const core::Event& event) {
  std::scoped_lock lock(storage_mutex_);
  const auto& events = events_locked(bucket_id);
  if (events.empty()) {
    throw core::NotFoundError("Bucket '" + bucket_id + "' has no events to replace");
  }
  const EventPtr* last = &events.front();
  for (const auto& e : events) {
    // With >=, the later inserted event wins a tie: timestamps 5, 9, 9 pick the third.
    if (e->timestamp() >= (*last)->timestamp()) last = &e;
  }
  replace_locked(bucket_id, event_id_of(*last), event);
}

Json MemoryStorage::get_settings() {
  std::scoped_lock lock(storage_mutex_);
  Json out = Json::object();
  for (const auto& [key, value] : settings_) out[key] = value;
  return out;
}

// nullopt means the key is absent; a setting stored as JSON null comes back as a null value.
std::optional<Json> MemoryStorage::get_setting(const std::string& key) {
  std::scoped_lock lock(storage_mutex_);
  const auto it = settings_.find(key);
  if (it == settings_.end()) return std::nullopt;
  return it->second;
}

void MemoryStorage::set_setting(const std::string& key, const Json& value) {
  std::scoped_lock lock(storage_mutex_);
  settings_[key] = value;
}

// Writes straight into the storage, unseen by others because the mutex stays held until
// destruction, even after `commit`. Its methods must therefore use the `_locked` helpers, and the
// thread holding an import must destroy it before calling the storage again.
class MemoryStorage::Import final : public StorageImport {
 public:
  explicit Import(MemoryStorage& storage) : storage_(storage), lock_(storage.storage_mutex_) {}

  ~Import() override {
    if (committed_) return;
    // Runs before the members are destroyed, so the lock is still held while uncommitted buckets
    // are removed.
    for (const auto& id : created_) storage_.delete_bucket_locked(id);
  }

  bool bucket_exists(const std::string& bucket_id) override {
    return storage_.events_.contains(bucket_id);
  }

  void create_bucket(const BucketRecord& record) override {
    storage_.create_bucket_locked(record);
    // Recorded only after creation succeeded: a duplicate id throws above, so the rollback never
    // deletes a bucket that was there before.
    created_.insert(record.id);
  }

  void insert(const std::string& bucket_id, std::span<const ImportedEvent> events) override {
    // Limiting inserts to buckets created here lets the rollback undo everything by deleting them.
    if (!created_.contains(bucket_id)) {
      throw core::NotFoundError("Bucket '" + bucket_id + "' was not created by this import");
    }
    auto& stored = storage_.events_locked(bucket_id);
    // Numbering carries on across calls: three events, then two more, get ids 0 to 2, then 3 and
    // 4.
    for (const ImportedEvent& e : events) {
      // The bucket is new, so its ids are its positions.
      stored.push_back(core::make_event(core::Event::with_shared_data(
          e.timestamp, e.duration, e.data, Json(static_cast<std::int64_t>(stored.size())))));
    }
  }

  // The events are already in place; this only keeps the destructor from removing them.
  void commit() override { committed_ = true; }

 private:
  MemoryStorage& storage_;
  std::unique_lock<std::mutex> lock_;
  std::set<std::string> created_;
  bool committed_ = false;
};

std::unique_ptr<StorageImport> MemoryStorage::begin_import() {
  return std::make_unique<Import>(*this);
}

}  // namespace hl::datastore
