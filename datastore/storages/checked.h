// CheckedStorage: a storage opened without its integrity check, usable at once for reads, whose
// writes wait for the check that runs on a thread of its own. Until the check has passed a write
// waits at most a short while and then throws WritesHeldError; once the check has found the file
// damaged, every write throws it, so nothing is ever written into a damaged file.
//
//   auto check = std::make_shared<IntegrityCheck>();
//   CheckedStorage storage(method.create({.check_at_open = false}), check);
//   check->state();   // checking, then ok or damaged
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "datastore/storages/abstract.h"

namespace hl::datastore {

// A write refused because the database file is being checked (retry soon) or was found damaged
// (retry after the person restored a copy).
class WritesHeldError : public std::runtime_error {
 public:
  WritesHeldError(bool damaged, const std::string& message)
      : std::runtime_error(message), damaged_(damaged) {}
  [[nodiscard]] bool damaged() const { return damaged_; }

 private:
  bool damaged_;
};

// The integrity check of one database file (SQLite's quick_check over a connection of its own),
// run once on its own thread, and its outcome. Thread-safe.
class IntegrityCheck {
 public:
  enum class State { checking, ok, damaged };
  struct Outcome {
    State state;
    std::optional<std::string> file;  // the file checked; nothing for a storage without one
    std::string problem;              // SQLite's findings when damaged
  };
  // Called on the check's thread once the outcome is known.
  using Listener = std::function<void(const Outcome&)>;
  // Runs before the check on its thread (tests hold the check with it).
  using Hold = std::function<void()>;

  explicit IntegrityCheck(Listener on_done = {}, Hold hold = {});
  // Waits for a check in progress to end.
  ~IntegrityCheck();
  IntegrityCheck(const IntegrityCheck&) = delete;
  IntegrityCheck& operator=(const IntegrityCheck&) = delete;

  // Starts checking `file` (once); no file: the outcome is ok at once.
  void start(const std::optional<std::string>& file);
  [[nodiscard]] Outcome outcome() const;
  // Returns once the check has passed; throws WritesHeldError when it found the file damaged,
  // or when it is still running after `patience`.
  void await_writable(std::chrono::milliseconds patience) const;
  // Blocks until the check has ended; true when it passed.
  [[nodiscard]] bool await_end() const;

 private:
  void run(const std::string& file);

  const Listener on_done_;
  const Hold hold_;
  mutable std::mutex outcome_mutex_;  // guards outcome_
  mutable std::condition_variable ended_;
  Outcome outcome_{State::checking, std::nullopt, {}};
  std::thread thread_;
};

// The storage `inner` behind the gate of `check` (started here over inner's database file).
// Reads go straight through; writes, imports and backups wait for the check as described above
// (writes at most WRITE_PATIENCE, a backup until the check ends). Thread-safe as `inner` is.
class CheckedStorage final : public AbstractStorage {
 public:
  static constexpr std::chrono::milliseconds WRITE_PATIENCE{1000};

  CheckedStorage(std::unique_ptr<AbstractStorage> inner, std::shared_ptr<IntegrityCheck> check);

  [[nodiscard]] std::string_view sid() const override { return inner_->sid(); }
  [[nodiscard]] const StorageTraits& traits() const override { return inner_->traits(); }
  [[nodiscard]] std::vector<BucketRecord> buckets() override { return inner_->buckets(); }
  [[nodiscard]] bool bucket_exists(const std::string& id) override {
    return inner_->bucket_exists(id);
  }
  BucketRecord create_bucket(const BucketRecord& record) override;
  BucketRecord update_bucket(const std::string& bucket_id, const BucketUpdate& update) override;
  void delete_bucket(const std::string& bucket_id) override;
  [[nodiscard]] BucketRecord get_metadata(const std::string& bucket_id) override {
    return inner_->get_metadata(bucket_id);
  }
  [[nodiscard]] EventPtr get_event(const std::string& bucket_id, std::int64_t event_id) override {
    return inner_->get_event(bucket_id, event_id);
  }
  [[nodiscard]] EventList get_events(const std::string& bucket_id, std::int64_t limit,
                                     std::optional<Timestamp> start,
                                     std::optional<Timestamp> end) override {
    return inner_->get_events(bucket_id, limit, start, end);
  }
  [[nodiscard]] EventList get_events_page(const std::string& bucket_id, std::int64_t limit,
                                          const std::optional<PageCursor>& after) override {
    return inner_->get_events_page(bucket_id, limit, after);
  }
  [[nodiscard]] ScanPage scan_events(const std::string& bucket_id, std::int64_t limit,
                                     const std::optional<PageCursor>& after) override {
    return inner_->scan_events(bucket_id, limit, after);
  }
  [[nodiscard]] std::int64_t get_eventcount(const std::string& bucket_id,
                                            std::optional<Timestamp> start,
                                            std::optional<Timestamp> end) override {
    return inner_->get_eventcount(bucket_id, start, end);
  }
  EventPtr insert_one(const std::string& bucket_id, const EventPtr& event) override;
  void insert_many(const std::string& bucket_id, const EventList& events) override;
  bool delete_event(const std::string& bucket_id, std::int64_t event_id) override;
  void replace(const std::string& bucket_id, std::int64_t event_id,
               const core::Event& event) override;
  void replace_last(const std::string& bucket_id, const core::Event& event) override;
  void flush() override { inner_->flush(); }
  [[nodiscard]] std::unique_ptr<StorageImport> begin_import() override;
  [[nodiscard]] Json get_settings() override { return inner_->get_settings(); }
  [[nodiscard]] std::optional<Json> get_setting(const std::string& key) override {
    return inner_->get_setting(key);
  }
  void set_setting(const std::string& key, const Json& value) override;
  [[nodiscard]] std::optional<std::string> database_file() const override {
    return inner_->database_file();
  }
  // Waits for the check to end; throws WritesHeldError when it found the file damaged (a copy
  // of a damaged file must not replace the good copies).
  bool backup(const std::string& target, const BackupPacing& pacing) override;

 private:
  void await_writable() const { check_->await_writable(WRITE_PATIENCE); }

  const std::unique_ptr<AbstractStorage> inner_;
  const std::shared_ptr<IntegrityCheck> check_;
};

}  // namespace hl::datastore
