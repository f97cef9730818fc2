/*
 * Gives callers bucket-level access to one storage, which Datastore creates and owns, behind an
 * index when the settings and the storage allow it. Datastore hands out shared Bucket objects,
 * cached by id under a mutex, and each Bucket passes its calls on to that same storage, so it must
 * not be used after the Datastore is gone. On the way, time bounds of event queries are widened to
 * whole milliseconds and inserted events that end in the future are logged but still stored. Bulk
 * imports take a separate path through DatastoreImport, which bypasses the cache and ends with
 * `commit`.
 */
#include "datastore/datastore.h"

#include "core/errors.h"
#include "core/log.h"
#include "datastore/storages/indexed.h"

namespace hl::datastore {
namespace {

// The storage itself, or (database methods, unless switched off) the storage behind an index.
std::unique_ptr<AbstractStorage> with_index(std::unique_ptr<AbstractStorage> storage,
                                            const IndexSettings& settings) {
  // Ownership passes through: the caller gets back either the same storage or an IndexedStorage
  // that now owns it.
  if (!settings.enabled || !IndexedStorage::can_index(storage->traits())) return storage;
  return std::make_unique<IndexedStorage>(std::move(storage), settings);
}

const core::Logger& ds_log() {
  // Created on first use and then kept; initialization of a local static is thread-safe.
  static const core::Logger log = core::get_logger("datastore");
  return log;
}

}  // namespace

// Moves an end bound past the millisecond it falls in: .123456 s becomes .124, and so does an
// exact .123. A bound is thus always raised, by at most 1 ms.
Timestamp round_end_bound(Timestamp end) {
  return core::floor_to_millis(end) + std::chrono::milliseconds{1};
}

Bucket::Bucket(AbstractStorage& storage, std::string bucket_id, const core::Clock& clock)
    : storage_(storage), bucket_id_(std::move(bucket_id)), clock_(clock) {}

BucketRecord Bucket::metadata() const { return storage_.get_metadata(bucket_id_); }

EventList Bucket::get(std::int64_t limit, std::optional<Timestamp> start,
                      std::optional<Timestamp> end) const {
  // The start goes down to its millisecond (.123456 becomes .123), so together with
  // round_end_bound the range can grow but not shrink.
  if (start) start = core::floor_to_millis(*start);
  if (end) end = round_end_bound(*end);
  return storage_.get_events(bucket_id_, limit, start, end);
}

EventPtr Bucket::get_by_id(std::int64_t event_id) const {
  return storage_.get_event(bucket_id_, event_id);
}

std::int64_t Bucket::get_eventcount(std::optional<Timestamp> start,
                                    std::optional<Timestamp> end) const {
  // The bounds go to the storage as given, without the rounding that `get` applies.
  return storage_.get_eventcount(bucket_id_, start, end);
}

void Bucket::warn_if_future(const core::Event& event, Timestamp now) const {
  // Compares the end, not the start: an event that began in the past but runs beyond `now` is
  // reported, one ending exactly at `now` is not.
  if (event.end() > now) {
    HL_WARNING(ds_log(),
               "Event inserted into bucket {} reaches into the future. Current UTC time: {}. "
               "Event data: {}",
               bucket_id_, core::format_log(now), event.repr());
  }
}

EventPtr Bucket::insert(const EventPtr& event) const {
  // `event` is dereferenced here, so it must not be null.
  warn_if_future(*event, clock_.now());
  return storage_.insert_one(bucket_id_, event);
}

void Bucket::insert(const EventList& events) const {
  // One clock reading serves the whole batch, so its events are judged against the same moment.
  // Each late event gets its own warning, unlike in DatastoreImport::insert.
  const Timestamp now = clock_.now();
  for (const auto& e : events) warn_if_future(*e, now);
  storage_.insert_many(bucket_id_, events);
}

bool Bucket::delete_event(std::int64_t event_id) const {
  return storage_.delete_event(bucket_id_, event_id);
}

// Neither this nor `replace` calls warn_if_future; the check belongs to inserts.
void Bucket::replace_last(const core::Event& event) const {
  storage_.replace_last(bucket_id_, event);
}

void Bucket::replace(std::int64_t event_id, const core::Event& event) const {
  storage_.replace(bucket_id_, event_id, event);
}

DatastoreImport::DatastoreImport(std::unique_ptr<StorageImport> storage, const core::Clock& clock)
    : storage_(std::move(storage)), clock_(clock) {}

bool DatastoreImport::bucket_exists(const std::string& bucket_id) {
  return storage_->bucket_exists(bucket_id);
}

// The record carries no name or data, and no Bucket object is made; Datastore::operator[] builds
// one when the bucket is first asked for.
void DatastoreImport::create_bucket(const std::string& bucket_id, const std::string& type,
                                    const std::string& client, const std::string& hostname,
                                    const core::DateTime& created) {
  HL_INFO(ds_log(), "Creating bucket '{}'", bucket_id);
  storage_->create_bucket({.id = bucket_id,
                           .type = type,
                           .client = client,
                           .hostname = hostname,
                           .created = core::format_iso(created)});
}

void DatastoreImport::insert(const std::string& bucket_id, std::span<const ImportedEvent> events) {
  // Limits the log to one warning per bucket and import. Once a bucket is in `warned_`, its later
  // batches are not scanned; until then each batch is.
  if (!warned_.contains(bucket_id)) {
    const Timestamp now = clock_.now();
    for (const auto& e : events) {
      if (e.timestamp + e.duration <= now) continue;
      HL_WARNING(ds_log(),
                 "Events imported into bucket {} reach into the future. Current UTC time: {}. "
                 "First such event starts at {}",
                 bucket_id, core::format_log(now), core::format_log(e.timestamp));
      warned_.insert(bucket_id);
      break;
    }
  }
  // Runs whether or not a warning was logged.
  storage_->insert(bucket_id, events);
}

void DatastoreImport::commit() { storage_->commit(); }

std::unique_ptr<DatastoreImport> Datastore::begin_import() {
  // The import comes from the storage in use, so with indexing on it is the IndexedStorage that
  // supplies it.
  return std::make_unique<DatastoreImport>(storage_strategy_->begin_import(), clock_);
}

Datastore::Datastore(const StorageMethod& method, const StorageSettings& settings,
                     const core::Clock& clock)
    : storage_class_name_(method.class_name),
      storage_strategy_(with_index(method.create(settings), settings.index)),
      clock_(clock) {}

std::shared_ptr<Bucket> Datastore::operator[](const std::string& bucket_id) {
  // Held across lookup, existence check and insertion, so two threads asking for the same id get
  // the same Bucket.
  std::scoped_lock lock(bucket_instances_mutex_);
  if (auto it = bucket_instances_.find(bucket_id); it != bucket_instances_.end()) {
    return it->second;
  }
  // Checked on a cache miss only, which is why delete_bucket has to evict its entry. A failed
  // lookup is not remembered, so a bucket created later is found.
  if (!storage_strategy_->bucket_exists(bucket_id)) {
    HL_ERROR(ds_log(),
             "Cannot create a Bucket object for {} because it doesn't exist in the database",
             bucket_id);
    throw core::NotFoundError("There's no bucket named '" + bucket_id + "'");
  }
  auto bucket = std::make_shared<Bucket>(*storage_strategy_, bucket_id, clock_);
  bucket_instances_.emplace(bucket_id, bucket);
  return bucket;
}

std::shared_ptr<Bucket> Datastore::create_bucket(const std::string& bucket_id,
                                                 const std::string& type, const std::string& client,
                                                 const std::string& hostname,
                                                 const core::DateTime& created,
                                                 const std::optional<std::string>& name,
                                                 const std::optional<Json>& data) {
  // Absent `data` is stored as an empty JSON object, while an absent `name` stays absent.
  return create_bucket(BucketRecord{.id = bucket_id,
                                    .name = name,
                                    .type = type,
                                    .client = client,
                                    .hostname = hostname,
                                    .created = core::format_iso(created),
                                    .data = data.value_or(Json::object())});
}

std::shared_ptr<Bucket> Datastore::create_bucket(const BucketRecord& record) {
  HL_INFO(ds_log(), "Creating bucket '{}'", record.id);
  storage_strategy_->create_bucket(record);
  // The storage must have the bucket first, because operator[] throws NotFoundError otherwise.
  // That operator takes the mutex itself, so it is not held here.
  return (*this)[record.id];
}

BucketRecord Datastore::update_bucket(const std::string& bucket_id, const BucketUpdate& update) {
  HL_INFO(ds_log(), "Updating bucket '{}'", bucket_id);
  // The cached Bucket needs no refresh: its `metadata` asks the storage on each call.
  return storage_strategy_->update_bucket(bucket_id, update);
}

void Datastore::delete_bucket(const std::string& bucket_id) {
  HL_INFO(ds_log(), "Deleting bucket '{}'", bucket_id);
  {
    // The inner scope frees the mutex before the storage deletes, so lookups of other buckets need
    // not wait for that. Callers that already hold the Bucket keep a valid object, but its bucket
    // is gone from the storage.
    std::scoped_lock lock(bucket_instances_mutex_);
    bucket_instances_.erase(bucket_id);
  }
  storage_strategy_->delete_bucket(bucket_id);
}

std::vector<BucketRecord> Datastore::buckets() { return storage_strategy_->buckets(); }

bool Datastore::bucket_exists(const std::string& bucket_id) {
  return storage_strategy_->bucket_exists(bucket_id);
}

std::string Datastore::repr() const {
  return "<Datastore object using " + storage_class_name_ + ">";
}

}  // namespace hl::datastore
