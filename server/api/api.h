// ServerAPI: the server's operation layer. Every HTTP route calls one of its operations; an
// operation on a bucket first checks that the bucket exists (throwing NotFound "NoSuchBucket"),
// then works through the Datastore. It also owns the heartbeat logic with its per-bucket cache
// of last events, export and import, the server's identity (host name, version, device id) and
// the reading of the log file.
//
//   ServerAPI api(std::make_unique<Datastore>(find_storage_method("sqlite")), /*testing=*/false);
//   api.create_bucket("window_myhost", "currentwindow", "hl-watcher-window", "!local");
//   api.heartbeat("window_myhost", Event(now, {}, {{"app", "Code"}}), std::chrono::seconds(60));
//
// Errors: the bucket guard throws NotFound. Everything else that fails underneath (storage
// errors, core::ValueError / core::TypeError from parsing and event construction, std::system_error
// from the file system) passes through unchanged and is not a server error type.
//
// Thread-safety: one object is shared by all request threads; every operation may be called
// concurrently. Lock order, outermost first (never the other way round):
//   1. the REST layer's heartbeat lock (taken around `heartbeat` over HTTP);
//   2. `last_event_mutex_` (this class): guards the heartbeat cache, each heartbeat's
//      read-merge-write, the check-then-create of create_bucket, and the writes that drop a
//      cache entry (create_events, delete_event, delete_bucket);
//   3. the Datastore's handle-cache mutex;
//   4. the storage object's own mutex.
// No operation calls another operation that takes `last_event_mutex_` while holding it. The
// read-only operations take no lock of this class. An import (ImportStream) holds the storage
// (4) from its first bucket until it is committed or dropped, and takes `last_event_mutex_` only
// after it has given the storage back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bucket_record.h"
#include "core/json.h"
#include "core/models.h"
#include "core/time.h"
#include "datastore/datastore.h"
#include "server/api/import_stream.h"

namespace hl::server {

// The server's version text ("v0.12.3b7"), written into the program when it is built.
[[nodiscard]] std::string_view server_version();

// One bucket of the listing: its metadata record and, when it holds events, the end of its
// newest event.
struct BucketListing {
  core::BucketRecord record;
  std::optional<core::Timestamp> last_updated;
};

class ServerAPI {
 public:
  // Takes ownership of `db`; `testing` is reported by get_info and read by the REST layer.
  // `clock` gives "now" for the default creation time of buckets; it must outlive the API.
  ServerAPI(std::unique_ptr<datastore::Datastore> db, bool testing,
            const core::Clock& clock = core::system_clock());

  [[nodiscard]] bool testing() const { return testing_; }
  // The datastore, for the query operation.
  [[nodiscard]] datastore::Datastore& db() { return *db_; }
  // The key order in which the storage method writes its bucket records as JSON.
  [[nodiscard]] core::RecordLayout record_layout() const { return db_->record_layout(); }

  // {"hostname", "version", "testing", "device_id"} in that order. The device id is read from
  // the file `device_id` in get_data_dir("hl-server") on every call; the first call makes the
  // file (a random version 4 UUID). Throws std::system_error when the host name or the file
  // cannot be read or written.
  [[nodiscard]] core::Json get_info() const;
  // The state of the database file's check (see set_integrity_report); without a report
  // {"state": "ok", "file": null}.
  [[nodiscard]] core::Json get_integrity() const;

