// BucketIndex: one bucket's events held in memory as times, durations, row ids and the slot of
// their data object in a table of the index's own (each distinct object held once), in the order
// of the storage method it mirrors, so that range reads and counts need no database. It answers
// reads exactly as its method does (see RangeRead, RangeCount and LastEventOrder in
// datastore/storages/abstract.h). Private to the datastore; not thread-safe (IndexedStorage guards
// each one).
//
//   BucketIndex index(LastEventOrder::latest_end, RangeRead::overlap);
//   index.assign(storage.get_events("b", -1, {}, {}));
//   EventList day = index.read(-1, start, end);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/models.h"
#include "datastore/storages/abstract.h"

namespace hl::datastore::internal {

class BucketIndex {
 public:
  // One event: 28 bytes (aligned to 4, so members are read by value, never bound to a
  // reference).
#pragma pack(push, 4)
  struct Entry {
    std::int64_t start;     // microseconds since the epoch
    std::int64_t duration;  // microseconds
    std::int64_t id;
    std::uint32_t data;  // slot in the data table
  };
#pragma pack(pop)

  BucketIndex(LastEventOrder order, RangeRead range_read);

  // Replaces the contents with `events` (each must carry a whole-number id).
  void assign(const EventList& events);

  // The events get_events of the method returns, as new objects: newest first; limit 0 none,
  // negative all, positive that many newest.
  [[nodiscard]] EventList read(std::int64_t limit, std::optional<Timestamp> start,
                               std::optional<Timestamp> end) const;
  // What get_eventcount of the method counts.
  [[nodiscard]] std::int64_t count(std::optional<Timestamp> start,
                                   std::optional<Timestamp> end) const;

  // Adds a stored event under its row id.
  void add(const core::Event& event, std::int64_t id);
  // Gives the entry with row id `id` the event's time, duration and data; false when there is
  // none.
  bool update(std::int64_t id, const core::Event& event);
  // The row id of the last event (the newest in the method's order); nothing when empty.
  [[nodiscard]] std::optional<std::int64_t> last_id() const;
  // Removes the entry with row id `id`; false when there is none.
  bool erase(std::int64_t id);

  [[nodiscard]] std::size_t size() const { return entries_.size(); }

 private:
  [[nodiscard]] std::int64_t key(const Entry& e) const {
    return order_ == LastEventOrder::latest_end ? e.start + e.duration : e.start;
  }
  [[nodiscard]] bool before(const Entry& a, const Entry& b) const {
    const std::int64_t ka = key(a);
    const std::int64_t kb = key(b);
    return ka != kb ? ka < kb : a.id < b.id;
  }
  // A data object held by one more entry: its slot, taken on first use.
  std::uint32_t hold(core::SharedData data);
  // One entry fewer holds the slot's object; the last one frees the slot.
  void release(std::uint32_t slot);
  // The entry of a stored event under row id `id`, its data held (interned first).
  Entry entry_of(const core::Event& event, std::int64_t id);
  void insert_sorted(Entry entry);
  [[nodiscard]] std::vector<Entry>::const_iterator find(std::int64_t id) const;
  using Span = std::pair<std::vector<Entry>::const_iterator, std::vector<Entry>::const_iterator>;
  // The entries a range read looks at: every event of the range lies among them.
  [[nodiscard]] Span candidates(std::optional<Timestamp> start, std::optional<Timestamp> end) const;
  // Calls `visit` on each event of the range among its candidates (`span`), newest first, while
  // it returns true.
  template <typename Visit>
  void visit_range(Span span, std::optional<Timestamp> start, std::optional<Timestamp> end,
                   Visit&& visit) const;

  const LastEventOrder order_;
  const RangeRead range_read_;
  std::vector<Entry> entries_;          // ascending by (key, id): the newest last
  std::vector<core::SharedData> data_;  // by slot; null: free
  std::vector<std::uint32_t> holders_;  // by slot: the entries holding its object
  std::vector<std::uint32_t> free_slots_;
  std::unordered_map<const core::Json*, std::uint32_t> slot_of_;
  std::int64_t longest_ = 0;  // at least the longest duration held (never lowered)
};

// Cuts an event that reaches outside the bounds to them, as the older layout's range reads do.
void cut_to_bounds(core::Event& event, std::optional<Timestamp> start,
                   std::optional<Timestamp> end);

}  // namespace hl::datastore::internal
