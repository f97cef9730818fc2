// A storage method for benchmarks: events held in memory, sorted once, read by binary search
// and returned as new objects (as every storage read does). It keeps a year of events and reads
// a day of them in time proportional to the day, so that a benchmark of the query engine
// measures the engine and not the storage. Inserts keep the caller's event objects (and give
// them ids) instead of copying them, to hold a year of events only once in memory; the caller
// must not change them afterwards. Writes other than inserts are not supported.
#pragma once

#include <map>
#include <mutex>
#include <stdexcept>

#include "datastore/storages/abstract.h"
#include "datastore/storages/registry.h"

namespace hl::bench {

class PreloadedStorage : public datastore::AbstractStorage {
 public:
  // Events are kept in start order. Updating buckets and replacing or deleting events are not
  // supported (they throw core::NotImplementedError), so the traits of those do not apply.
  static constexpr datastore::StorageTraits TRAITS = {
      .durable = false,
      .last_event_order = datastore::LastEventOrder::latest_start,
      .event_ids = datastore::EventIds::per_bucket,
      .carried_id = datastore::CarriedId::ignored,
      .insert_returns_callers_event = true,
      .missing_bucket = datastore::MissingBucket::not_found,
      .range_read = datastore::RangeRead::overlap,
      .range_count = datastore::RangeCount::starts_inside,
      .update_rule = datastore::UpdateRule::present_fields,
      .record_layout = datastore::RecordLayout::as_created,
      .unnamed_bucket_named_after_id = false,
      .replace_of_missing_event_throws = false,
      .replace_last_on_empty_throws = false,
      .delete_answers_count = false,
  };

  [[nodiscard]] std::string_view sid() const override { return "bench-preloaded"; }
  [[nodiscard]] const datastore::StorageTraits& traits() const override { return TRAITS; }

  [[nodiscard]] std::vector<core::BucketRecord> buckets() override;
  core::BucketRecord create_bucket(const core::BucketRecord& record) override;
  core::BucketRecord update_bucket(const std::string& bucket_id,
                                   const datastore::BucketUpdate& update) override;
  void delete_bucket(const std::string& bucket_id) override;
  [[nodiscard]] core::BucketRecord get_metadata(const std::string& bucket_id) override;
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
  // No settings: reads find none, set_setting throws NotImplementedError.
  [[nodiscard]] core::Json get_settings() override { return core::Json::object(); }
  [[nodiscard]] std::optional<core::Json> get_setting(const std::string&) override { return {}; }
  void set_setting(const std::string& key, const core::Json& value) override;
  // Preloaded data only: imports are refused (std::logic_error).
  [[nodiscard]] std::unique_ptr<datastore::StorageImport> begin_import() override {
    throw std::logic_error("the preloaded benchmark storage takes no imports");
  }

 private:
  struct Bucket {
    core::BucketRecord metadata;
    core::EventList events;  // sorted by timestamp when `sorted`
    bool sorted = true;
    core::Duration longest{0};
  };
  Bucket& bucket_locked(const std::string& bucket_id);
  // The index range of events that may lie in [start, end], the bucket sorted.
  std::pair<std::size_t, std::size_t> range_locked(Bucket& bucket,
                                                   std::optional<core::Timestamp> start,
                                                   std::optional<core::Timestamp> end);

  std::mutex storage_mutex_;  // guards buckets_
  std::map<std::string, Bucket> buckets_;
};

// The method to hand to a Datastore.
[[nodiscard]] datastore::StorageMethod preloaded_storage_method();

}  // namespace hl::bench
