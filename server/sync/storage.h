// SyncedStorage: the storage the server works on while sync is on. This device's own buckets
// live in the configured storage (`local`), the other devices' in the Mirror; reads go to
// whichever holds the bucket, listings show both. Writes to another device's bucket are refused
// with 403 naming the device that owns it, and change nothing. Every write to an own bucket is
// noted in the ChangeLog as it returns, for the share writer.
//
//   auto storage = std::make_unique<SyncedStorage>(std::move(sqlite), mirror, changes);
//   storage->heartbeat ... (through Datastore and ServerAPI as any storage)
//
// Bulk inserts are stored event by event here, so that each new event's id is known.
// Thread-safety: as the local storage; the mirror and the log guard themselves.
#pragma once

#include <memory>

#include "datastore/storages/abstract.h"
#include "server/sync/changes.h"
#include "server/sync/mirror.h"

namespace hl::server::sync {

// The status and type word of a refused write to another device's bucket.
inline constexpr int FORBIDDEN_STATUS = 403;

class SyncedStorage final : public datastore::AbstractStorage {
 public:
  SyncedStorage(std::unique_ptr<datastore::AbstractStorage> local, Mirror& mirror,
                ChangeLog& changes);

  // The configured storage of this device's own buckets (the share writer reads it).
  [[nodiscard]] datastore::AbstractStorage& local() { return *local_; }

  [[nodiscard]] std::string_view sid() const override { return local_->sid(); }
  [[nodiscard]] const datastore::StorageTraits& traits() const override { return local_->traits(); }
  [[nodiscard]] std::vector<datastore::BucketRecord> buckets() override;
  [[nodiscard]] bool bucket_exists(const std::string& bucket_id) override;
  datastore::BucketRecord create_bucket(const datastore::BucketRecord& record) override;
  datastore::BucketRecord update_bucket(const std::string& bucket_id,
                                        const datastore::BucketUpdate& update) override;
  void delete_bucket(const std::string& bucket_id) override;
  [[nodiscard]] datastore::BucketRecord get_metadata(const std::string& bucket_id) override;
  [[nodiscard]] core::EventPtr get_event(const std::string& bucket_id,
                                         std::int64_t event_id) override;
  [[nodiscard]] core::EventList get_events(const std::string& bucket_id, std::int64_t limit,
                                           std::optional<core::Timestamp> start,
                                           std::optional<core::Timestamp> end) override;
  [[nodiscard]] std::int64_t get_eventcount(const std::string& bucket_id,
                                            std::optional<core::Timestamp> start,
                                            std::optional<core::Timestamp> end) override;
  core::EventPtr insert_one(const std::string& bucket_id, const core::EventPtr& event) override;
  void insert_many(const std::string& bucket_id, const core::EventList& events) override;
  bool delete_event(const std::string& bucket_id, std::int64_t event_id) override;
  void replace(const std::string& bucket_id, std::int64_t event_id,
               const core::Event& event) override;
  void replace_last(const std::string& bucket_id, const core::Event& event) override;
  void flush() override { local_->flush(); }
  [[nodiscard]] std::unique_ptr<datastore::StorageImport> begin_import() override;
  [[nodiscard]] core::Json get_settings() override { return local_->get_settings(); }
  [[nodiscard]] std::optional<core::Json> get_setting(const std::string& key) override {
    return local_->get_setting(key);
  }
  void set_setting(const std::string& key, const core::Json& value) override {
    local_->set_setting(key, value);
  }
  [[nodiscard]] std::optional<std::string> database_file() const override {
    return local_->database_file();
  }
  bool backup(const std::string& target, const datastore::BackupPacing& pacing) override {
    return local_->backup(target, pacing);
  }

 private:
  class Import;
  // Throws the 403 when the bucket is another device's.
  void refuse_foreign(const std::string& bucket_id, const char* what) const;

  const std::unique_ptr<datastore::AbstractStorage> local_;
  Mirror& mirror_;
  ChangeLog& changes_;
};

}  // namespace hl::server::sync
