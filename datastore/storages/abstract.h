// The storage contract: what every storage method (memory, sqlite, orm) provides to the
// Datastore. Each method serialises its own operations: every operation runs whole under the
// storage's own mutex, so one object serves all request threads. Time bounds are UTC instants;
// an absent bound is unbounded on that side.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/models.h"
#include "core/time.h"
#include "datastore/backup.h"

namespace hl::datastore {

using core::EventList;
using core::EventPtr;
using core::Json;
using core::Timestamp;

// Settings handed to a storage method at construction.
struct StorageSettings {
  bool testing = false;
  std::optional<std::string> filepath;  // a database file instead of the default one
  bool enable_lazy_commit = true;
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
  LATEST_START,  // the latest timestamp
  LATEST_END,    // the latest end (timestamp + duration)
};

class AbstractStorage {
 public:
  static constexpr std::string_view SID = "Storage id not set, fix me";

  virtual ~AbstractStorage() = default;

  // The method's id in the storage registry.
  [[nodiscard]] virtual std::string_view sid() const { return SID; }

  // The order by which this method picks a bucket's last event. The server's heartbeat cache
  // relies on it: an event inserted with a greater key than the bucket's last event is from then
  // on the bucket's last event. (How a method breaks ties is not relied on.)
  [[nodiscard]] virtual LastEventOrder last_event_order() const = 0;

  // Every bucket's metadata record, as a JSON object from bucket id to record (copies).
  [[nodiscard]] virtual Json buckets() = 0;
  // Whether a bucket with that id exists; the same answer as buckets().contains(bucket_id),
  // which is the default. Methods answer it without building the listing: the server asks it
  // on every heartbeat.
  [[nodiscard]] virtual bool bucket_exists(const std::string& bucket_id);
  // Creates a bucket; `created` is ISO text, stored as given. Fails when the id exists.
  virtual Json create_bucket(const std::string& bucket_id, const std::string& type_id,
                             const std::string& client, const std::string& hostname,
                             const std::string& created,
                             const std::optional<std::string>& name = std::nullopt,
                             const std::optional<Json>& data = std::nullopt) = 0;
  virtual Json update_bucket(const std::string& bucket_id, const BucketUpdate& update) = 0;
  virtual void delete_bucket(const std::string& bucket_id) = 0;
  // A copy of the bucket's metadata record.
  [[nodiscard]] virtual Json get_metadata(const std::string& bucket_id) = 0;

  // The event with that id in this bucket, as a new object; nullptr when there is none.
  [[nodiscard]] virtual EventPtr get_event(const std::string& bucket_id, std::int64_t event_id) = 0;
  // Events that end at or after `start` and start at or before `end`, newest first in the
  // method's order, as new objects. limit 0: none; negative: all; positive: that many newest.
  [[nodiscard]] virtual EventList get_events(const std::string& bucket_id, std::int64_t limit,
                                             std::optional<Timestamp> start = std::nullopt,
                                             std::optional<Timestamp> end = std::nullopt) = 0;
  // Default: throws NotImplementedError.
  [[nodiscard]] virtual std::int64_t get_eventcount(const std::string& bucket_id,
                                                    std::optional<Timestamp> start = std::nullopt,
                                                    std::optional<Timestamp> end = std::nullopt);
  // Stores the event; returns the stored event carrying its id. Whether the caller's object is
  // the one returned, and what an event carrying an id does, differ per method.
  virtual EventPtr insert_one(const std::string& bucket_id, const EventPtr& event) = 0;
  // Default: insert_one for each event in list order.
  virtual void insert_many(const std::string& bucket_id, const EventList& events);
  // Removes the bucket's event with that id; true when one was removed.
  virtual bool delete_event(const std::string& bucket_id, std::int64_t event_id) = 0;
  // Stores the event's timestamp, duration and data in the bucket's event `event_id`.
  virtual void replace(const std::string& bucket_id, std::int64_t event_id,
                       const core::Event& event) = 0;
  // The same for the bucket's newest event.
  virtual void replace_last(const std::string& bucket_id, const core::Event& event) = 0;

  // Makes every pending write durable. Methods without pending writes do nothing.
  virtual void flush() {}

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
  virtual bool backup(const std::string& target, const BackupPacing& pacing = {});
};

}  // namespace hl::datastore
