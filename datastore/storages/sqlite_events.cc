// SqliteStorage: the event operations.
#include <algorithm>
#include <cmath>
#include <limits>

#include "datastore/internal/codec.h"
#include "datastore/internal/sqlite_schema.h"
#include "datastore/storages/sqlite.h"

namespace hl::datastore {
namespace {

std::int64_t micros(Timestamp t) { return t.time_since_epoch().count(); }

// A stored time: whole microseconds; a REAL value is rounded to the nearest microsecond.
std::int64_t stored_micros(const Statement& row, int column) {
  // Integers pass through unchanged, since a double cannot hold every 64-bit value exactly. A REAL
  // of 2.6 becomes 3, and halves round away from zero.
  if (row.is_integer(column)) return row.column_int64(column);
  return std::llround(row.column_double(column));
}

// Binds start, end and data text of `event` to parameters 1, 2 and 3.
void bind_event(Statement& statement, const core::Event& event) {
  statement.bind(1, micros(event.timestamp()))
      .bind(2, micros(event.end()))
      .bind(3, core::dump_spaced(event.data()));
}

// Runs the insert statement (bucket id, start, end, data text) for one event as a new row.
void insert_row(Statement& insert, const std::string& bucket_id, const core::Event& event) {
  ResetGuard guard(insert);
  insert.bind(1, bucket_id)
      .bind(2, micros(event.timestamp()))
      .bind(3, micros(event.end()))
      .bind(4, core::dump_spaced(event.data()));
  insert.step();
}

}  // namespace

// Expects a bound statement whose columns are id, start, end and data text; the caller keeps the
// mutex and resets the statement. The duration is not stored but computed: start 1000 and end 4000
// give 3000 microseconds.
EventList SqliteStorage::read_events_locked(Statement& select) {
  EventList out;
  while (select.step()) {
    const std::int64_t start = stored_micros(select, 1);
    const std::int64_t end = stored_micros(select, 2);
    out.push_back(std::make_shared<core::Event>(core::Event::with_shared_data(
        Timestamp{core::Duration{start}}, core::Duration{end - start},
        internal::parse_event_data(select.column_text(3)), Json(select.column_int64(0)))));
  }
  return out;
}

// An event starting no later than `end` cannot finish later than `end` plus the longest duration,
// so reads can skip rows with later ends. With `end` at 5,000,000 and a longest event of 2,000,000
// the bound is 7,000,000.
std::int64_t SqliteStorage::end_upper_bound_locked(const std::string& bucket_id, Timestamp end) {
  auto it = max_duration_.find(bucket_id);
  if (it == max_duration_.end()) return MAX_TIMESTAMP;
  const std::int64_t longest = it->second;
  const std::int64_t e = micros(end);
  // Compares against MAX_TIMESTAMP - longest because adding first could overflow, which is
  // undefined for signed integers.
  return longest > 0 && e > MAX_TIMESTAMP - longest ? MAX_TIMESTAMP : e + longest;
}

// An empty list records 0, which is a known bound and differs from having no entry. The caller
// must pass the whole bucket: a bound that is too small would make bounded reads miss long events.
void SqliteStorage::learn_longest_locked(const std::string& bucket_id, const EventList& all) {
  std::int64_t longest = 0;
  for (const auto& e : all) longest = std::max(longest, std::int64_t{e->duration().count()});
  max_duration_[bucket_id] = longest;
}

// Raises a bound that is already known and never creates one, since a single event says nothing
// about longer ones already in the file. A shorter replacement leaves the bound as it is, which is
// still correct though looser.
void SqliteStorage::note_duration_locked(const std::string& bucket_id, core::Duration duration) {
  if (auto it = max_duration_.find(bucket_id); it != max_duration_.end()) {
    it->second = std::max(it->second, std::int64_t{duration.count()});
  }
}

EventPtr SqliteStorage::get_event(const std::string& bucket_id, std::int64_t event_id) {
  std::scoped_lock lock(storage_mutex_);
  commit_locked();
  Statement& select = statements_->get_event;
  ResetGuard guard(select);
  select.bind(1, bucket_id).bind(2, event_id);
  EventList found = read_events_locked(select);
  return found.empty() ? nullptr : found.front();
}

EventList SqliteStorage::get_events(const std::string& bucket_id, std::int64_t limit,
                                    std::optional<Timestamp> start, std::optional<Timestamp> end) {
  // Returns before taking the mutex, so this case does not commit pending writes either.
  if (limit == 0) return {};
  std::scoped_lock lock(storage_mutex_);
  commit_locked();
  const std::int64_t from = start ? micros(*start) : std::int64_t{0};
  // Every negative limit becomes -1, which SQLite's LIMIT takes as no limit.
  const std::int64_t count = limit < 0 ? std::int64_t{-1} : limit;
  if (!end) {
    Statement& select = statements_->get_events;
    ResetGuard guard(select);
    select.bind(1, bucket_id).bind(2, from).bind(3, MAX_TIMESTAMP).bind(4, count);
    EventList out = read_events_locked(select);
    // Only a read without start, end or limit may set the bound; a partial list could lack the
    // longest event.
    if (!start && limit < 0) learn_longest_locked(bucket_id, out);
    return out;
  }
  // The widened limit applies to event ends, so the exact end is bound as well. With `end` at 5 s
  // and a longest event of 2 s, an event from 6 s to 7 s is within the 7 s limit yet starts too
  // late.
  const std::int64_t end_limit = end_upper_bound_locked(bucket_id, *end);
  Statement& select = statements_->get_events_between;
  ResetGuard guard(select);
  select.bind(1, bucket_id).bind(2, from).bind(3, end_limit).bind(4, micros(*end)).bind(5, count);
  return read_events_locked(select);
}

EventList SqliteStorage::get_events_page(const std::string& bucket_id, std::int64_t limit,
                                         const std::optional<PageCursor>& after) {
  std::scoped_lock lock(storage_mutex_);
  commit_locked();
  Statement& select = statements_->get_events_page;
  ResetGuard guard(select);
  // Without a cursor, both values are the largest possible, so the first page begins at the latest
  // event. The id separates events with equal keys, so that a page can end between them.
  const std::int64_t key = after ? after->key : std::numeric_limits<std::int64_t>::max();
  const std::int64_t id = after ? after->id : std::numeric_limits<std::int64_t>::max();
  select.bind(1, bucket_id).bind(2, key).bind(3, key).bind(4, id).bind(5, limit);
  return read_events_locked(select);
}

// Uses the same defaults and the same end bound as get_events(), so that both work on the same
// range.
std::int64_t SqliteStorage::get_eventcount(const std::string& bucket_id,
                                           std::optional<Timestamp> start,
                                           std::optional<Timestamp> end) {
  std::scoped_lock lock(storage_mutex_);
  commit_locked();
  const std::int64_t from = start ? micros(*start) : std::int64_t{0};
  if (!end) {
    Statement& count = statements_->count_from;
    ResetGuard guard(count);
    count.bind(1, bucket_id).bind(2, from);
    return count.step() ? count.column_int64(0) : 0;
  }
  const std::int64_t end_limit = end_upper_bound_locked(bucket_id, *end);
  Statement& count = statements_->count_between;
  ResetGuard guard(count);
  count.bind(1, bucket_id).bind(2, from).bind(3, end_limit).bind(4, micros(*end));
  return count.step() ? count.column_int64(0) : 0;
}

EventPtr SqliteStorage::insert_one(const std::string& bucket_id, const EventPtr& event) {
  std::scoped_lock lock(storage_mutex_);
  begin_locked();
  insert_row(statements_->insert, bucket_id, *event);
  // Must be read under the same lock as the insert, because the value belongs to the connection
  // and the next insert replaces it. The id is written into the caller's own event object.
  event->set_id(db_->last_insert_rowid());
  note_duration_locked(bucket_id, event->duration());
  conditional_commit_locked(1);
  return event;
}

// Takes two passes: events carrying an id replace their rows first, then those without one are
// inserted in list order. For ids null, 7, null, the first pass updates row 7 and counts two new
// rows, which the second pass inserts.
void SqliteStorage::insert_many(const std::string& bucket_id, const EventList& events) {
  std::scoped_lock lock(storage_mutex_);
  int new_rows = 0;
  for (const auto& event : events) {
    if (event->id().is_null()) {
      ++new_rows;
    } else if (auto id = event->int_id()) {
      replace_locked(bucket_id, *id, *event);
    } else {
      conditional_commit_locked(1);  // an id no row can have: nothing to update
    }
  }
  // Needed even after the first pass, because a replacement there may have committed and closed
  // the transaction.
  begin_locked();
  Statement& insert = statements_->insert;
  for (const auto& event : events) {
    if (!event->id().is_null()) continue;
    insert_row(insert, bucket_id, *event);
    note_duration_locked(bucket_id, event->duration());
  }
  // Counted once after the loop, so the limit cannot split the new rows: 60 of them exceed 50 but
  // are committed together.
  conditional_commit_locked(new_rows);
}

bool SqliteStorage::delete_event(const std::string& bucket_id, std::int64_t event_id) {
  std::scoped_lock lock(storage_mutex_);
  begin_locked();
  statements_->delete_event.bind(1, event_id).bind(2, bucket_id).run();
  // Reads the row count of the delete just run, so an event that is not there gives false.
  return db_->changes() == 1;
}

// Shared by replace() and insert_many(), which hold the mutex. An id without a row updates nothing
// and raises no error, but still counts as one statement.
void SqliteStorage::replace_locked(const std::string& bucket_id, std::int64_t event_id,
                                   const core::Event& event) {
  begin_locked();
  Statement& replace = statements_->replace;
  {
    // The inner block ends the guard's scope before conditional_commit_locked() can commit.
    ResetGuard guard(replace);
    bind_event(replace, event);
    replace.bind(4, event_id).bind(5, bucket_id);
    replace.step();
  }
  note_duration_locked(bucket_id, event.duration());
  conditional_commit_locked(1);
}

void SqliteStorage::replace(const std::string& bucket_id, std::int64_t event_id,
                            const core::Event& event) {
  std::scoped_lock lock(storage_mutex_);
  replace_locked(bucket_id, event_id, event);
}

void SqliteStorage::replace_last(const std::string& bucket_id, const core::Event& event) {
  std::scoped_lock lock(storage_mutex_);
  begin_locked();
  Statement& replace = statements_->replace_last;
  {
    ResetGuard guard(replace);
    bind_event(replace, event);
    replace.bind(4, bucket_id);
    replace.step();
  }
  // Runs even when the bucket was empty and nothing was overwritten; the bound may then be higher
  // than needed, which costs only a longer scan.
  note_duration_locked(bucket_id, event.duration());
  conditional_commit_locked(1);
}

}  // namespace hl::datastore