  // Every bucket, in the storage's listing order, with the end of its newest event when it holds
  // events. A bucket deleted while the listing is taken is left out.
  [[nodiscard]] std::vector<BucketListing> get_buckets();
  // A copy of the bucket's metadata record. Guarded.
  [[nodiscard]] core::BucketRecord get_bucket_metadata(const std::string& bucket_id);
  // Creates the bucket; false (and nothing changed) when the id exists. `created` defaults to
  // the current local time without an offset. `hostname` "!local" stands for this machine: the
  // host name becomes the machine's and the data gain "device_id" (the server's device id).
  // Name: none. Thread-safe: of concurrent creations of one id exactly one returns true.
  bool create_bucket(const std::string& bucket_id, const std::string& event_type,
                     const std::string& client, const std::string& hostname,
                     std::optional<core::DateTime> created = std::nullopt,
                     std::optional<core::Json> data = std::nullopt);
  // Changes the given fields (the storage decides what counts as given). Guarded.
  void update_bucket(const std::string& bucket_id,
                     const std::optional<std::string>& event_type = std::nullopt,
                     const std::optional<std::string>& client = std::nullopt,
                     const std::optional<std::string>& hostname = std::nullopt,
                     const std::optional<core::Json>& data = std::nullopt);
  // Deletes the bucket with its events and drops its cache entry. Guarded.
  void delete_bucket(const std::string& bucket_id);

  // The event's JSON object, or nothing when the bucket has no event with that id. Guarded.
  [[nodiscard]] std::optional<core::Json> get_event(const std::string& bucket_id,
                                                    std::int64_t event_id);
  // The JSON objects of the bucket's events, newest first; a negative limit means all; `end`
  // is widened to the next millisecond. Guarded.
  [[nodiscard]] core::Json get_events(const std::string& bucket_id, std::int64_t limit = -1,
                                      std::optional<core::Timestamp> start = std::nullopt,
                                      std::optional<core::Timestamp> end = std::nullopt);
  // Stores the events in one bulk insert (an event carrying an id updates the bucket's event
  // with that id) and drops the bucket's cache entry. Guarded.
  void create_events(const std::string& bucket_id, const core::EventList& events);
  // The number of the bucket's events in the range (bounds unchanged). Guarded.
  [[nodiscard]] std::int64_t get_eventcount(const std::string& bucket_id,
                                            std::optional<core::Timestamp> start = std::nullopt,
                                            std::optional<core::Timestamp> end = std::nullopt);
  // Deletes the event and drops the bucket's cache entry. Answers the storage's delete result:
  // true when an event was removed, else false; with the older layout (orm) the number of
  // events removed, 1 or 0. Guarded.
  core::Json delete_event(const std::string& bucket_id, std::int64_t event_id);

  // Extends the bucket's last event with `heartbeat` when their data are equal and it arrives
  // within `pulsetime` of the last event's end (the stored event is overwritten); otherwise
  // stores the heartbeat as a new event (any id it carries is ignored). Returns the resulting
  // event as a new object carrying its stored id. `heartbeat` is not changed. Guarded.
  // Thread-safe: the whole read-merge-write runs under `last_event_mutex_`, so concurrent
  // heartbeats with equal data into one bucket extend one event.
  core::EventPtr heartbeat(const std::string& bucket_id, const core::Event& heartbeat,
                           core::Duration pulsetime);

  // The bucket's metadata record as JSON (in the storage's record layout) with "events": all
  // its events, newest first, without ids. Guarded.
  [[nodiscard]] core::Json export_bucket(const std::string& bucket_id);
  // Bucket id -> export record, for every bucket in listing order that this device owns (see
  // set_owned_filter).
  [[nodiscard]] core::Json export_all();
  // Which buckets are this device's own: export_all leaves the others out (another device's
  // buckets seen through sync are exported by their owner). Set once at start-up, before any
  // request; without it every bucket is this device's.
  void set_owned_filter(std::function<bool(const std::string& bucket_id)> owned) {
    owned_ = std::move(owned);
  }
  // What get_integrity reports (the state of the database file's check). Set once at
  // start-up, before any request; the function must be thread-safe.
  void set_integrity_report(std::function<core::Json()> report) { integrity_ = std::move(report); }
  // Creates the bucket of an export record ("id", "type", "client", "hostname", "created";
  // created text without an offset is UTC) and stores its "events" (new ids). Name and data are
  // not carried over. As import_all of the one record.
  void import_bucket(const core::Json& record);
  // Imports every record of the map (keys unused: each record names its bucket), all or none, in
  // one storage transaction: a record that cannot be read throws core::ValueError /
  // core::TypeError, an id that exists or comes twice throws BadRequest naming the bucket, the
  // storage's errors pass through; nothing is stored then. Throws core::TypeError when `buckets`
  // is not a JSON object. The same as begin_import with the document {"buckets": buckets}.
  void import_all(const core::Json& buckets);
  // Starts the import of an export document read as a stream (see import_stream.h); `source`
  // names the document in messages.
  [[nodiscard]] std::unique_ptr<ImportStream> begin_import(std::string source);

