// SqliteStorage: the storage method "sqlite". Keeps buckets and events in one SQLite file (WAL
// journal), times as whole microseconds since the Unix epoch, an event as its start and end.
//
//   SqliteStorage storage({.testing = false});   // <data dir>/hl-server/sqlite.v1.db
//   SqliteStorage scratch({.filepath = "/tmp/x.db", .enable_lazy_commit = false});
//
// Lazy commit: writes run in a transaction that stays open until more than 50 counted write
// statements or more than 10 seconds (by the clock) have gone by since the last commit. Reads
// commit first. A background thread commits pending writes once they are 10 seconds old, so no
// write waits long when no further write arrives; flush() and destruction commit at once.
//
// Differences from the other methods: get_events orders by end time (latest first; equal ends:
// the later inserted first); replace_last overwrites the event with the latest end; ids are row
// ids shared by all buckets; insert_one ignores an id the event carries, and gives the caller's
// event the new id; update_bucket needs at least one field; event reads of a missing bucket give
// nothing instead of failing; inserting into a missing bucket fails with SQLite's NOT NULL error.
//
// Opening an existing file runs SQLite's quick_check first (unless settings.check_at_open is off
// and the file needs no schema change) and refuses a damaged file with CorruptDatabaseError, so
// nothing is written into it.
//
// Thread-safety: every operation runs whole under the storage's mutex, on one connection; the
// background commit takes the same mutex, so it never commits in the middle of an operation.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/time.h"
#include "datastore/internal/fair_mutex.h"
#include "datastore/storages/abstract.h"

namespace hl::datastore {

class Connection;
class Statement;

class SqliteStorage final : public AbstractStorage {
 public:
  static constexpr std::string_view SID_SQLITE = "sqlite";
  static constexpr int LATEST_VERSION = 1;
  // The end bound of a read without an end.
  static constexpr std::int64_t MAX_TIMESTAMP = 9223372036854775807;
  // Lazy-commit limits: more than this many counted statements, or more than this long.
  static constexpr int MAX_UNCOMMITTED_STATEMENTS = 50;
  static constexpr std::chrono::seconds MAX_COMMIT_DELAY{10};

  // Opens settings.filepath, or the default file in get_data_dir("hl-server") ("sqlite.v1.db",
  // "sqlite-testing.v1.db" in testing mode). Creating the default file for the first time copies
  // over the older layout's data when its file lies beside it (see migration.h); the copy is
  // built aside and renamed into place only when complete. `clock` drives the 10-second rule;
  // the background commit looks every `commit_poll`.
  // Throws DatabaseError naming the file and SQLite's cause when the file cannot be opened or
  // created, is not a database, is read-only or is locked; nothing is overwritten then.
  explicit SqliteStorage(const StorageSettings& settings = {},
                         const core::Clock& clock = core::system_clock(),
                         std::chrono::milliseconds commit_poll = std::chrono::seconds{1});
  // The default file, as above (creates the data directory when missing).
  [[nodiscard]] static std::string default_filepath(bool testing);
  // Commits pending writes (errors are logged), stops the background commit, closes the file.
  ~SqliteStorage() override;
  SqliteStorage(const SqliteStorage&) = delete;
  SqliteStorage& operator=(const SqliteStorage&) = delete;

  static constexpr StorageTraits TRAITS = {
      .durable = true,
      .last_event_order = LastEventOrder::latest_end,
      .event_ids = EventIds::shared_rows,
      .carried_id = CarriedId::ignored,
      .insert_returns_callers_event = true,
      .missing_bucket = MissingBucket::reads_empty,
      .range_read = RangeRead::overlap,
      .range_count = RangeCount::like_read,
      .update_rule = UpdateRule::at_least_one,
      .record_layout = RecordLayout::as_created,
      .unnamed_bucket_named_after_id = false,
      .replace_of_missing_event_throws = false,
      .replace_last_on_empty_throws = false,
      .delete_answers_count = false,
  };

  [[nodiscard]] std::string_view sid() const override { return SID_SQLITE; }
  [[nodiscard]] const StorageTraits& traits() const override { return TRAITS; }
  // The database file in use.
  [[nodiscard]] const std::string& filepath() const { return filepath_; }

