// MemoryStorage: the storage method "memory". Keeps every bucket and event in memory; nothing
// survives a restart. It sorts and deep-copies on every read and is meant for tests and small
// amounts of data. Every operation runs under one mutex, so it is safe from any thread.
//
// Differences from the database methods: ids are per bucket (largest id plus one, 0 first);
// insert_one of an event carrying an id overwrites the bucket's event with that id (nothing when
// there is none); update_bucket applies a field only when it is not empty text or an empty
// object; a bucket created without a name is named after its id; event operations on a missing
// bucket throw NotFoundError.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "datastore/storages/abstract.h"

namespace hl::datastore {

class MemoryStorage final : public AbstractStorage {
 public:
  static constexpr std::string_view SID_MEMORY = "memory";

  explicit MemoryStorage(const StorageSettings& settings = {});

  static constexpr StorageTraits TRAITS = {
      .durable = false,
      .last_event_order = LastEventOrder::latest_start,
      .event_ids = EventIds::per_bucket,
      .carried_id = CarriedId::updates_own_event,
      .insert_returns_callers_event = false,
      .missing_bucket = MissingBucket::not_found,
      .range_read = RangeRead::overlap,
      .range_count = RangeCount::starts_inside,
      .update_rule = UpdateRule::present_nonempty,
      .record_layout = RecordLayout::as_created,
      .unnamed_bucket_named_after_id = true,
      .replace_of_missing_event_throws = false,
      .replace_last_on_empty_throws = true,
      .delete_answers_count = false,
  };

  [[nodiscard]] std::string_view sid() const override { return SID_MEMORY; }
  [[nodiscard]] const StorageTraits& traits() const override { return TRAITS; }

  [[nodiscard]] std::vector<BucketRecord> buckets() override;
  [[nodiscard]] bool bucket_exists(const std::string& bucket_id) override;
  BucketRecord create_bucket(const BucketRecord& record) override;
  BucketRecord update_bucket(const std::string& bucket_id, const BucketUpdate& update) override;
  void delete_bucket(const std::string& bucket_id) override;
  [[nodiscard]] BucketRecord get_metadata(const std::string& bucket_id) override;

  [[nodiscard]] EventPtr get_event(const std::string& bucket_id, std::int64_t event_id) override;
  [[nodiscard]] EventList get_events(const std::string& bucket_id, std::int64_t limit,
                                     std::optional<Timestamp> start,
                                     std::optional<Timestamp> end) override;
  [[nodiscard]] std::int64_t get_eventcount(const std::string& bucket_id,
                                            std::optional<Timestamp> start,
                                            std::optional<Timestamp> end) override;
  EventPtr insert_one(const std::string& bucket_id, const EventPtr& event) override;
  void insert_many(const std::string& bucket_id, const EventList& events) override;
  bool delete_event(const std::string& bucket_id, std::int64_t event_id) override;
  void replace(const std::string& bucket_id, std::int64_t event_id,
               const core::Event& event) override;
  void replace_last(const std::string& bucket_id, const core::Event& event) override;

  // Holds the storage's mutex while the import lives; a dropped import deletes its buckets
  // again before anyone else can see them.
  [[nodiscard]] std::unique_ptr<StorageImport> begin_import() override;

  [[nodiscard]] Json get_settings() override;
  [[nodiscard]] std::optional<Json> get_setting(const std::string& key) override;
  void set_setting(const std::string& key, const Json& value) override;

 private:
  class Import;

  BucketRecord create_bucket_locked(const BucketRecord& record);
  void delete_bucket_locked(const std::string& bucket_id);
  std::vector<EventPtr>& events_locked(const std::string& bucket_id);
  std::vector<BucketRecord>::iterator find_record_locked(const std::string& bucket_id);
  EventPtr insert_one_locked(const std::string& bucket_id, const EventPtr& event);
  void replace_locked(const std::string& bucket_id, std::int64_t event_id,
                      const core::Event& event);

  std::mutex storage_mutex_;  // guards everything below
  // Bucket records in creation order (bucket ids are few; a linear lookup is fine).
  std::vector<BucketRecord> metadata_;
  std::map<std::string, std::vector<EventPtr>> events_;  // in insertion order
  std::map<std::string, Json> settings_;
};

}  // namespace hl::datastore