  // Settings: JSON values by key, kept by the storage beside the buckets (the dashboard keeps
  // its preferences there). A key is 1 to MAX_SETTING_KEY_LENGTH printable ASCII characters other
  // than "/" and blank; any other key throws BadRequest "InvalidSettingKey". Thread-safe.
  static constexpr std::size_t MAX_SETTING_KEY_LENGTH = 128;
  // Every setting, key to value, keys in byte order.
  [[nodiscard]] core::Json get_settings();
  // The value of `key`. Throws NotFound "NoSuchSetting" when it was never set.
  [[nodiscard]] core::Json get_setting(const std::string& key);
  // Sets `key` to `value` (any JSON value), durable when this returns.
  void set_setting(const std::string& key, const core::Json& value);
  // Sets every member of `settings` (the "settings" member of an export document). Every key is
  // checked before any is set; throws BadRequest when `settings` is not an object or holds a bad
  // key.
  void import_settings(const core::Json& settings);

  // Runs the joined statements of `query` once for each period text ("start/end", ISO 8601) over
  // this API's datastore and returns the JSON array of the results, in period order. `cache` has
  // no effect. Throws the query errors (query::QueryException) and core::ValueError for a period
  // that does not parse; an error in any period fails the whole call. Thread-safe; takes no lock
  // of this class.
  [[nodiscard]] core::Json query2(const std::string& name, const std::vector<std::string>& query,
                                  const std::vector<std::string>& timeperiods, bool cache = false);

  // The entries of the current log file, newest first (see server/api/internal/log_entries.h).
  // Throws core::NotFoundError when logging to a file is not set up, std::system_error when
  // the file cannot be read.
  [[nodiscard]] core::Json get_log() const;

  // A copy of the heartbeat cache entry of the bucket, or nullptr when there is none. For
  // diagnostics and tests. Thread-safe.
  [[nodiscard]] core::EventPtr cached_last_event(const std::string& bucket_id) const;

 private:
  // Throws NotFound "NoSuchBucket" unless the bucket is in the datastore's listing.
  void check_bucket_exists(const std::string& bucket_id);
  // The end of a heartbeat that is not merged: stores it as a new event and keeps or drops the
  // cache entry.
  core::EventPtr insert_heartbeat_locked(const std::string& bucket_id,
                                         const datastore::Bucket& bucket,
                                         const core::Event& heartbeat, const core::EventPtr& last);
  // The current local time with its UTC offset.
  [[nodiscard]] core::DateTime local_now() const;
  // Drops the heartbeat cache entries of freshly imported buckets.
  friend class ImportStream;
  friend class ExportStream;  // reads the listing, the owned filter and the guard
  void forget_last_events(const std::vector<std::string>& bucket_ids);

  const std::unique_ptr<datastore::Datastore> db_;
  const bool testing_;
  std::function<bool(const std::string&)> owned_;  // set at start-up only
  std::function<core::Json()> integrity_;          // set at start-up only
  const core::Clock& clock_;

  // Guards last_event_ and every sequence described in the class comment.
  mutable std::mutex last_event_mutex_;
  // Bucket id -> the bucket's last stored event (never changed in place; replaced whole).
  std::map<std::string, core::EventPtr> last_event_;
};

}  // namespace hl::server
