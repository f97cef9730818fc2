// OrmStorage: the storage method "orm", over the older database layout. Buckets are rows of
// `bucketmodel` (key, id, created, name, type, client, hostname, datastr) and events rows of
// `eventmodel` (id, bucket_id referring to the bucket's key, timestamp as UTC text
// "YYYY-MM-DD HH:MM:SS.ffffff+00:00", duration as REAL seconds, datastr). Files of this layout
// written by earlier versions stay readable; opening one only ever adds the bucket `datastr`
// column when it lacks it.
//
//   OrmStorage storage({.testing = true});   // <data dir>/hl-server/orm-sqlite-testing.v2.db
//
// Differences from the other methods: a range read finds only events that start no earlier than
// 24 hours before the start bound, and cuts the events it returns to the bounds; get_eventcount
// counts with the same test (nothing is cut); events are ordered by start (latest first; equal
// starts: the later inserted first); replace_last overwrites the event with the latest start;
// ids are row ids shared by all buckets; insert_one of an event carrying an id updates the
// bucket's event with that id (nothing when there is none), otherwise gives the caller's event
// the new id; bucket records list `created` first and re-write it as UTC ISO text. No operation
// opens a transaction: each statement takes effect when it completes, and insert_many writes
// its new events in statements of 100 rows; a bulk import (begin_import) runs in one
// transaction. The file also holds a `settings` table (added to
// files written before it existed). Opening an existing file runs SQLite's quick_check first and
// refuses a damaged file with CorruptDatabaseError, so nothing is written into it.
//
// Thread-safety: every operation runs whole under the storage's mutex, on its own connection.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "datastore/internal/fair_mutex.h"
#include "datastore/storages/abstract.h"

namespace hl::datastore {

class Connection;

class OrmStorage final : public AbstractStorage {
 public:
  static constexpr std::string_view SID_ORM = "orm";
  static constexpr int LATEST_VERSION = 2;
  // New events are written in statements of this many rows.
  static constexpr std::size_t INSERT_CHUNK = 100;
  // How many of the file's newest rows a lookup of a bucket's newest events tries first.
  static constexpr std::int64_t RECENT_ROWS = 1000;

  // Opens settings.filepath, or the default file in get_data_dir("hl-server") ("orm-sqlite.v2.db",
  // "orm-sqlite-testing.v2.db" in testing mode), creating the tables when they are missing, then
  // runs auto_migrate. Throws DatabaseError naming the file and SQLite's cause when the file
  // cannot be opened or created, is not a database, is read-only or is locked.
  explicit OrmStorage(const StorageSettings& settings = {});
  // The default file, as above (creates the data directory when missing).
  [[nodiscard]] static std::string default_filepath(bool testing);
  ~OrmStorage() override;
  OrmStorage(const OrmStorage&) = delete;
  OrmStorage& operator=(const OrmStorage&) = delete;

  static constexpr StorageTraits TRAITS = {
      .durable = true,
      .last_event_order = LastEventOrder::latest_start,
      .event_ids = EventIds::shared_rows,
      .carried_id = CarriedId::updates_own_event,
      .insert_returns_callers_event = true,
      .missing_bucket = MissingBucket::not_found,
      .range_read = RangeRead::look_back_cut,
      .range_count = RangeCount::like_read,
      .update_rule = UpdateRule::present_fields,
      .record_layout = RecordLayout::created_first,
      .unnamed_bucket_named_after_id = false,
      .replace_of_missing_event_throws = true,
      .replace_last_on_empty_throws = true,
      .delete_answers_count = true,
  };

  [[nodiscard]] std::string_view sid() const override { return SID_ORM; }
  [[nodiscard]] const StorageTraits& traits() const override { return TRAITS; }
  [[nodiscard]] const std::string& filepath() const { return filepath_; }

  // Records in creation order. Throws ValueError for a stored `created` that is not ISO 8601
  // text (also get_metadata and the record that create_bucket and update_bucket return).
  [[nodiscard]] std::vector<BucketRecord> buckets() override;
  [[nodiscard]] bool bucket_exists(const std::string& bucket_id) override;
  // Throws DatabaseError (uniqueness) for an existing id, ValueError (storing nothing) for a
  // `created` that is not ISO 8601 text.
  BucketRecord create_bucket(const BucketRecord& record) override;
  // Sets every present field and writes the row back (also when none is).
  BucketRecord update_bucket(const std::string& bucket_id, const BucketUpdate& update) override;
  void delete_bucket(const std::string& bucket_id) override;
  [[nodiscard]] BucketRecord get_metadata(const std::string& bucket_id) override;

