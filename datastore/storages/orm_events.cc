// OrmStorage: the event operations.
#include <cstdio>

#include "core/errors.h"
#include "datastore/internal/bucket_index.h"
#include "datastore/internal/codec.h"
#include "datastore/internal/orm_text.h"
#include "datastore/sqlite_db.h"
#include "datastore/storages/orm.h"

namespace hl::datastore {
namespace {

using internal::chunks;
using internal::cut_to_bounds;
using internal::datetime_text;
using internal::dt_plus_duration;

// Reads, writes and counts the rows of `eventmodel` for one bucket at a time. Public operations
// take the storage's mutex before they touch the connection, turn the bucket id into its row key,
// and leave the work to helpers that expect the mutex to be held already. Range reads and counts
// build their conditions through where_range, so both select the same rows, and rows become events
// in event_of_row. This constant bounds how far before the start bound a range looks for events
// reaching into it, which lets the timestamp index skip older rows.
constexpr auto LOOK_BACK = std::chrono::hours{24};

double seconds_of(core::Duration d) { return core::duration_to_seconds(d); }

// Stores the event's timestamp, duration and data in row `event_id` of the bucket with `key`;
// db.changes() then says whether there was such a row.
void update_event_row(datastore::Connection& db, std::int64_t key, std::int64_t event_id,
                      const core::Event& event) {
  // Matching on both id and bucket keeps an id that belongs to another bucket from being
  // overwritten, since ids are shared by all buckets. The id carried by the event itself is
  // ignored.
  Statement(db,
            "UPDATE eventmodel SET timestamp = ?, duration = ?, datastr = ? "
            "WHERE id = ? AND bucket_id = ?")
      .bind(1, datetime_text(event.timestamp()))
      .bind(2, seconds_of(event.duration()))
      .bind(3, core::dump_spaced(event.data()))
      .bind(4, event_id)
      .bind(5, key)
      .run();
}

// The range conditions shared by reads and counts, with their bound values in order.
struct Range {
  // Each condition begins with " AND", so the text must follow an existing condition; it is empty
  // when neither bound is given.
  std::string sql;
  // One value for each "?" in the text, in the same order; callers bind them one after another.
  std::vector<std::string> values;
};

// The bucket condition of a read. Both indexes (bucket, timestamp) hold one column each and
// SQLite prefers the equality on the bucket, which reads the whole bucket and sorts it. A read
// bounded from below, or one that wants only the newest few rows, is far cheaper through the
// timestamp index (a range, already in order); the unary "+" keeps the bucket index out.
std::string bucket_condition(bool by_time) { return by_time ? "+bucket_id = ?" : "bucket_id = ?"; }

// With a start bound of 12:00, an event from 11:50 lasting 20 minutes is kept because its computed
// end is 12:10. One that began 25 hours before the bound is left out even if it lasted 30 hours.
// The end bound is inclusive and tests only the event's start.
Range where_range(std::optional<Timestamp> start, std::optional<Timestamp> end) {
  Range range;
  if (start) {
    // An event that starts at or after the start bound with a duration of zero or more ends
    // after it too: only the others need the costly computed end.
    range.sql += " AND timestamp >= ? AND ((timestamp >= ? AND duration >= 0) OR " +
                 dt_plus_duration("timestamp", "duration") + " >= ?)";
    // These three values fill the placeholders of the start condition in order: the look-back
    // limit, the start itself, and the text that the computed end is compared with.
    range.values.push_back(datetime_text(*start - LOOK_BACK));
    range.values.push_back(datetime_text(*start));
    range.values.push_back(datetime_text(*start, 3));
  }
  if (end) {
    range.sql += " AND timestamp <= ?";
    range.values.push_back(datetime_text(*end));
  }
  return range;
}

// Expects the columns id, timestamp, duration, datastr in exactly this order, so the selects that
// feed it must list them that way.
EventPtr event_of_row(const Statement& row) {
  const Timestamp start = core::parse_iso8601(row.column_text(1)).to_utc();
  return std::make_shared<core::Event>(core::Event::with_shared_data(
      start, core::seconds_to_duration(row.column_double(2)),
      internal::parse_event_data(row.column_text(3)), Json(row.column_int64(0))));
}

}  // namespace

EventPtr OrmStorage::get_event(const std::string& bucket_id, std::int64_t event_id) {
  std::scoped_lock lock(storage_mutex_);
  Statement select(*db_,
                   "SELECT id, timestamp, duration, datastr FROM eventmodel "
                   "WHERE id = ? AND bucket_id = ?");
  // An unknown bucket throws here, whereas an id that is missing or belongs to another bucket
  // gives null below.
  select.bind(1, event_id).bind(2, bucket_key_locked(bucket_id));
  return select.step() ? event_of_row(select) : nullptr;
}

EventList OrmStorage::get_events(const std::string& bucket_id, std::int64_t limit,
                                 std::optional<Timestamp> start, std::optional<Timestamp> end) {
  if (limit == 0) return {};
  std::scoped_lock lock(storage_mutex_);
  const std::int64_t key = bucket_key_locked(bucket_id);
  // Without a start bound there is no lower limit for an index walk to stop at, so a limited read
  // goes through newest_locked. A negative limit means all rows and is read through the bucket
  // index instead.
  if (!start && limit > 0) return newest_locked(key, limit, end);
  return select_locked(key, limit, start, end, timestamp_index_ && start.has_value());
}

EventList OrmStorage::get_events_page(const std::string& bucket_id, std::int64_t limit,
                                      const std::optional<PageCursor>& after) {
  std::scoped_lock lock(storage_mutex_);
  const std::int64_t key = bucket_key_locked(bucket_id);
  // The stored start text orders as time does; of equal starts, the greater id comes first.
  // With the timestamp index each page walks it from the cursor on (a bucket's rows alone would
  // be sorted whole for every page).
  Statement select(*db_,
                   "SELECT id, timestamp, duration, datastr FROM eventmodel WHERE " +
                       bucket_condition(timestamp_index_) +
                       (after ? " AND timestamp <= ? AND NOT (timestamp = ? AND id >= ?)" : "") +
                       " ORDER BY timestamp DESC, id DESC LIMIT ?");
  int index = 1;
  select.bind(index++, key);
  // The cursor names the last event already delivered. After one with start T and id 7, rows at T
  // with ids 9 and 7 are skipped, id 5 at T comes next, and earlier starts follow.
  if (after) {
    const std::string start = datetime_text(Timestamp(std::chrono::microseconds(after->key)));
    select.bind(index++, start).bind(index++, start).bind(index++, after->id);
  }
  select.bind(index, limit);
  EventList out;
  while (select.step()) out.push_back(event_of_row(select));
  return out;
}

OrmStorage::ScanPage OrmStorage::scan_events(const std::string& bucket_id, std::int64_t limit,
                                             const std::optional<PageCursor>& after) {
  std::scoped_lock lock(storage_mutex_);
  Statement select(*db_, std::string("SELECT id, timestamp, duration, datastr FROM eventmodel "
                                     "WHERE bucket_id = ?") +
                             (after ? " AND id < ?" : "") + " ORDER BY id DESC LIMIT ?");
  int index = 1;
  select.bind(index++, bucket_key_locked(bucket_id));
  if (after) select.bind(index++, after->id);
  select.bind(index, limit);
  ScanPage page;
  while (select.step()) page.events.push_back(event_of_row(select));
  // A full page may have more behind it, so it gets a cursor. With a limit of 100, 250 rows come
  // as 100, 100 and 50, and the last page has none; 200 rows end with an empty third page.
  if (static_cast<std::int64_t>(page.events.size()) >= limit) {
    // Only the id matters when this cursor comes back to scan_events, so the key stays 0.
    page.next = PageCursor{0, *page.events.back()->int_id()};
  }
  return page;
}

EventList OrmStorage::select_locked(std::int64_t key, std::int64_t limit,
                                    std::optional<Timestamp> start, std::optional<Timestamp> end,
                                    bool by_time, bool recent_only) {
  const Range range = where_range(start, end);
  // Recent only: the range's newest rows of the whole file, as the timestamp index lists them.
  const std::string from =
      recent_only ? "(SELECT id, bucket_id, timestamp, duration, datastr FROM eventmodel WHERE 1" +
                        range.sql + " ORDER BY timestamp DESC, id DESC LIMIT ?)"
                  : "eventmodel";
  Statement select(*db_, "SELECT id, timestamp, duration, datastr FROM " + from + " WHERE " +
                             bucket_condition(by_time) + (recent_only ? "" : range.sql) +
                             " ORDER BY timestamp DESC, id DESC LIMIT ?");
  // Binding follows the order of the placeholders in the text: the subquery's range values and row
  // limit come before the key, whereas in the plain form the key comes first and the range values
  // after it.
  int index = 1;
  if (recent_only) {
    for (const auto& value : range.values) select.bind(index++, value);
    select.bind(index++, RECENT_ROWS);
  }
  select.bind(index++, key);
  if (!recent_only) {
    for (const auto& value : range.values) select.bind(index++, value);
  }
  // SQLite reads a negative LIMIT as no limit.
  select.bind(index, limit < 0 ? std::int64_t{-1} : limit);
  EventList out;
  while (select.step()) {
    out.push_back(event_of_row(select));
    // Changes only the event object just built from the row; the stored row keeps its full extent.
    cut_to_bounds(*out.back(), start, end);
  }
  return out;
}

// The first attempt filters the file's newest rows by bucket after they have been limited. If that
// yields the full count, they are the bucket's newest, because its other rows in the range sort
// later. If only 4 of 10 turn up, older ones may exist, so the whole bucket is read.
EventList OrmStorage::newest_locked(std::int64_t key, std::int64_t limit,
                                    std::optional<Timestamp> end) {
  if (timestamp_index_) {
    EventList out = select_locked(key, limit, std::nullopt, end, false, true);
    if (static_cast<std::int64_t>(out.size()) == limit) return out;
  }
  return select_locked(key, limit, std::nullopt, end, false);
}

std::int64_t OrmStorage::get_eventcount(const std::string& bucket_id,
                                        std::optional<Timestamp> start,
                                        std::optional<Timestamp> end) {
  std::scoped_lock lock(storage_mutex_);
  const Range range = where_range(start, end);
  Statement count(*db_, "SELECT count(*) FROM eventmodel WHERE " +
                            bucket_condition(timestamp_index_ && start.has_value()) + range.sql);
  int index = 1;
  count.bind(index++, bucket_key_locked(bucket_id));
  for (const auto& value : range.values) count.bind(index++, value);
  // Events reaching over a bound count as one each, and with no bounds the whole bucket is
  // counted.
  return count.step() ? count.column_int64(0) : 0;
}

// A null id inserts a row, an integer id updates that row within the bucket, and an id for which
// int_id gives nothing writes nothing. The caller's event is returned in all three cases.
EventPtr OrmStorage::insert_one_locked(std::int64_t key, const EventPtr& event) {
  if (event->id().is_null()) {
    Statement(*db_,
              "INSERT INTO eventmodel (bucket_id, timestamp, duration, datastr) "
              "VALUES (?, ?, ?, ?)")
        .bind(1, key)
        .bind(2, datetime_text(event->timestamp()))
        .bind(3, seconds_of(event->duration()))
        .bind(4, core::dump_spaced(event->data()))
        .run();
    // Must directly follow the insert, as the next insert on this connection would change the
    // value. It also modifies the caller's event, which shares the pointer.
    event->set_id(db_->last_insert_rowid());
  } else if (auto id = event->int_id()) {
    Statement(*db_,
              "UPDATE eventmodel SET timestamp = ?, duration = ?, datastr = ? "
              "WHERE id = ? AND bucket_id = ?")
        .bind(1, datetime_text(event->timestamp()))
        .bind(2, seconds_of(event->duration()))
        .bind(3, core::dump_spaced(event->data()))
        .bind(4, *id)
        .bind(5, key)
        .run();
  }
  return event;
}

EventPtr OrmStorage::insert_one(const std::string& bucket_id, const EventPtr& event) {
  std::scoped_lock lock(storage_mutex_);
  return insert_one_locked(bucket_key_locked(bucket_id), event);
}

void OrmStorage::insert_many(const std::string& bucket_id, const EventList& events) {
  std::scoped_lock lock(storage_mutex_);
  const std::int64_t key = bucket_key_locked(bucket_id);
  // Events with an id are written during the loop, so they take effect before any new row is
  // inserted. The new ones collected here do not receive their ids back.
  EventList fresh;
  for (const auto& event : events) {
    if (event->id().is_null()) {
      fresh.push_back(event);
    } else {
      insert_one_locked(key, event);
    }
  }
  // 250 new events become statements of 100, 100 and 50 rows. Without a surrounding transaction, a
  // failure in the second statement leaves the first 100 rows stored.
  for (const auto& chunk : chunks(fresh, INSERT_CHUNK)) {
    std::string sql = "INSERT INTO eventmodel (bucket_id, timestamp, duration, datastr) VALUES ";
    for (std::size_t i = 0; i < chunk.size(); ++i)
      sql += i == 0 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
    Statement insert(*db_, sql);
    // Counts the parameters already bound: the first event fills 1 to 4, the second 5 to 8.
    int index = 0;
    for (const auto& event : chunk) {
      insert.bind(index + 1, key)
          .bind(index + 2, datetime_text(event->timestamp()))
          .bind(index + 3, seconds_of(event->duration()))
          .bind(index + 4, core::dump_spaced(event->data()));
      index += 4;
    }
    insert.run();
  }
}

bool OrmStorage::delete_event(const std::string& bucket_id, std::int64_t event_id) {
  std::scoped_lock lock(storage_mutex_);
  Statement(*db_, "DELETE FROM eventmodel WHERE id = ? AND bucket_id = ?")
      .bind(1, event_id)
      .bind(2, bucket_key_locked(bucket_id))
      .run();
  // False when the bucket holds no event with that id.
  return db_->changes() > 0;
}

void OrmStorage::replace(const std::string& bucket_id, std::int64_t event_id,
                         const core::Event& event) {
  std::scoped_lock lock(storage_mutex_);
  update_event_row(*db_, bucket_key_locked(bucket_id), event_id, event);
  // SQLite counts matched rows even when the new values equal the old, so zero means that no such
  // event exists in this bucket.
  if (db_->changes() == 0) {
    throw core::NotFoundError("Bucket '" + bucket_id + "' has no event with id " +
                              std::to_string(event_id));
  }
}

void OrmStorage::replace_last(const std::string& bucket_id, const core::Event& event) {
  std::scoped_lock lock(storage_mutex_);
  const std::int64_t key = bucket_key_locked(bucket_id);
  // Of events with equal latest starts, this picks the one with the highest id.
  const EventList last = newest_locked(key, 1, std::nullopt);
  if (last.empty()) {
    throw core::NotFoundError("Bucket '" + bucket_id + "' has no events to replace");
  }
  // The row keeps its id but takes the new start, so if that start is earlier than another
  // event's, the next call replaces that other event.
  update_event_row(*db_, key, *last.front()->int_id(), event);
}

}  // namespace hl::datastore
