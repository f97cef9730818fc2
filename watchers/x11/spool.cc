#include "watchers/x11/spool.h"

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

}  // namespace

// A prepared statement, finalised with the object; bind and step throw SpoolError.
class Spool::Statement {
 public:
  Statement(const Spool& spool, const char* sql) : spool_(spool) {
    if (sqlite3_prepare_v2(spool.db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail("prepare");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail("bind");
    return *this;
  }
  Statement& bind(int index, const std::string& text) {
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      fail("bind");
    }
    return *this;
  }
  // True while a row is there to read.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) fail("step");
    return false;
  }
  [[nodiscard]] std::int64_t integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
  }
  [[nodiscard]] std::string text(int column) const {
    const auto* p = sqlite3_column_text(stmt_, column);
    return p == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(p),
                             static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  // The entry in columns id, bucket, timestamp, duration, data, pulsetime.
  [[nodiscard]] SpooledHeartbeat entry() const {
    core::Event event(to_timestamp(integer(2)), core::Duration{integer(3)},
                      core::Json::parse(text(4)));
    return {integer(0), Heartbeat{text(1), std::move(event), core::Duration{integer(5)}}};
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw SpoolError(
        fmt::format("Spool {}: {} failed: {}", spool_.path_, what, sqlite3_errmsg(spool_.db_)));
  }
  const Spool& spool_;
  sqlite3_stmt* stmt_ = nullptr;
};

Spool::Spool(std::string path, std::size_t max_entries)
    : path_(std::move(path)), max_entries_(max_entries) {
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw SpoolError(fmt::format("Cannot open the spool {}: {}", path_, reason));
  }
  try {
    sqlite3_busy_timeout(db_, 2000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec(
        "CREATE TABLE IF NOT EXISTS heartbeats (id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "bucket TEXT NOT NULL, timestamp INTEGER NOT NULL, duration INTEGER NOT NULL, "
        "data TEXT NOT NULL, pulsetime INTEGER NOT NULL)");
    exec("CREATE INDEX IF NOT EXISTS heartbeats_bucket ON heartbeats (bucket, id)");
    Statement count(*this, "SELECT count(*) FROM heartbeats");
    count.step();
    size_ = static_cast<std::size_t>(count.integer(0));
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

Spool::~Spool() { sqlite3_close(db_); }

void Spool::exec(const char* sql) const {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string reason = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw SpoolError(fmt::format("Spool {}: {}", path_, reason));
  }
}

void Spool::push(const Heartbeat& heartbeat) {
  Statement last(*this,
                 "SELECT id, bucket, timestamp, duration, data, pulsetime FROM heartbeats "
                 "WHERE bucket = ? ORDER BY id DESC LIMIT 1");
  last.bind(1, heartbeat.bucket);
  if (last.step()) {
    SpooledHeartbeat entry = last.entry();
    auto previous = core::make_event(entry.heartbeat.event);
    if (transform::heartbeat_merge(previous, heartbeat.event, heartbeat.pulsetime)) {
      Statement update(*this, "UPDATE heartbeats SET duration = ? WHERE id = ?");
      update.bind(1, previous->duration().count()).bind(2, entry.id).step();
      return;
    }
  }
  Statement insert(*this,
                   "INSERT INTO heartbeats (bucket, timestamp, duration, data, pulsetime) "
                   "VALUES (?, ?, ?, ?, ?)");
  insert.bind(1, heartbeat.bucket)
      .bind(2, heartbeat.event.timestamp().time_since_epoch().count())
      .bind(3, heartbeat.event.duration().count())
      .bind(4, heartbeat.event.data().dump())
      .bind(5, heartbeat.pulsetime.count())
      .step();
  ++size_;
  enforce_cap();
}

void Spool::enforce_cap() {
  while (size_ > max_entries_) {
    const auto first = oldest(1);
    if (first.empty()) return;
    const SpooledHeartbeat& old = first.front();
    Statement next(*this,
                   "SELECT id, bucket, timestamp, duration, data, pulsetime FROM heartbeats "
                   "WHERE bucket = ? AND id > ? ORDER BY id LIMIT 1");
    next.bind(1, old.heartbeat.bucket).bind(2, old.id);
    const auto& start = old.heartbeat.event.timestamp();
    if (next.step()) {
      // The next heartbeat of the bucket takes over the oldest one's time.
      const SpooledHeartbeat later = next.entry();
      const core::Timestamp end = std::max(later.heartbeat.event.end(), old.heartbeat.event.end());
      const core::Timestamp from = std::min(start, later.heartbeat.event.timestamp());
      Statement update(*this, "UPDATE heartbeats SET timestamp = ?, duration = ? WHERE id = ?");
      update.bind(1, from.time_since_epoch().count())
          .bind(2, (end - from).count())
          .bind(3, later.id)
          .step();
      HL_WARNING(logger(),
                 "Spool full ({} heartbeats): merged the oldest heartbeat of {} at {} {} into "
                 "the next one, {}",
                 max_entries_, old.heartbeat.bucket, core::format_iso(start),
                 old.heartbeat.event.data().dump(), later.heartbeat.event.data().dump());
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
  Statement select(*this,
                   "SELECT id, bucket, timestamp, duration, data, pulsetime FROM heartbeats "
                   "ORDER BY id LIMIT ?");
  select.bind(1, static_cast<std::int64_t>(n));
  std::vector<SpooledHeartbeat> entries;
  while (select.step()) entries.push_back(select.entry());
  return entries;
}

void Spool::remove(std::int64_t id) {
  Statement erase(*this, "DELETE FROM heartbeats WHERE id = ?");
  erase.bind(1, id).step();
  if (sqlite3_changes(db_) > 0 && size_ > 0) --size_;
}

std::size_t Spool::size() const { return size_; }

}  // namespace hl::watch
