// The storage contract: what every storage method (memory, sqlite, orm) provides to the
// Datastore. Each method serialises its own operations: every operation runs whole under the
// storage's own mutex, so one object serves all request threads. Time bounds are UTC instants;
// an absent bound is unbounded on that side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bucket_record.h"
#include "core/json.h"
#include "core/models.h"
#include "core/time.h"
#include "datastore/backup.h"

namespace hl::datastore {

using core::BucketRecord;
using core::EventList;
using core::EventPtr;
using core::Json;
using core::Timestamp;

// How the Datastore keeps an in-memory index of each bucket's events in front of a database
// method (see storages/indexed.h).
struct IndexSettings {
  // A year of three generated buckets holds about 4 million events (40 bytes each).
  static constexpr std::size_t DEFAULT_CAPACITY_EVENTS = 16'000'000;
  bool enabled = true;
  std::size_t capacity_events = DEFAULT_CAPACITY_EVENTS;
  // Index a bucket in the reading thread before answering (else in the background).
  bool build_on_read = false;
};

// Settings handed to a storage method at construction.
struct StorageSettings {
  bool testing = false;
  std::optional<std::string> filepath;  // a database file instead of the default one
  bool enable_lazy_commit = true;
  // Whether opening an existing file runs SQLite's quick_check first (database methods). Off:
  // the caller checks the file itself before writing (see checked.h); a file whose schema needs
  // a change is still checked first, since opening it writes.
  bool check_at_open = true;
  IndexSettings index;  // read by the Datastore, not by the methods
};

// Fields of update_bucket; absent fields are left alone (each method has its own rule for what
// counts as absent, see the method's header).
struct BucketUpdate {
  std::optional<std::string> type;
  std::optional<std::string> client;
  std::optional<std::string> hostname;
  std::optional<std::string> name;
  std::optional<Json> data;
};

// Which of a bucket's events is its last one: the event that get_events lists first (limit 1)
// and replace_last overwrites.
enum class LastEventOrder {
  latest_start,  // the latest timestamp
  latest_end,    // the latest end (timestamp + duration)
};

// The ids insert_one gives new events.
enum class EventIds {
  per_bucket,   // each bucket counts on its own: its largest id plus one, 0 first
  shared_rows,  // row ids shared by all buckets, never given twice
};

// What insert_one does with an event that carries an id.
enum class CarriedId {
  updates_own_event,  // overwrites the bucket's event with that id; nothing when there is none
  ignored,            // stores it as a new event with a new id
};

// What an event operation does on a bucket that does not exist.
enum class MissingBucket {
  not_found,    // every event operation throws core::NotFoundError
  reads_empty,  // reads find nothing and count 0, deletes and replaces change nothing;
                // inserts throw DatabaseError
};

// Which events a range read (get_events with bounds) returns, and what get_eventcount counts.
enum class RangeRead {
  overlap,        // events that end at or after `start` and start at or before `end`, uncut
  look_back_cut,  // the same, but only events starting at most 24 hours before `start`, and
                  // each returned event cut to the bounds
};
enum class RangeCount {
  like_read,      // the events the range read returns
  starts_inside,  // the events that start inside [start, end]
};

// What update_bucket applies.
enum class UpdateRule {
  present_fields,    // every field that is present; an update with no field changes nothing
  present_nonempty,  // every field that is present and not empty text or an empty object
  at_least_one,      // every field that is present; an update with no field throws
                     // core::ValueError "At least one field must be updated."
};

// The JSON form of a method's bucket records (core/bucket_record.h): `as_created` keeps
// "created" as the text given at creation; `created_first` methods re-write it as UTC ISO text.
using core::RecordLayout;

// Where a storage method differs from the others on purpose. Every method declares each of
// them; callers that depend on one read it here instead of asking which method they hold.
struct StorageTraits {
  // Whether buckets and events survive closing the storage and opening it again.
  bool durable;
  // The server's heartbeat cache relies on it: an event inserted with a greater key than the
  // bucket's last event is from then on the bucket's last event. (How a method breaks ties is
  // not relied on.)
  LastEventOrder last_event_order;
  EventIds event_ids;
  CarriedId carried_id;
  // Whether insert_one returns the caller's event object, given the new id (else a copy, and the
  // caller's event keeps no id).
  bool insert_returns_callers_event;
  MissingBucket missing_bucket;
  RangeRead range_read;
  RangeCount range_count;
  UpdateRule update_rule;
  RecordLayout record_layout;
  // Whether a bucket created without a name, or with empty text, is named after its id (else its
  // name is kept as given: null or empty text).
  bool unnamed_bucket_named_after_id;
  // Whether replace with an id the bucket does not hold throws core::NotFoundError (else it
  // changes nothing).
  bool replace_of_missing_event_throws;
  // Whether replace_last on an empty bucket throws core::NotFoundError (else it changes nothing).
  bool replace_last_on_empty_throws;
  // Whether the server answers a deleted event with the number of events removed, 0 or 1 (else
  // with true or false). The storage's own delete_event returns a bool either way.
  bool delete_answers_count;
};

// One new event of a bulk import: its fields (timestamp already cut to the millisecond) and its
// data, both as the shared object and as the text the database methods store
// (core::dump_spaced of the data). `data_text` is valid for the call that receives it.
struct ImportedEvent {
  Timestamp timestamp;
  core::Duration duration;
  core::SharedData data;
  std::string_view data_text;
};

// A bulk import: new buckets and their new events, stored all together or not at all (the
// database methods in one transaction). While the object lives it has the storage to itself:
// every other operation of the storage, from any thread, waits until it is committed or
// dropped, so nobody sees part of an import. Use it from one thread, and call no other operation
// of the same storage from that thread while it lives (that would wait for ever).
//
// Caches above the storage (see Datastore::Import) must treat the buckets of a committed import
// as new buckets: they did not exist before it.
class StorageImport {
 public:
  // Takes back everything this import stored unless commit() returned.
  virtual ~StorageImport() = default;
  // Whether a bucket with that id exists (created before, or by this import).
  [[nodiscard]] virtual bool bucket_exists(const std::string& bucket_id) = 0;
  // Creates the bucket `record` describes as create_bucket does. Throws the method's error for an
  // id that exists.
  virtual void create_bucket(const BucketRecord& record) = 0;
  // Appends new events (new ids) to a bucket that this import created.
  virtual void insert(const std::string& bucket_id, std::span<const ImportedEvent> events) = 0;
  // Makes the import visible and, for the database methods, durable. Throws the method's
  // database error; nothing of the import stays then.
  virtual void commit() = 0;
};

// The contract. A missing bucket: event operations do what the method's `missing_bucket` trait
// says; update_bucket, delete_bucket and get_metadata throw core::NotFoundError with a message
// that begins "Bucket did not exist, could not" (update, delete, get metadata). A missing event:
// each event operation says. Every operation may throw the method's database errors.
class AbstractStorage {
 public:
  virtual ~AbstractStorage() = default;