  // Event operations throw NotFoundError naming the bucket when it does not exist.
  [[nodiscard]] EventPtr get_event(const std::string& bucket_id, std::int64_t event_id) override;
  [[nodiscard]] EventList get_events_page(const std::string& bucket_id, std::int64_t limit,
                                          const std::optional<PageCursor>& after) override;
  [[nodiscard]] EventList get_events(const std::string& bucket_id, std::int64_t limit,
                                     std::optional<Timestamp> start,
                                     std::optional<Timestamp> end) override;
  // By row id, highest first, through the bucket index: a page reads its own rows only (in the
  // order of get_events_page, the timestamp index walks the rows of every bucket, and of the
  // whole file for a bucket with few events).
  [[nodiscard]] ScanPage scan_events(const std::string& bucket_id, std::int64_t limit,
                                     const std::optional<PageCursor>& after) override;
  [[nodiscard]] std::int64_t get_eventcount(const std::string& bucket_id,
                                            std::optional<Timestamp> start,
                                            std::optional<Timestamp> end) override;
  // Returns the caller's event (carrying the new id when it had none).
  EventPtr insert_one(const std::string& bucket_id, const EventPtr& event) override;
  void insert_many(const std::string& bucket_id, const EventList& events) override;
  bool delete_event(const std::string& bucket_id, std::int64_t event_id) override;
  // Throws NotFoundError when the bucket holds no event with that id; nothing changes then.
  void replace(const std::string& bucket_id, std::int64_t event_id,
               const core::Event& event) override;
  // Throws NotFoundError for a bucket without events; nothing changes then.
  void replace_last(const std::string& bucket_id, const core::Event& event) override;

  [[nodiscard]] Json get_settings() override;
  [[nodiscard]] std::optional<Json> get_setting(const std::string& key) override;
  void set_setting(const std::string& key, const Json& value) override;
  [[nodiscard]] std::optional<std::string> database_file() const override { return filepath_; }
  // Runs the import in one transaction, holding the storage's mutex until it is committed or
  // dropped.
  [[nodiscard]] std::unique_ptr<StorageImport> begin_import() override;
  // Copies through the storage's own connection, one step at a time under its lock.
  bool backup(const std::string& target, const BackupPacing& pacing) override;

  // Adds the bucket `datastr` column (default "{}") to the file at `path` when it lacks it, in
  // one transaction on a connection of its own. Throws DatabaseError.
  static void auto_migrate(const std::string& path);

 private:
  class Import;

  // Opens the file and its schema; a file that `existed` is checked first (quick_check,
  // see StorageSettings::check_at_open).
  void open_locked(bool existed);
  // Reloads the map from bucket id to row key.
  void update_bucket_keys_locked();
  void create_bucket_locked(const BucketRecord& record);
  std::int64_t bucket_key_locked(const std::string& bucket_id) const;
  BucketRecord get_metadata_locked(const std::string& bucket_id);
  EventPtr insert_one_locked(std::int64_t key, const EventPtr& event);
  // The events of the range, newest first, through the timestamp index when `by_time` (else the
  // bucket index); with `recent_only`, only among the RECENT_ROWS newest rows of the range in
  // the whole file.
  EventList select_locked(std::int64_t key, std::int64_t limit, std::optional<Timestamp> start,
                          std::optional<Timestamp> end, bool by_time, bool recent_only = false);
  // The bucket's `limit` (positive) newest events ending the range at `end`. The timestamp index
  // finds them at once for a bucket written lately but walks the rows of every bucket for one
  // with few or no events, for which the bucket index is quick: so first the file's newest
  // rows, then, when they hold too few, the bucket's own.
  EventList newest_locked(std::int64_t key, std::int64_t limit, std::optional<Timestamp> end);

  const std::string filepath_;
  const bool check_at_open_;  // see StorageSettings::check_at_open
  // Fair: a paged read of a whole bucket does not keep writes waiting behind its pages.
  internal::FairMutex storage_mutex_;  // guards everything below, and every use of the connection
  std::unique_ptr<datastore::Connection> db_;
  std::map<std::string, std::int64_t> bucket_keys_;
  bool timestamp_index_ = false;  // the events table has an index led by `timestamp`
};

}  // namespace hl::datastore
