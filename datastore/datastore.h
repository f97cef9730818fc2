// Datastore: the single entry point to stored buckets and events. It owns one storage object and
// hands out Bucket handles (cached per bucket id). Bucket rounds time bounds to the millisecond
// and warns about events that reach into the future.
//
//   Datastore ds(find_storage_method("memory"));
//   auto bucket = ds.create_bucket("b1", "window", "watcher", "host", DateTime::utc(now));
//   bucket->insert(event);
//   EventList newest = ds["b1"]->get(10);
//
// Thread-safety: all operations may be called from any thread. Lock order: the datastore's
// handle-cache mutex, then the storage's own mutex; the storage never calls back.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/time.h"
#include "datastore/storages/abstract.h"
#include "datastore/storages/registry.h"

namespace hl::datastore {

class Bucket {
 public:
  Bucket(AbstractStorage& storage, std::string bucket_id, const core::Clock& clock);

  [[nodiscard]] const std::string& id() const { return bucket_id_; }
  // A copy of the metadata record. Throws the storage's error for a missing bucket.
  [[nodiscard]] BucketRecord metadata() const;
  // Events newest first. `start` is cut to the millisecond; `end` moves to the next whole
  // millisecond after it (11:00:00 becomes 11:00:00.001).
  [[nodiscard]] EventList get(std::int64_t limit = -1,
                              std::optional<Timestamp> start = std::nullopt,
                              std::optional<Timestamp> end = std::nullopt) const;
  // The event with that id as a new object, or nullptr.
  [[nodiscard]] EventPtr get_by_id(std::int64_t event_id) const;
  // Counts with the bounds unchanged (no rounding).
  [[nodiscard]] std::int64_t get_eventcount(std::optional<Timestamp> start = std::nullopt,
                                            std::optional<Timestamp> end = std::nullopt) const;
  // Stores one event; returns the stored event with its id. Logs a warning for an event that
  // ends after the current time; the event is stored all the same.
  EventPtr insert(const EventPtr& event) const;
  // Stores a list (events carrying an id update the bucket's event with that id).
  void insert(const EventList& events) const;
  bool delete_event(std::int64_t event_id) const;
  void replace_last(const core::Event& event) const;
  void replace(std::int64_t event_id, const core::Event& event) const;

 private:
  void warn_if_future(const core::Event& event, Timestamp now) const;

  AbstractStorage& storage_;
  const std::string bucket_id_;
  const core::Clock& clock_;
};

// Rounds an end bound as Bucket::get does: whole milliseconds, plus one millisecond.
[[nodiscard]] Timestamp round_end_bound(Timestamp end);

// A bulk import through the datastore: new buckets with their new events, stored all together or
// not at all, holding the storage for itself while it lives (see StorageImport, whose rules
// apply). This is the one way imports reach the storage: a cache kept above the storage learns
// of imported buckets here (they are new buckets; nothing of them was read before).
//
//   auto import = datastore.begin_import();
//   import->create_bucket("b1", "window", "watcher", "host", created);
//   import->insert("b1", events);
//   import->commit();          // dropping it uncommitted takes everything back
class DatastoreImport {
 public:
  DatastoreImport(std::unique_ptr<StorageImport> storage, const core::Clock& clock);

  [[nodiscard]] bool bucket_exists(const std::string& bucket_id);
  // Creates the bucket (no name, empty data); throws the storage's error for an existing id.
  void create_bucket(const std::string& bucket_id, const std::string& type,
                     const std::string& client, const std::string& hostname,
                     const core::DateTime& created);
  // Appends new events to a bucket created by this import. Logs one warning per bucket when
  // events reach into the future (they are stored all the same).
  void insert(const std::string& bucket_id, std::span<const ImportedEvent> events);
  // Throws the storage's error; nothing of the import stays then.
  void commit();

 private:
  const std::unique_ptr<StorageImport> storage_;
  const core::Clock& clock_;
  std::set<std::string> warned_;  // buckets whose future events were logged
};

class Datastore {
 public:
  // Creates the storage object of `method` with `settings`; a database method gets an in-memory
  // index of its events in front of it (settings.index, see storages/indexed.h), which storage()
  // then returns. Throws whatever the storage's construction throws (an unopenable database
  // file, for instance).
  explicit Datastore(const StorageMethod& method, const StorageSettings& settings = {},
                     const core::Clock& clock = core::system_clock());

  // The handle of an existing bucket. Throws NotFoundError (and logs an error) when the bucket
  // does not exist.
  [[nodiscard]] std::shared_ptr<Bucket> operator[](const std::string& bucket_id);
  // Creates the bucket in storage (the storage fails for an existing id) and returns its handle.
  // `created` is stored as its ISO text, with its offset when it has one.
  std::shared_ptr<Bucket> create_bucket(const std::string& bucket_id, const std::string& type,
                                        const std::string& client, const std::string& hostname,
                                        const core::DateTime& created,
                                        const std::optional<std::string>& name = std::nullopt,
                                        const std::optional<Json>& data = std::nullopt);
  // The same for a whole record ("created" as ISO text); the storage's rules for name and data
  // apply (AbstractStorage::create_bucket).
  std::shared_ptr<Bucket> create_bucket(const BucketRecord& record);
  // Applies the update (by the storage's update rule) and returns the new record.
  BucketRecord update_bucket(const std::string& bucket_id, const BucketUpdate& update);
  // Drops the cached handle, then deletes the bucket and its events from storage.
  void delete_bucket(const std::string& bucket_id);
  // Every bucket's metadata record (copies), in creation order.
  [[nodiscard]] std::vector<BucketRecord> buckets();
  // The key order of the JSON form of this storage's records (its RecordLayout trait).
  [[nodiscard]] RecordLayout record_layout() const {
    return storage_strategy_->traits().record_layout;
  }
  // Whether the bucket exists in storage (cheaper than looking it up in buckets()).
  [[nodiscard]] bool bucket_exists(const std::string& bucket_id);

  // Makes every pending write durable (the SQLite method's lazy commits). The server calls it
  // when asked to stop. Throws the storage's error when the commit fails.
  void flush() { storage_strategy_->flush(); }

  // Starts a bulk import; waits until the storage is free (see DatastoreImport).
  [[nodiscard]] std::unique_ptr<DatastoreImport> begin_import();

  [[nodiscard]] AbstractStorage& storage() { return *storage_strategy_; }
  [[nodiscard]] std::string repr() const;

 private:
  const std::string storage_class_name_;
  const std::unique_ptr<AbstractStorage> storage_strategy_;
  const core::Clock& clock_;
  std::mutex bucket_instances_mutex_;  // guards bucket_instances_
  std::map<std::string, std::shared_ptr<Bucket>> bucket_instances_;
};

}  // namespace hl::datastore
