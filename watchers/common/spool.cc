#include "watchers/common/spool.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/time.h"
#include "transform/heartbeats.h"

namespace hl::watch {
namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("spool");
  return log;
}

core::Timestamp to_timestamp(std::int64_t micros) {
  return core::Timestamp{core::Duration{micros}};
}

// The entry in columns id, bucket, timestamp, duration, data, pulsetime of `row`.
SpooledHeartbeat entry_of(const datastore::Statement& row) {
  core::Event event(to_timestamp(row.column_int64(2)), core::Duration{row.column_int64(3)},
                    core::Json::parse(row.column_text(4)));
  return {row.column_int64(0), Heartbeat{std::string(row.column_text(1)), std::move(event),
                                         core::Duration{row.column_int64(5)}}};
}

constexpr const char* COLUMNS =
    "SELECT id, bucket, timestamp, duration, data, pulsetime FROM heartbeats ";

}  // namespace

template <typename F>
auto Spool::guarded(const char* what, F work) const {
  try {
    return work();
  } catch (const datastore::DatabaseError& e) {
    throw SpoolError(fmt::format("Spool {}: {} failed: {}", path_, what, e.what()));
  }
}

Spool::Spool(std::string path, std::size_t max_entries)
    : path_(std::move(path)), max_entries_(max_entries) {
  guarded("opening", [&] {
    db_ = std::make_unique<datastore::Connection>(path_, datastore::Connection::Mode::create);
    db_->exec("PRAGMA journal_mode=WAL");
    db_->exec("PRAGMA synchronous=NORMAL");
    db_->exec(
        "CREATE TABLE IF NOT EXISTS heartbeats (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "bucket TEXT NOT NULL, timestamp INTEGER NOT NULL, duration INTEGER NOT NULL, "
        "data TEXT NOT NULL, pulsetime INTEGER NOT NULL)");
    db_->exec("CREATE INDEX IF NOT EXISTS heartbeats_bucket ON heartbeats (bucket, id)");
    datastore::Statement count(*db_, "SELECT count(*) FROM heartbeats");
    count.step();
    size_ = static_cast<std::size_t>(count.column_int64(0));
  });
}

void Spool::push(const Heartbeat& heartbeat) {
  const bool merged = guarded("push", [&] {
    datastore::Statement last(*db_,
                              std::string(COLUMNS) + "WHERE bucket = ? ORDER BY id DESC LIMIT 1");
    last.bind(1, heartbeat.bucket);
    if (!last.step()) return false;
    const SpooledHeartbeat entry = entry_of(last);
    auto previous = core::make_event(entry.heartbeat.event);
    if (!transform::heartbeat_merge(previous, heartbeat.event, heartbeat.pulsetime)) return false;
    datastore::Statement update(*db_, "UPDATE heartbeats SET duration = ? WHERE id = ?");
    update.bind(1, previous->duration().count()).bind(2, entry.id).run();
    return true;
  });
  if (merged) return;
  guarded("push", [&] {
    datastore::Statement insert(
        *db_,
        "INSERT INTO heartbeats (bucket, timestamp, duration, data, pulsetime) "
        "VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, heartbeat.bucket)
        .bind(2, heartbeat.event.timestamp().time_since_epoch().count())
        .bind(3, heartbeat.event.duration().count())
        .bind(4, heartbeat.event.data().dump())
        .bind(5, heartbeat.pulsetime.count())
        .run();
  });
  ++size_;
  enforce_cap();
}

void Spool::enforce_cap() {
  while (size_ > max_entries_) {
    const auto first = oldest(1);
    if (first.empty()) return;
    const SpooledHeartbeat& old = first.front();
    const std::optional<SpooledHeartbeat> later = guarded("trim", [&] {
      datastore::Statement next(
          *db_, std::string(COLUMNS) + "WHERE bucket = ? AND id > ? ORDER BY id LIMIT 1");
      next.bind(1, old.heartbeat.bucket).bind(2, old.id);
      return next.step() ? std::optional(entry_of(next)) : std::nullopt;
    });
    const auto& start = old.heartbeat.event.timestamp();
    if (later) {
      // The next heartbeat of the bucket takes over the oldest one's time.
      const core::Timestamp end = std::max(later->heartbeat.event.end(), old.heartbeat.event.end());
      const core::Timestamp from = std::min(start, later->heartbeat.event.timestamp());
      guarded("trim", [&] {
        datastore::Statement update(
            *db_, "UPDATE heartbeats SET timestamp = ?, duration = ? WHERE id = ?");
        update.bind(1, from.time_since_epoch().count())
            .bind(2, (end - from).count())
            .bind(3, later->id)
            .run();
      });
      HL_WARNING(logger(),
                 "Spool full ({} heartbeats): merged the oldest heartbeat of {} at {} {} into "
                 "the next one, {}",
                 max_entries_, old.heartbeat.bucket, core::format_iso(start),
                 old.heartbeat.event.data().dump(), later->heartbeat.event.data().dump());
    } else {
      HL_WARNING(logger(),
                 "Spool full ({} heartbeats): dropped the oldest heartbeat of {} at {} {}",
                 max_entries_, old.heartbeat.bucket, core::format_iso(start),
                 old.heartbeat.event.data().dump());
    }
    remove(old.id);
  }
}

std::vector<SpooledHeartbeat> Spool::oldest(std::size_t n) const {
  return guarded("read", [&] {
    datastore::Statement select(*db_, std::string(COLUMNS) + "ORDER BY id LIMIT ?");
    select.bind(1, static_cast<std::int64_t>(n));
    std::vector<SpooledHeartbeat> entries;
    while (select.step()) entries.push_back(entry_of(select));
    return entries;
  });
}

void Spool::remove(std::int64_t id) {
  const int removed = guarded("remove", [&] {
    datastore::Statement erase(*db_, "DELETE FROM heartbeats WHERE id = ?");
    erase.bind(1, id).run();
    return db_->changes();
  });
  if (removed > 0 && size_ > 0) --size_;
}

std::size_t Spool::size() const { return size_; }

}  // namespace hl::watch