  // The method's id in the storage registry.
  [[nodiscard]] virtual std::string_view sid() const = 0;
  // The method's traits (see StorageTraits); the same for the object's whole life.
  [[nodiscard]] virtual const StorageTraits& traits() const = 0;
  // The order by which this method picks a bucket's last event (traits().last_event_order).
  [[nodiscard]] LastEventOrder last_event_order() const { return traits().last_event_order; }

  // Every bucket's metadata record (copies), in creation order.
  [[nodiscard]] virtual std::vector<BucketRecord> buckets() = 0;
  // Whether a bucket with that id exists; the same answer as a search of buckets() for the id,
  // which is the default. Methods answer it without building the listing: the server asks it
  // on every heartbeat.
  [[nodiscard]] virtual bool bucket_exists(const std::string& bucket_id);
  // Creates the bucket `record` describes and returns the stored record: the name by the trait
  // `unnamed_bucket_named_after_id`, null data as an empty object, "created" by the method's
  // `record_layout`. Throws when the id exists (the bucket is left as it was).
  virtual BucketRecord create_bucket(const BucketRecord& record) = 0;
  // Applies `update` by the method's `update_rule` and returns the new record.
  virtual BucketRecord update_bucket(const std::string& bucket_id, const BucketUpdate& update) = 0;
  // Deletes the bucket and all its events.
  virtual void delete_bucket(const std::string& bucket_id) = 0;
  // A copy of the bucket's metadata record.
  [[nodiscard]] virtual BucketRecord get_metadata(const std::string& bucket_id) = 0;