  [[nodiscard]] std::vector<BucketRecord> buckets() override;
  [[nodiscard]] bool bucket_exists(const std::string& bucket_id) override;
  // Returns the new record.
  BucketRecord create_bucket(const BucketRecord& record) override;
  // Sets every field that is present; returns the record. Throws ValueError "At least one field
  // must be updated." when none is, NotFoundError when the bucket does not exist.
  BucketRecord update_bucket(const std::string& bucket_id, const BucketUpdate& update) override;
  void delete_bucket(const std::string& bucket_id) override;
  [[nodiscard]] BucketRecord get_metadata(const std::string& bucket_id) override;

  [[nodiscard]] EventPtr get_event(const std::string& bucket_id, std::int64_t event_id) override;
  [[nodiscard]] EventList get_events_page(const std::string& bucket_id, std::int64_t limit,
                                          const std::optional<PageCursor>& after) override;
  [[nodiscard]] EventList get_events(const std::string& bucket_id, std::int64_t limit,
                                     std::optional<Timestamp> start,
                                     std::optional<Timestamp> end) override;
  [[nodiscard]] std::int64_t get_eventcount(const std::string& bucket_id,
                                            std::optional<Timestamp> start,
                                            std::optional<Timestamp> end) override;
  // Stores a new event and returns the caller's event carrying the new id.
  EventPtr insert_one(const std::string& bucket_id, const EventPtr& event) override;
  void insert_many(const std::string& bucket_id, const EventList& events) override;
  bool delete_event(const std::string& bucket_id, std::int64_t event_id) override;
  void replace(const std::string& bucket_id, std::int64_t event_id,
               const core::Event& event) override;
  void replace_last(const std::string& bucket_id, const core::Event& event) override;

  // Commits pending writes now.
  void flush() override;
  // Commits pending writes, then runs the import in one transaction of its own, holding the
  // storage's mutex until it is committed or dropped.
  [[nodiscard]] std::unique_ptr<StorageImport> begin_import() override;

  [[nodiscard]] Json get_settings() override;
  [[nodiscard]] std::optional<Json> get_setting(const std::string& key) override;
  // Committed at once.
  void set_setting(const std::string& key, const Json& value) override;
  [[nodiscard]] std::optional<std::string> database_file() const override { return filepath_; }
  // Commits pending writes, then copies from one read snapshot on a connection of its own: the
  // copy never holds the storage's lock, so writes go on meanwhile (write-ahead log).
  bool backup(const std::string& target, const BackupPacing& pacing) override;
  // Counted write statements waiting for a commit (for tests and diagnostics).
  [[nodiscard]] int uncommitted_statements();

 private:
  struct Statements;
  class Import;

  // Opens the file and its schema; a file that `existed` is checked first (quick_check,
  // see check_at_open_).
  void open_locked(bool existed);
  BucketRecord get_metadata_locked(const std::string& bucket_id);
  void create_bucket_locked(const BucketRecord& record);
  void begin_locked();
  void commit_locked();
  void conditional_commit_locked(int count);
  void replace_locked(const std::string& bucket_id, std::int64_t event_id,
                      const core::Event& event);
  EventList read_events_locked(datastore::Statement& select);
  // The largest end an event can have that starts at or before `end` (see max_duration_);
  // MAX_TIMESTAMP while the bucket's longest event is not known.
  std::int64_t end_upper_bound_locked(const std::string& bucket_id, Timestamp end);
  // Records the longest duration of `all`, every event of the bucket.
  void learn_longest_locked(const std::string& bucket_id, const EventList& all);
  void note_duration_locked(const std::string& bucket_id, core::Duration duration);
  void background_commit_loop();

  const bool testing_;
  const bool enable_lazy_commit_;
  const bool check_at_open_;
  const core::Clock& clock_;
  const std::chrono::milliseconds commit_poll_;
  std::string filepath_;

  // Fair: a paged read of a whole bucket does not keep writes waiting behind its pages.
  internal::FairMutex storage_mutex_;  // guards everything below, and every use of the connection
  std::unique_ptr<datastore::Connection> db_;
  std::unique_ptr<Statements> statements_;
  Timestamp last_commit_{};
  int num_uncommitted_statements_ = 0;
  // Per bucket, an upper bound of its events' durations in microseconds: learnt when the whole
  // bucket is read (as the in-memory index does on a bucket's first read; finding it in the
  // file would read every row), raised by every write. Deletes leave it (still a bound). Until
  // it is known, a bounded read walks the ends from the start bound to the newest. It assumes
  // no other process writes events into the file while it is open.
  std::map<std::string, std::int64_t> max_duration_;
  bool stopping_ = false;
  std::condition_variable_any stop_cv_;  // wakes the background commit when stopping

  std::thread background_commit_;  // started last, joined first
};

}  // namespace hl::datastore
