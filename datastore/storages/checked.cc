/*
 * Puts a one-time integrity check of the database file in front of a storage's writes.
 * Constructing a CheckedStorage starts the check, whose thread records its verdict in outcome_
 * under outcome_mutex_ and wakes waiters through ended_. The write methods wait on that verdict
 * first, so a refusal throws before inner_ is touched. The state leaves checking once and then
 * stays put, so a passed gate remains open.
 */
#include "datastore/storages/checked.h"

#include "core/log.h"
#include "datastore/backup.h"
#include "datastore/errors.h"

namespace hl::datastore {
namespace {

const core::Logger& check_log() {
  static const auto log = core::get_logger("integrity");
  return log;
}

}  // namespace

IntegrityCheck::IntegrityCheck(Listener on_done, Hold hold)
    : on_done_(std::move(on_done)), hold_(std::move(hold)) {}

IntegrityCheck::~IntegrityCheck() {
  // run() uses this object's members, so its thread must finish before they are destroyed.
  if (thread_.joinable()) thread_.join();
}

void IntegrityCheck::start(const std::optional<std::string>& file) {
  std::unique_lock lock(outcome_mutex_);
  // A repeated call does nothing: either the thread exists already, or the outcome was settled
  // without one.
  if (thread_.joinable() || outcome_.state != State::checking) return;
  outcome_.file = file;
  if (!file) {
    outcome_.state = State::ok;
    // Released before the listener runs, because outcome() takes the same non-recursive mutex and
    // would deadlock.
    lock.unlock();
    ended_.notify_all();
    if (on_done_) on_done_(outcome());
    return;
  }
  // The path is copied into the closure because the caller's string may be gone while the thread
  // still runs.
  thread_ = std::thread([this, path = *file] { run(path); });
}

void IntegrityCheck::run(const std::string& file) {
  if (hold_) hold_();
  const auto began = std::chrono::steady_clock::now();
  State state = State::ok;
  std::string problem;
  try {
    check_database_file(file);
  } catch (const CorruptDatabaseError& e) {
    state = State::damaged;
    problem = e.problem();
  } catch (const std::exception& e) {
    // Not known to be sound: treated as damaged, so that nothing is written into it.
    state = State::damaged;
    problem = e.what();
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - began)
                      .count();
  HL_INFO(check_log(), "Integrity check of {}: {} ({} ms)", file,
          state == State::ok ? "ok" : "damaged", ms);
  {
    // State and problem change under one lock, so a waiter that sees damaged also sees the reason.
    std::scoped_lock lock(outcome_mutex_);
    outcome_.state = state;
    outcome_.problem = problem;
  }
  ended_.notify_all();
  if (on_done_) on_done_(outcome());
}

IntegrityCheck::Outcome IntegrityCheck::outcome() const {
  std::scoped_lock lock(outcome_mutex_);
  return outcome_;
}

void IntegrityCheck::await_writable(std::chrono::milliseconds patience) const {
  std::unique_lock lock(outcome_mutex_);
  // The result is ignored because the state, read again under the lock, tells a timeout from a
  // verdict. With a patience of 1000 ms, a check ending after 300 ms releases the writer then;
  // with 0 ms the state is tested without waiting.
  ended_.wait_for(lock, patience, [this] { return outcome_.state != State::checking; });
  if (outcome_.state == State::ok) return;
  const std::string file = outcome_.file.value_or("");
  if (outcome_.state == State::checking) {
    throw WritesHeldError(
        false, "The database file " + file + " is still being checked; writes wait for the check");
  }
  throw WritesHeldError(true, "The database file " + file + " is damaged (" + outcome_.problem +
                                  "); nothing is written into it");
}

bool IntegrityCheck::await_end() const {
  std::unique_lock lock(outcome_mutex_);
  ended_.wait(lock, [this] { return outcome_.state != State::checking; });
  return outcome_.state == State::ok;
}

CheckedStorage::CheckedStorage(std::unique_ptr<AbstractStorage> inner,
                               std::shared_ptr<IntegrityCheck> check)
    : inner_(std::move(inner)), check_(std::move(check)) {
  // Reads inner_, not the parameter inner, which is already empty after the move.
  check_->start(inner_->database_file());
}

BucketRecord CheckedStorage::create_bucket(const BucketRecord& record) {
  await_writable();
  return inner_->create_bucket(record);
}

BucketRecord CheckedStorage::update_bucket(const std::string& bucket_id,
                                           const BucketUpdate& update) {
  await_writable();
  return inner_->update_bucket(bucket_id, update);
}

void CheckedStorage::delete_bucket(const std::string& bucket_id) {
  await_writable();
  inner_->delete_bucket(bucket_id);
}

EventPtr CheckedStorage::insert_one(const std::string& bucket_id, const EventPtr& event) {
  await_writable();
  return inner_->insert_one(bucket_id, event);
}

void CheckedStorage::insert_many(const std::string& bucket_id, const EventList& events) {
  await_writable();
  inner_->insert_many(bucket_id, events);
}

bool CheckedStorage::delete_event(const std::string& bucket_id, std::int64_t event_id) {
  await_writable();
  return inner_->delete_event(bucket_id, event_id);
}

void CheckedStorage::replace(const std::string& bucket_id, std::int64_t event_id,
                             const core::Event& event) {
  await_writable();
  inner_->replace(bucket_id, event_id, event);
}

void CheckedStorage::replace_last(const std::string& bucket_id, const core::Event& event) {
  await_writable();
  inner_->replace_last(bucket_id, event);
}

std::unique_ptr<StorageImport> CheckedStorage::begin_import() {
  // Only the start of an import is gated here; the returned object is inner_'s own.
  await_writable();
  return inner_->begin_import();
}

void CheckedStorage::set_setting(const std::string& key, const Json& value) {
  await_writable();
  inner_->set_setting(key, value);
}

bool CheckedStorage::backup(const std::string& target, const BackupPacing& pacing) {
  // Waits without a time limit. False means damaged, so the second call needs no patience and
  // serves only to throw the matching error.
  if (!check_->await_end()) check_->await_writable(std::chrono::milliseconds{0});  // throws
  return inner_->backup(target, pacing);
}

}  // namespace hl::datastore
