/*
 * Puts the local storage and the mirror behind one storage interface. A bucket id is looked up in
 * the mirror first: reads of a mirrored bucket are answered there, writes to it are refused, and
 * everything else goes to the local storage. A write that the local storage has accepted is then
 * noted in the change log, in that order, so that a write that throws leaves no entry. Imports
 * follow the same order through a wrapper that holds its entries back until the commit.
 */
#include "server/sync/storage.h"

#include <fmt/format.h>

#include "core/errors.h"
#include "server/api/exceptions.h"

namespace hl::server::sync {

using datastore::BucketRecord;

// An import into the local storage that also refuses the ids of other devices' buckets.
class SyncedStorage::Import final : public datastore::StorageImport {
 public:
  // Owns the wrapped import, but only refers to the mirror and the change log, so both must
  // outlive it.
  Import(std::unique_ptr<datastore::StorageImport> local, Mirror& mirror, ChangeLog& changes)
      : local_(std::move(local)), mirror_(mirror), changes_(changes) {}
  bool bucket_exists(const std::string& bucket_id) override {
    return mirror_.bucket(bucket_id).has_value() || local_->bucket_exists(bucket_id);
  }
  void create_bucket(const BucketRecord& record) override {
    if (mirror_.bucket(record.id)) {
      throw core::ValueError("A bucket named " + record.id + " exists (another device's)");
    }
    local_->create_bucket(record);
    // Recorded only once the local import has taken the bucket; a refused id never reaches the
    // change log.
    created_.push_back(record.id);
  }
  void insert(const std::string& bucket_id,
              std::span<const datastore::ImportedEvent> events) override {
    local_->insert(bucket_id, events);
  }
  void commit() override {
    local_->commit();
    // Waits for the local commit, so an import that is dropped or fails to commit logs nothing.
    // Buckets are logged whole, which is why insert keeps no event ids.
    for (const auto& id : created_) changes_.whole_bucket(id);
  }

