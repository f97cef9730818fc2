// IndexedStorage: a database storage method with an in-memory index of each bucket's events in
// front of it. Range reads and counts of an indexed bucket are answered from memory (times,
// durations, row ids and the shared data objects of core/shared_data.h: about 40 bytes an event
// plus the distinct data); every write goes to the storage first and is then applied to the
// index, so reads answer exactly what the storage would. This relies on this process being the
// only writer of the database file, as the server is.
//
//   auto storage = std::make_unique<IndexedStorage>(std::make_unique<SqliteStorage>(settings));
//   storage->get_events("b", -1, start, end);   // first read: from SQLite; then from memory
//
// A bucket is indexed on its first read: by a background thread (the read that asked is
// answered by the storage meanwhile), or by the reading thread itself (`build_on_read`). A build
// reads the bucket page by page (scan_events, BUILD_PAGE_EVENTS) without holding the bucket's
// lock, so writes wait at most for one page; the writes made meanwhile are logged and applied to
// the new index. The background thread starts once no read has gone to the storage for
// BUILD_AFTER_QUIET, or BUILD_AT_LATEST after it was asked, so that the first queries after a
// start are not kept waiting behind a build. A bulk insert of new events (insert_many) drops the
// bucket's index, which is built again on the next read. Indexes hold at most `capacity_events`
// events together: building one beyond that drops the least recently read ones, and a bucket
// larger than that is never indexed.
//
// Only methods whose inserts return the caller's event with its new row id can be indexed
// (can_index). Every other operation is passed on unchanged.
//
// Thread-safety: any thread. Reads of a bucket run side by side and never hold up its writes:
// writes to a bucket take turns among themselves and each runs whole against the storage, then
// applies its change to the index at once when no read holds it, else leaves it queued. A read
// that finds changes queued applies them first (waiting for the reads in progress: a wide read
// waits, a narrow one asks the storage instead), so every read answers what the storage held
// when it began or later. Lock order: a bucket's write lock, its index lock, its queue of
// changes, the table of buckets, the storage's own mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "datastore/storages/abstract.h"

namespace hl::datastore {

namespace internal {
class BucketIndex;
}

class IndexedStorage final : public AbstractStorage {
 public:
  static constexpr std::chrono::milliseconds BUILD_AFTER_QUIET{1000};
  static constexpr std::chrono::milliseconds BUILD_AT_LATEST{5000};
  // A read of all events over a longer span (or unbounded) of a bucket not indexed yet builds
  // the index in the reading thread and answers from it.
  static constexpr std::chrono::hours WIDE_READ{24 * 7};
  // Events a build reads from the storage at a time; writes wait at most for one such page.
  static constexpr std::size_t BUILD_PAGE_EVENTS = 4096;

  // Whether a method with these traits can be indexed.
  [[nodiscard]] static bool can_index(const StorageTraits& traits);

  // Runs in each read answered from an index while it holds the index (tests hold a read).
  using ReadHold = std::function<void(const std::string& bucket_id)>;

  // Takes over `storage` (can_index must hold for its traits).
  explicit IndexedStorage(std::unique_ptr<AbstractStorage> storage, IndexSettings settings = {},
                          ReadHold hold = {});
  // Waits for a background build in progress, then closes the storage.
  ~IndexedStorage() override;
  IndexedStorage(const IndexedStorage&) = delete;
  IndexedStorage& operator=(const IndexedStorage&) = delete;

  [[nodiscard]] std::string_view sid() const override { return storage_->sid(); }
  [[nodiscard]] const StorageTraits& traits() const override { return storage_->traits(); }
  // The storage behind the index.
  [[nodiscard]] AbstractStorage& storage() { return *storage_; }
  // Events held by all indexes, and whether the bucket is indexed now (for tests and figures).
  [[nodiscard]] std::size_t indexed_events();
  [[nodiscard]] bool indexed(const std::string& bucket_id);

  [[nodiscard]] std::vector<BucketRecord> buckets() override { return storage_->buckets(); }
  [[nodiscard]] bool bucket_exists(const std::string& bucket_id) override {
    return storage_->bucket_exists(bucket_id);
  }
  BucketRecord create_bucket(const BucketRecord& record) override;
  BucketRecord update_bucket(const std::string& bucket_id, const BucketUpdate& update) override {
    return storage_->update_bucket(bucket_id, update);
  }
  void delete_bucket(const std::string& bucket_id) override;
  [[nodiscard]] BucketRecord get_metadata(const std::string& bucket_id) override {
    return storage_->get_metadata(bucket_id);
  }

  [[nodiscard]] EventPtr get_event(const std::string& bucket_id, std::int64_t event_id) override {
    return storage_->get_event(bucket_id, event_id);
  }
  [[nodiscard]] EventList get_events(const std::string& bucket_id, std::int64_t limit,
                                     std::optional<Timestamp> start,
                                     std::optional<Timestamp> end) override;
  [[nodiscard]] std::int64_t get_eventcount(const std::string& bucket_id,
                                            std::optional<Timestamp> start,
                                            std::optional<Timestamp> end) override;
  [[nodiscard]] EventList get_events_page(const std::string& bucket_id, std::int64_t limit,
                                          const std::optional<PageCursor>& after) override {
    return storage_->get_events_page(bucket_id, limit, after);
  }
  [[nodiscard]] ScanPage scan_events(const std::string& bucket_id, std::int64_t limit,
                                     const std::optional<PageCursor>& after) override {
    return storage_->scan_events(bucket_id, limit, after);
  }
  EventPtr insert_one(const std::string& bucket_id, const EventPtr& event) override;
  void insert_many(const std::string& bucket_id, const EventList& events) override;
  bool delete_event(const std::string& bucket_id, std::int64_t event_id) override;
  void replace(const std::string& bucket_id, std::int64_t event_id,
               const core::Event& event) override;
  void replace_last(const std::string& bucket_id, const core::Event& event) override;

