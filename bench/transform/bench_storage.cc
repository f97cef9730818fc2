/*
 * Holds events in memory per bucket and answers range reads by binary search. Inserts append and
 * only note when the order breaks; the next access through bucket_locked sorts the bucket, so a
 * bulk load pays for one sort. range_locked then narrows a query to a candidate index range, and
 * the read or count checks each candidate exactly. Public methods that touch the buckets take the
 * mutex, and the helpers ending in _locked expect it to be held.
 */
#include "bench/transform/bench_storage.h"

#include <algorithm>

#include "core/errors.h"

namespace hl::bench {

std::vector<core::BucketRecord> PreloadedStorage::buckets() {
  std::scoped_lock lock(storage_mutex_);
  std::vector<core::BucketRecord> out;
  for (const auto& [id, bucket] : buckets_) out.push_back(bucket.metadata);
  return out;
}

core::BucketRecord PreloadedStorage::create_bucket(const core::BucketRecord& record) {
  std::scoped_lock lock(storage_mutex_);
  // Checked first because operator[] below would silently reach the existing bucket and overwrite
  // its metadata.
  if (buckets_.contains(record.id)) throw core::ValueError("Bucket already exists");
  buckets_[record.id].metadata = record;
  return record;
}

core::BucketRecord PreloadedStorage::update_bucket(const std::string&,
                                                   const datastore::BucketUpdate&) {
  throw core::NotImplementedError("not supported by the benchmark storage");
}

void PreloadedStorage::delete_bucket(const std::string& bucket_id) {
  std::scoped_lock lock(storage_mutex_);
  // Erasing an unknown id does nothing, whereas reads and inserts throw NotFoundError.
  buckets_.erase(bucket_id);
}

core::BucketRecord PreloadedStorage::get_metadata(const std::string& bucket_id) {
  std::scoped_lock lock(storage_mutex_);
  return bucket_locked(bucket_id).metadata;
}

core::EventPtr PreloadedStorage::get_event(const std::string&, std::int64_t) {
  throw core::NotImplementedError("not supported by the benchmark storage");
}

// The caller must hold storage_mutex_ for as long as it uses the returned reference; another
// thread could otherwise delete or re-sort the bucket.
PreloadedStorage::Bucket& PreloadedStorage::bucket_locked(const std::string& bucket_id) {
  const auto it = buckets_.find(bucket_id);
  if (it == buckets_.end()) throw core::NotFoundError("Bucket did not exist");
  Bucket& bucket = it->second;
  if (!bucket.sorted) {
    std::stable_sort(bucket.events.begin(), bucket.events.end(),
                     [](const auto& a, const auto& b) { return *a < *b; });
    bucket.sorted = true;
  }
  return bucket;
}

std::pair<std::size_t, std::size_t> PreloadedStorage::range_locked(
    Bucket& bucket, std::optional<core::Timestamp> start, std::optional<core::Timestamp> end) {
  const auto& events = bucket.events;
  const auto by_time = [](const core::EventPtr& e, core::Timestamp t) {
    return e->timestamp() < t;
  };
  // An event that ends at or after `start` starts no earlier than start - longest duration.
  const std::size_t first =
      start ? static_cast<std::size_t>(
                  std::lower_bound(events.begin(), events.end(), *start - bucket.longest, by_time) -
                  events.begin())
            : 0;
  // upper_bound keeps events that start exactly at `end`.
  const std::size_t last =
      end ? static_cast<std::size_t>(
                std::upper_bound(
                    events.begin(), events.end(), *end,
                    [](core::Timestamp t, const core::EventPtr& e) { return t < e->timestamp(); }) -
                events.begin())
          : events.size();
  // When `end` lies far enough before `start`, last falls below first; the max turns that into an
  // empty range, so last - first can't wrap around.
  return {first, std::max(first, last)};
}

core::EventList PreloadedStorage::get_events(const std::string& bucket_id, std::int64_t limit,
                                             std::optional<core::Timestamp> start,
                                             std::optional<core::Timestamp> end) {
  std::scoped_lock lock(storage_mutex_);
  Bucket& bucket = bucket_locked(bucket_id);
  const auto [first, last] = range_locked(bucket, start, end);
  core::EventList out;
  out.reserve(last - first);
  // Walks backwards to return the latest start first. Using i - 1 as the index lets the unsigned
  // counter stop cleanly at `first`, even when that is 0.
  for (std::size_t i = last; i > first; --i) {
    // A negative limit means no limit; 0 returns nothing.
    if (limit >= 0 && static_cast<std::int64_t>(out.size()) >= limit) break;
    const core::Event& e = *bucket.events[i - 1];
    // An event that ends exactly at `start` is kept.
    if (start && e.end() < *start) continue;
    out.push_back(core::copy_event(e));
  }
  return out;
}

std::int64_t PreloadedStorage::get_eventcount(const std::string& bucket_id,
                                              std::optional<core::Timestamp> start,
                                              std::optional<core::Timestamp> end) {
  std::scoped_lock lock(storage_mutex_);
  Bucket& bucket = bucket_locked(bucket_id);
  // The upper end is left open here and tested in the loop.
  const auto [first, last] = range_locked(bucket, start, std::nullopt);
  std::int64_t count = 0;
  for (std::size_t i = first; i < last; ++i) {
    const core::Timestamp t = bucket.events[i]->timestamp();
    // Counts events whose start lies inside the bounds, both ends included. One lasting 90-110 is
    // returned by get_events for start 100 but isn't counted here.
    if ((!start || *start <= t) && (!end || t <= *end)) ++count;
  }
  return count;
}

core::EventPtr PreloadedStorage::insert_one(const std::string& bucket_id,
                                            const core::EventPtr& event) {
  // insert_many takes the mutex itself, and std::mutex isn't recursive, so locking here as well
  // would deadlock.
  insert_many(bucket_id, {event});
  return event;
}

void PreloadedStorage::insert_many(const std::string& bucket_id, const core::EventList& events) {
  std::scoped_lock lock(storage_mutex_);
  const auto it = buckets_.find(bucket_id);
  if (it == buckets_.end()) throw core::NotFoundError("Bucket did not exist");
  Bucket& bucket = it->second;
  for (const auto& stored : events) {
    // Ids count up from 0 in insertion order and stay with their events when the bucket is sorted
    // later.
    stored->set_id(static_cast<std::int64_t>(bucket.events.size()));
    // Must cover every stored event, because range_locked relies on it to decide how far back to
    // look.
    bucket.longest = std::max(bucket.longest, stored->duration());
    // Comparing with the last event is enough: after 10 and 20, a 15 clears the flag, which then
    // stays false until bucket_locked sorts.
    if (!bucket.events.empty() && *stored < *bucket.events.back()) bucket.sorted = false;
    bucket.events.push_back(stored);
  }
}

bool PreloadedStorage::delete_event(const std::string&, std::int64_t) {
  throw core::NotImplementedError("not supported by the benchmark storage");
}

void PreloadedStorage::replace(const std::string&, std::int64_t, const core::Event&) {
  throw core::NotImplementedError("not supported by the benchmark storage");
}

void PreloadedStorage::set_setting(const std::string&, const core::Json&) {
  throw core::NotImplementedError("not supported by the benchmark storage");
}

void PreloadedStorage::replace_last(const std::string&, const core::Event&) {
  throw core::NotImplementedError("not supported by the benchmark storage");
}

datastore::StorageMethod preloaded_storage_method() {
  // The factory ignores its settings and gives a new, empty storage on each call.
  return {"bench-preloaded", "PreloadedStorage",
          [](const datastore::StorageSettings&) { return std::make_unique<PreloadedStorage>(); }};
}

}  // namespace hl::bench