 private:
  const std::unique_ptr<datastore::StorageImport> local_;
  Mirror& mirror_;
  ChangeLog& changes_;
  std::vector<std::string> created_;
};

SyncedStorage::SyncedStorage(std::unique_ptr<datastore::AbstractStorage> local, Mirror& mirror,
                             ChangeLog& changes)
    : local_(std::move(local)), mirror_(mirror), changes_(changes) {}

// Called first by the methods that change an existing bucket or its events, before the local
// storage is touched. The text in what must complete "so it cannot ...", as "be deleted" does.
void SyncedStorage::refuse_foreign(const std::string& bucket_id, const char* what) const {
  const auto foreign = mirror_.bucket(bucket_id);
  if (!foreign) return;
  std::string host;
  for (const auto& d : mirror_.devices()) {
    // Stays empty when the device gave no host name; the message then shows the device id alone.
    if (d.device == foreign->device) host = d.info.value("hostname", "");
  }
  throw HttpError(
      FORBIDDEN_STATUS, "ReadOnlyBucket",
      fmt::format("The bucket {} belongs to the device {}{}: it is read-only here, "
                  "so it cannot {} (do that on the device that owns it)",
                  bucket_id, foreign->device, host.empty() ? "" : " (" + host + ")", what));
}

std::vector<BucketRecord> SyncedStorage::buckets() {
  std::vector<BucketRecord> out = local_->buckets();
  // The mirror hands out its list by value, so moving the records out of it leaves the mirror's
  // own untouched.
  for (auto& b : mirror_.buckets()) out.push_back(std::move(b.record));
  return out;
}

bool SyncedStorage::bucket_exists(const std::string& bucket_id) {
  return mirror_.bucket(bucket_id).has_value() || local_->bucket_exists(bucket_id);
}

BucketRecord SyncedStorage::create_bucket(const BucketRecord& record) {
  // The local storage knows nothing of mirrored ids, so without this test it could accept one, and
  // reads of that id would still be answered by the mirror.
  if (mirror_.bucket(record.id)) {
    throw core::ValueError("A bucket named " + record.id + " exists (another device's)");
  }
  BucketRecord stored = local_->create_bucket(record);
  changes_.bucket_written(record.id);
  return stored;
}

BucketRecord SyncedStorage::update_bucket(const std::string& bucket_id,
                                          const datastore::BucketUpdate& update) {
  refuse_foreign(bucket_id, "be changed");
  BucketRecord stored = local_->update_bucket(bucket_id, update);
  changes_.bucket_written(bucket_id);
  return stored;
}

void SyncedStorage::delete_bucket(const std::string& bucket_id) {
  refuse_foreign(bucket_id, "be deleted");
  local_->delete_bucket(bucket_id);
  changes_.bucket_deleted(bucket_id);
}

BucketRecord SyncedStorage::get_metadata(const std::string& bucket_id) {
  if (auto foreign = mirror_.bucket(bucket_id)) return foreign->record;
  return local_->get_metadata(bucket_id);
}

core::EventPtr SyncedStorage::get_event(const std::string& bucket_id, std::int64_t event_id) {
  if (mirror_.bucket(bucket_id)) return mirror_.get_event(bucket_id, event_id);
  return local_->get_event(bucket_id, event_id);
}

core::EventList SyncedStorage::get_events(const std::string& bucket_id, std::int64_t limit,
                                          std::optional<core::Timestamp> start,
                                          std::optional<core::Timestamp> end) {
  if (mirror_.bucket(bucket_id)) return mirror_.get_events(bucket_id, limit, start, end);
  return local_->get_events(bucket_id, limit, start, end);
}

std::int64_t SyncedStorage::get_eventcount(const std::string& bucket_id,
                                           std::optional<core::Timestamp> start,
                                           std::optional<core::Timestamp> end) {
  if (mirror_.bucket(bucket_id)) return mirror_.get_eventcount(bucket_id, start, end);
  return local_->get_eventcount(bucket_id, start, end);
}

core::EventPtr SyncedStorage::insert_one(const std::string& bucket_id,
                                         const core::EventPtr& event) {
  refuse_foreign(bucket_id, "take events");
  core::EventPtr stored = local_->insert_one(bucket_id, event);
  // The id the storage reports comes first, and the one the event came with is the fallback. With
  // neither, nothing is logged.
  if (auto id = stored ? stored->int_id() : std::nullopt) {
    changes_.event_written(bucket_id, *id);
  } else if (auto carried = event->int_id()) {
    changes_.event_written(bucket_id, *carried);  // an update of the event with that id
  }
  return stored;
}

void SyncedStorage::insert_many(const std::string& bucket_id, const core::EventList& events) {
  refuse_foreign(bucket_id, "take events");
  // Events go in one by one, not as a batch, because the change log needs the id of each. If one
  // throws something other than the NotFoundError caught below, the rest are not tried, while
  // those before it have already been logged.
  for (const auto& e : events) {
    if (auto id = e->int_id()) {
      try {
        local_->replace(bucket_id, *id, *e);
      } catch (const core::NotFoundError&) {
        continue;  // an update of an event the bucket does not hold changes nothing
      }
      changes_.event_written(bucket_id, *id);
      continue;
    }
    // The storage is given a copy, so the event object in the caller's list is not the one it
    // works on.
    core::EventPtr fresh = core::copy_event(*e);
    core::EventPtr stored = local_->insert_one(bucket_id, fresh);
    if (auto id = stored ? stored->int_id() : std::nullopt) changes_.event_written(bucket_id, *id);
  }
}

bool SyncedStorage::delete_event(const std::string& bucket_id, std::int64_t event_id) {
  refuse_foreign(bucket_id, "lose events");
  const bool removed = local_->delete_event(bucket_id, event_id);
  // An id that was not there changes nothing, so only a real removal is logged.
  if (removed) changes_.event_written(bucket_id, event_id);
  return removed;
}

void SyncedStorage::replace(const std::string& bucket_id, std::int64_t event_id,
                            const core::Event& event) {
  refuse_foreign(bucket_id, "have events changed");
  local_->replace(bucket_id, event_id, event);
  changes_.event_written(bucket_id, event_id);
}

void SyncedStorage::replace_last(const std::string& bucket_id, const core::Event& event) {
  refuse_foreign(bucket_id, "have events changed");
  // Read before the replacement, which returns no id and may change which event is last. Where the
  // order is by end, if A ends at 10:05 and B at 10:03, replacing A with an event ending at 10:01
  // makes B the last one, and a later lookup would log B instead of A.
  const core::EventList last = local_->get_events(bucket_id, 1, std::nullopt, std::nullopt);
  local_->replace_last(bucket_id, event);
  if (!last.empty()) {
    if (auto id = last.front()->int_id()) changes_.event_written(bucket_id, *id);
  }
}

std::unique_ptr<datastore::StorageImport> SyncedStorage::begin_import() {
  // The wrapper is needed because the local import by itself would neither check ids against the
  // mirror nor log the new buckets.
  return std::make_unique<Import>(local_->begin_import(), mirror_, changes_);
}

}  // namespace hl::server::sync