  void flush() override { storage_->flush(); }
  [[nodiscard]] Json get_settings() override { return storage_->get_settings(); }
  [[nodiscard]] std::optional<Json> get_setting(const std::string& key) override {
    return storage_->get_setting(key);
  }
  void set_setting(const std::string& key, const Json& value) override {
    storage_->set_setting(key, value);
  }
  [[nodiscard]] std::optional<std::string> database_file() const override {
    return storage_->database_file();
  }
  bool backup(const std::string& target, const BackupPacing& pacing) override {
    return storage_->backup(target, pacing);
  }
  // The storage's import. Once it is committed and has given the storage back, the indexes of
  // the buckets it created are dropped (one made by a read of the id before the bucket existed
  // would be stale); they are built again on the next read.
  [[nodiscard]] std::unique_ptr<StorageImport> begin_import() override;

 private:
  class Import;
  // Drops the bucket's index, if any.
  void forget_index(const std::string& bucket_id);
  // A write as the index takes it: add, update (when present), upsert, erase (the event with row
  // id `id`) or drop (the whole index).
  struct Change {
    enum class Kind { add, update, upsert, erase, drop };
    Kind kind;
    std::int64_t id = 0;
    std::optional<core::Event> event;  // add, update, upsert
  };
  using Changes = std::vector<Change>;
  // The writes to a bucket made while its index is being built (the build reads the bucket
  // page by page without holding its locks), applied to the new index once the read is done.
  // Each sets an event to what the storage holds after the write (upsert) or removes it, so
  // applying one that the read already saw changes nothing.
  struct BuildLog {
    Changes changes;
    bool spoiled = false;  // a write the log cannot describe: the build is dropped
  };
  // One bucket's index and its locks (order: write_mutex, index_mutex, changes_mutex).
  struct Slot {
    std::mutex write_mutex;         // held through each write; guards building and too_large
    std::shared_mutex index_mutex;  // guards index (shared: reads; unique: changing it)
    std::mutex changes_mutex;       // guards changes
    std::unique_ptr<internal::BucketIndex> index;  // null: not indexed
    Changes changes;                     // stored, not applied to index yet (oldest first)
    std::shared_ptr<BuildLog> building;  // set while a build reads the bucket
    bool gone = false;  // the bucket was deleted: look the slot up again (set under both locks)
    bool too_large = false;  // held more than capacity_events when last read whole
    // Guarded by slots_mutex_:
    std::uint64_t last_read = 0;  // for dropping the least recently read index
    std::size_t held = 0;         // events in index
  };
  using SlotPtr = std::shared_ptr<Slot>;

  // The bucket's slot (created when missing); a read marks it as read last.
  SlotPtr slot(const std::string& bucket_id, bool read);
  // Runs `write(slot, changes)` holding the bucket's write lock: it writes to the storage and
  // lists its changes to the index, which are then queued and applied when the index is free. A
  // write that throws drops the index (the storage may have changed partly).
  template <typename Write>
  auto write_locked(const std::string& bucket_id, Write&& write);
  // Queues the changes, then applies the queue unless a read holds the index.
  void publish(Slot& slot, Changes changes);
  // Applies the queued changes to the index (dropping them when not indexed); `slot`'s index
  // locked for writing.
  void apply_changes_locked(Slot& slot);
  static void apply(internal::BucketIndex& index, const Change& change);
  // What read_indexed did.
  enum class ReadOutcome { read, not_indexed, busy };
  // Runs `read(index)` with the bucket's index locked for reading, once the queued changes are
  // applied; when they are not and reads hold the index, waits for them if `wait`, else busy.
  template <typename Read>
  ReadOutcome read_indexed(const std::string& bucket_id, bool wait, Read&& read);
  // Indexes the bucket now unless it is (or is gone, or another build runs). Holds the
  // bucket's write lock only before and after reading it, and between the rounds that apply
  // its log to the new index.
  void build(const std::string& bucket_id);
  // Makes `index` (the build's, up to date) the bucket's, unless there is no room for it;
  // `slot`'s write lock held.
  void install_locked(Slot& slot, std::unique_ptr<internal::BucketIndex> index,
                      const std::string& bucket_id);
  // Logs the bucket's event `id` as the storage holds it now (or its removal).
  void log_stored_locked(BuildLog& log, const std::string& bucket_id, std::int64_t id);
  // Builds the bucket's index in the reading thread, or asks the background thread to.
  void request_build(const std::string& bucket_id);
  // Records the size of the slot's index after a change; `slot`'s index locked for writing.
  void account_locked(Slot& slot);
  // Makes room for `n` more events by dropping the least recently read other indexes; false
  // when there is not enough.
  bool reserve(const Slot& self, std::size_t n);
  void builder_loop();
  static std::int64_t steady_now();

  const std::unique_ptr<AbstractStorage> storage_;
  const IndexSettings settings_;
  const ReadHold hold_;

  std::mutex slots_mutex_;  // guards slots_, held_, reads_
  std::map<std::string, SlotPtr> slots_;
  std::size_t held_ = 0;     // events held by all indexes
  std::uint64_t reads_ = 0;  // counts reads, for last_read

  std::atomic<std::int64_t> last_storage_read_{0};  // steady clock ticks

  std::mutex queue_mutex_;  // guards queue_, stopping_
  std::deque<std::string> queue_;
  bool stopping_ = false;
  std::condition_variable queue_cv_;
  std::thread builder_;  // started last, joined first
};

}  // namespace hl::datastore
