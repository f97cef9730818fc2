/*
 * Provides fallback operations built on the calls a storage method supplies: existence from the
 * bucket listing, bulk insertion from single inserts, and pages cut from a full event read.
 */
#include "datastore/storages/abstract.h"

#include <algorithm>
#include <chrono>

namespace hl::datastore {

bool AbstractStorage::bucket_exists(const std::string& bucket_id) {
  return std::ranges::any_of(buckets(),
                             [&](const BucketRecord& record) { return record.id == bucket_id; });
}

void AbstractStorage::insert_many(const std::string& bucket_id, const EventList& events) {
  for (const auto& event : events) insert_one(bucket_id, event);
}

AbstractStorage::PageCursor AbstractStorage::cursor_at(const core::Event& event) const {
  const auto micros = [](Timestamp t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  };
  const std::int64_t start = micros(event.timestamp());
  // An event starting at 1000000 and lasting 500000 microseconds gets key 1500000 by latest end,
  // 1000000 by latest start.
  const std::int64_t key =
      last_event_order() == LastEventOrder::latest_end ? start + event.duration().count() : start;
  return {key, event.int_id().value_or(0)};
}

EventList AbstractStorage::get_events_page(const std::string& bucket_id, std::int64_t limit,
                                           const std::optional<PageCursor>& after) {
  EventList out;
  for (EventPtr& e : get_events(bucket_id, -1, std::nullopt, std::nullopt)) {
    if (static_cast<std::int64_t>(out.size()) >= limit) break;
    const PageCursor at = cursor_at(*e);
    // The list runs downwards by key, then id: after cursor (100, 7), events (120, 3) and (100, 7)
    // are skipped and (100, 5) is kept.
    if (after && (at.key > after->key || (at.key == after->key && at.id >= after->id))) continue;
    out.push_back(std::move(e));
  }
  return out;
}

AbstractStorage::ScanPage AbstractStorage::scan_events(const std::string& bucket_id,
                                                       std::int64_t limit,
                                                       const std::optional<PageCursor>& after) {
  ScanPage page{get_events_page(bucket_id, limit, after), std::nullopt};
  // A full page gets a cursor even when nothing follows, so 4 events at limit 2 take three calls,
  // the last one empty. The limit must be positive, or back() could meet an empty list.
  if (static_cast<std::int64_t>(page.events.size()) >= limit) {
    page.next = cursor_at(*page.events.back());
  }
  return page;
}

bool AbstractStorage::backup(const std::string&, const BackupPacing&) { return false; }

}  // namespace hl::datastore