  // The event with that id in this bucket, as a new object; nullptr when the bucket holds none
  // (also for another bucket's id).
  [[nodiscard]] virtual EventPtr get_event(const std::string& bucket_id, std::int64_t event_id) = 0;
  // The events of the range (see RangeRead), newest first in the method's LastEventOrder, as
  // new objects. limit 0: none; negative: all; positive: that many newest.
  [[nodiscard]] virtual EventList get_events(const std::string& bucket_id, std::int64_t limit,
                                             std::optional<Timestamp> start,
                                             std::optional<Timestamp> end) = 0;
  // Where a paged read of a whole bucket stands: the last event handed out, by its key in the
  // method's LastEventOrder (its end or its start, in microseconds) and its row id.
  struct PageCursor {
    std::int64_t key;
    std::int64_t id;
  };
  // At most `limit` (> 0) of the events get_events(bucket_id, -1, {}, {}) lists, in its order,
  // after `after` (from the newest when absent). Each call holds the storage only for its own
  // page, so writes go on between pages; a bucket read page by page while it changes may show an
  // event twice or not at all. Events need whole-number ids. Default: a whole read, filtered.
  [[nodiscard]] virtual EventList get_events_page(const std::string& bucket_id, std::int64_t limit,
                                                  const std::optional<PageCursor>& after);
  // The cursor that stands at `event` (a stored event carrying its id).
  [[nodiscard]] PageCursor cursor_at(const core::Event& event) const;
  // A page of a copy of a whole bucket (an index build) and where the next one starts: nothing
  // after the last page; else a cursor of the method's own, to pass back unchanged.
  struct ScanPage {
    EventList events;
    std::optional<PageCursor> next;
  };
  // At most `limit` (> 0) of the bucket's events from `after` on (from the first page when
  // absent), in the order the method reads cheapest: each page costs about its own rows. Each
  // call holds the storage only for its own page; of a bucket that does not change meanwhile the
  // pages hold every event once, one written between pages may come twice or not at all. Events
  // need whole-number ids. Default: get_events_page (the whole read's order).
  [[nodiscard]] virtual ScanPage scan_events(const std::string& bucket_id, std::int64_t limit,
                                             const std::optional<PageCursor>& after);
  // The number of events in the range (see RangeCount); without bounds, all the bucket's events.
  [[nodiscard]] virtual std::int64_t get_eventcount(const std::string& bucket_id,
                                                    std::optional<Timestamp> start,
                                                    std::optional<Timestamp> end) = 0;
  // Stores the event and returns the stored event carrying its id (see the traits
  // `insert_returns_callers_event`, `event_ids` and `carried_id`). Stored events are never
  // shared with callers.
  virtual EventPtr insert_one(const std::string& bucket_id, const EventPtr& event) = 0;
  // Default: insert_one for each event in list order. An event carrying an id of another
  // bucket never changes that bucket.
  virtual void insert_many(const std::string& bucket_id, const EventList& events);
  // Removes the bucket's event with that id; true when one was removed, false when the bucket
  // holds none.
  virtual bool delete_event(const std::string& bucket_id, std::int64_t event_id) = 0;
  // Stores the event's timestamp, duration and data in the bucket's event `event_id` (see the
  // trait `replace_of_missing_event_throws`).
  virtual void replace(const std::string& bucket_id, std::int64_t event_id,
                       const core::Event& event) = 0;
  // The same for the bucket's last event (see `last_event_order` and
  // `replace_last_on_empty_throws`).
  virtual void replace_last(const std::string& bucket_id, const core::Event& event) = 0;

  // Makes every pending write durable. Methods without pending writes do nothing.
  virtual void flush() {}

  // Starts a bulk import (see StorageImport); waits until the storage is free. Writes still
  // pending are made durable first.
  [[nodiscard]] virtual std::unique_ptr<StorageImport> begin_import() = 0;

  // Settings: JSON values by key, kept with the buckets (in the database file of the database
  // methods, durable once set_setting returns; in memory for the memory method). Keys are not
  // checked here. All settings as an object from key to value, keys in byte order.
  [[nodiscard]] virtual Json get_settings() = 0;
  // The value of `key`, or nothing when it was never set.
  [[nodiscard]] virtual std::optional<Json> get_setting(const std::string& key) = 0;
  // Sets `key` to `value` (any JSON value), replacing an earlier value.
  virtual void set_setting(const std::string& key, const Json& value) = 0;

  // The database file this method keeps its data in; nothing for the memory method (the
  // default).
  [[nodiscard]] virtual std::optional<std::string> database_file() const { return std::nullopt; }
  // Writes a consistent copy of the database to `target` while other threads keep using the
  // storage: every write that returned before the call is in the copy, and no operation waits
  // longer than one step of the copy (see backup_database_file for the file handling). Returns
  // false, writing nothing, for a method without a database file (the default). Throws
  // DatabaseError or std::filesystem::filesystem_error; `target` is then left as it was.
  virtual bool backup(const std::string& target, const BackupPacing& pacing);
};

}  // namespace hl::datastore
