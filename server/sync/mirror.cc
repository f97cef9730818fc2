/*
 * Keeps a local SQLite copy of other devices' buckets and events, filled from their share files,
 * and answers reads by the rules each owner uses. apply_file lets read_share_file drive an Applier
 * inside one transaction, and after the commit brings the event cache and then the in-memory
 * listing up to date. Range reads and counts look the bucket up in the listing and scan its sorted
 * event list, which events_of loads on demand and caches. The listing, the cache and the read
 * connection each have a mutex; where two are held, the cache's is taken before the read
 * connection's.
 */
#include "server/sync/mirror.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "core/errors.h"
#include "core/shared_data.h"
#include "core/time.h"

namespace hl::server::sync {
namespace {

using datastore::Connection;
using datastore::LastEventOrder;
using datastore::RangeCount;
using datastore::RangeRead;
using datastore::Statement;

// AUTOINCREMENT never hands out a row number twice, so cached events of a deleted bucket cannot be
// taken for those of a new one. Events refer to their bucket only by brow, without a foreign key,
// so whoever deletes a bucket must delete its events too. A bucket has two unique names: its id
// here, and its device together with the owner's id.
constexpr const char* SCHEMA = R"(
CREATE TABLE IF NOT EXISTS devices(device TEXT PRIMARY KEY, applied INTEGER NOT NULL,
  info TEXT NOT NULL, arrived TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS buckets(row INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE NOT NULL,
  device TEXT NOT NULL, owner_id TEXT NOT NULL, record TEXT NOT NULL, UNIQUE(device, owner_id));
CREATE TABLE IF NOT EXISTS events(brow INTEGER NOT NULL, id INTEGER NOT NULL,
  starttime INTEGER NOT NULL, endtime INTEGER NOT NULL, datastr TEXT NOT NULL,
  PRIMARY KEY(brow, id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS events_end ON events(brow, endtime);
CREATE INDEX IF NOT EXISTS events_start ON events(brow, starttime);
)";

constexpr std::int64_t DAY_US = 86'400'000'000LL;
constexpr std::int64_t MAX_US = INT64_MAX;

std::int64_t micros(core::Timestamp t) { return t.time_since_epoch().count(); }

// Expects the columns id, starttime, endtime, datastr in that order. The data text goes through
// the process-wide interner, as it does for cached events.
core::EventPtr row_event(const Statement& s) {
  const std::int64_t start = s.column_int64(1);
  const std::int64_t end = s.column_int64(2);
  return std::make_shared<core::Event>(core::Event::with_shared_data(
      core::Timestamp{core::Duration{start}}, core::Duration{end - start},
      core::process_data_interner().intern(s.column_text(3)), s.column_int64(0)));
}

// Trims an event to the range: 10 to 20 cut to 12 to 15 becomes start 12, duration 3. A missing
// bound leaves that side alone.
void cut(core::Event& e, std::optional<core::Timestamp> start, std::optional<core::Timestamp> end) {
  core::Timestamp from = e.timestamp();
  core::Timestamp to = e.end();
  if (start && from < *start) from = *start;
  if (end && to > *end) to = *end;
  // When nothing is left inside the range, the event shrinks to zero length at its new start
  // instead of getting a negative duration.
  if (to < from) to = from;
  e.set_timestamp(from);
  e.set_duration(to - e.timestamp());
}

}  // namespace

core::Json OwnerReads::to_json() const {
  return {{"last_event_order", order == LastEventOrder::latest_end ? "latest_end" : "latest_start"},
          {"range_read", range_read == RangeRead::overlap ? "overlap" : "look_back_cut"},
          {"range_count", range_count == RangeCount::like_read ? "like_read" : "starts_inside"}};
}

// Reads the words to_json writes. A missing key, a value that is not a string or an unknown word
// leaves that field at its default, so odd input never fails here.
OwnerReads OwnerReads::from_json(const core::Json& storage) {
  OwnerReads r;
  if (!storage.is_object()) return r;
  auto word = [&](const char* key) {
    auto it = storage.find(key);
    return it != storage.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (word("last_event_order") == "latest_start") r.order = LastEventOrder::latest_start;
  if (word("range_read") == "look_back_cut") r.range_read = RangeRead::look_back_cut;
  if (word("range_count") == "starts_inside") r.range_count = RangeCount::starts_inside;
  return r;
}

// Applies one file's records inside the open transaction of the write connection.
class Mirror::Applier final : public ShareVisitor {
 public:
  Applier(Mirror& m, std::string device, FileName name, std::uint64_t applied)
      : m_(m), device_(std::move(device)), name_(name), applied_(applied) {}

  void begin(const FileHeader& h) override {
    // A file counts only for the device whose folder holds it, so one device's files cannot change
    // another's buckets.
    if (h.device != device_) throw FormatError("The file names another device than its folder");
    if (h.kind != name_.kind || h.first != name_.first || h.last != name_.last) {
      throw FormatError("The file's header disagrees with its name");
    }
    // A snapshot replaces everything held for the device, whatever step was applied before. The
    // old rows are noted first, so that their cached events can be dropped after the commit.
    if (h.kind == FileKind::snapshot) {
      Statement rows(*m_.write_db_, "SELECT row FROM buckets WHERE device = ?");
      rows.bind(1, device_);
      while (rows.step()) dropped_.insert(rows.column_int64(0));
      // Events go first, because the subquery finds them through the bucket rows that the next
      // statement deletes.
      Statement(*m_.write_db_,
                "DELETE FROM events WHERE brow IN (SELECT row FROM buckets WHERE device = ?)")
          .bind(1, device_)
          .run();
      Statement(*m_.write_db_, "DELETE FROM buckets WHERE device = ?").bind(1, device_).run();
    } else if (!(h.first <= applied_ + 1 && applied_ + 1 <= h.last)) {
      throw FormatError("The delta does not continue the steps applied");
    }
  }

  void device(const core::Json& info) override {
    info_ = info;
    // stored_record writes reads_ as it stands at that moment, so the device record has to come
    // before the bucket records it should apply to.
    reads_ = OwnerReads::from_json(info.value("storage", core::Json::object()));
  }

  void bucket(const core::BucketRecord& owner) override {
    core::BucketRecord record = owner;
    if (auto row = find_row(owner.id)) {
      // A known bucket keeps the id it got when first inserted, even if choose_id would pick
      // another today. Only the record changes, so its row and events stay valid.
      record.id = row->second;
      Statement(*m_.write_db_, "UPDATE buckets SET record = ? WHERE row = ?")
          .bind(1, stored_record(record))
          .bind(2, row->first)
          .run();
      return;
    }
    record.id = choose_id(owner);
    Statement(*m_.write_db_,
              "INSERT INTO buckets(id, device, owner_id, record) VALUES (?, ?, ?, ?)")
        .bind(1, record.id)
        .bind(2, device_)
        .bind(3, owner.id)
        .bind(4, stored_record(record))
        .run();
    // row is the table's INTEGER PRIMARY KEY, so the last insert rowid is the new bucket's row.
    // Remembering it here spares the events that follow a query.
    rows_[owner.id] = {m_.write_db_->last_insert_rowid(), record.id};
  }

  void bucket_deleted(const std::string& owner_id) override {
    const auto row = find_row(owner_id);
    // An unknown bucket is no error: a repeated delta may delete one that is already gone.
    if (!row) return;
    Statement(*m_.write_db_, "DELETE FROM events WHERE brow = ?").bind(1, row->first).run();
    Statement(*m_.write_db_, "DELETE FROM buckets WHERE row = ?").bind(1, row->first).run();
    // Forgotten here so that a bucket with the same owner id later in the file is inserted afresh
    // under a new row.
    rows_.erase(owner_id);
    dropped_.insert(row->first);
  }

  void event(const std::string& owner_id, std::int64_t id, std::int64_t start,
             std::int64_t duration, std::string_view data) override {
    const auto row = find_row(owner_id);
    if (!row) return;  // the bucket is deleted later in the steps already applied
    // Prepared at the first event and reused for the rest of the file, so the SQL is not compiled
    // again for each event.
    if (!upsert_) {
      upsert_ = std::make_unique<Statement>(
          *m_.write_db_,
          "INSERT OR REPLACE INTO events(brow, id, starttime, endtime, datastr) "
          "VALUES (?, ?, ?, ?, ?)",
          true);
    }
    datastore::ResetGuard reset(*upsert_);
    // The table stores the end, not the duration. The sum cannot overflow, because the reader has
    // already refused such events.
    upsert_->bind(1, row->first).bind(2, id).bind(3, start).bind(4, start + duration).bind(5, data);
    upsert_->run();
    note(row->first, id,
         Cached{start, start + duration, id, core::process_data_interner().intern(data)});
  }

  void event_deleted(const std::string& owner_id, std::int64_t id) override {
    const auto row = find_row(owner_id);
    if (!row) return;
    Statement(*m_.write_db_, "DELETE FROM events WHERE brow = ? AND id = ?")
        .bind(1, row->first)
        .bind(2, id)
        .run();
    // An empty value tells update_cache to remove the event.
    note(row->first, id, std::nullopt);
  }

  // What the cache must learn once the file is committed.
  std::set<std::int64_t> dropped_;
  // By bucket row, then event id: the new value, or nothing for a deleted event.
  std::map<std::int64_t, Changed> changed_;

  // Call it once the whole file has been read. It records the step reached in the same transaction
  // as the data, so the two cannot drift apart.
  void finish() {
    core::Json info = info_.is_object() ? info_ : core::Json::object();
    // Fills in the rules in force when the owner sent none, so the stored description states them
    // in any case.
    if (!info.contains("storage")) info["storage"] = reads_.to_json();
    Statement(*m_.write_db_,
              "INSERT INTO devices(device, applied, info, arrived) VALUES (?, ?, ?, ?) "
              "ON CONFLICT(device) DO UPDATE SET applied = excluded.applied, "
              "info = excluded.info, arrived = excluded.arrived")
        .bind(1, device_)
        .bind(2, static_cast<std::int64_t>(name_.last))
        .bind(3, info.dump())
        .bind(4, core::format_iso(core::now_utc()))
        .run();
  }

 private:
  // The stored record, with the owner's way of answering reads beside it.
  std::string stored_record(const core::BucketRecord& record) const {
    // The rules are stored with each bucket, so reload_listing can rebuild it without the device's
    // row.
    core::Json j = {{"record", record.to_json(core::RecordLayout::as_created)},
                    {"reads", reads_.to_json()}};
    return j.dump();
  }

  // Notes an event's new value for the cache; past a limit, its bucket is dropped from the cache
  // instead (a large delta costs a reload, not memory here).
  void note(std::int64_t row, std::int64_t id, std::optional<Cached> value) {
    // The cached list of a dropped bucket is thrown away whole, so single changes to it need not
    // be kept.
    if (dropped_.contains(row)) return;
    // The count runs over all buckets of the file. From the 200,001st change on, each bucket that
    // gets another change is dropped; buckets whose changes all came earlier still get theirs
    // merged.
    if (++noted_ > 200'000) {
      changed_.erase(row);
      dropped_.insert(row);
      return;
    }
    // An event that changes several times in one file keeps only its last value.
    changed_[row][id] = std::move(value);
  }
  std::size_t noted_ = 0;

  std::optional<std::pair<std::int64_t, std::string>> find_row(const std::string& owner_id) {
    // Only hits are remembered. A miss asks the database again, since a later record may create
    // the bucket.
    if (auto it = rows_.find(owner_id); it != rows_.end()) return it->second;
    Statement s(*m_.write_db_, "SELECT row, id FROM buckets WHERE device = ? AND owner_id = ?");
    s.bind(1, device_).bind(2, owner_id);
    if (!s.step()) return std::nullopt;
    auto found = std::make_pair(s.column_int64(0), std::string(s.column_text(1)));
    rows_[owner_id] = found;
    return found;
  }

  bool taken(const std::string& id) {
    // Local and mirrored buckets share one set of ids, so both are asked.
    if (m_.local_exists_(id)) return true;
    Statement s(*m_.write_db_, "SELECT 1 FROM buckets WHERE id = ?");
    s.bind(1, id);
    return s.step();
  }

  std::string choose_id(const core::BucketRecord& owner) {
    // A bucket that carries this machine's own hostname never gets its plain id, even when that id
    // is free.
    const bool ours = owner.hostname == m_.local_hostname_;
    if (!ours && !taken(owner.id)) return owner.id;
    // For example, "window_host" from a device whose id begins with 3f2a91c4 becomes
    // "window_host@3f2a91c4". If that is taken too, the full device id is used; a clash even then
    // makes the insert fail on the UNIQUE id.
    const std::string short_id = owner.id + "@" + device_.substr(0, 8);
    if (!taken(short_id)) return short_id;
    return owner.id + "@" + device_;
  }

  Mirror& m_;
  const std::string device_;
  const FileName name_;
  const std::uint64_t applied_;
  core::Json info_;
  OwnerReads reads_;
  std::map<std::string, std::pair<std::int64_t, std::string>> rows_;
  std::unique_ptr<Statement> upsert_;
};

Mirror::Mirror(const std::filesystem::path& file,
               std::function<bool(const std::string&)> local_exists, std::string local_hostname)
    : local_exists_(std::move(local_exists)),
      local_hostname_(std::move(local_hostname)),
      write_db_(std::make_unique<Connection>(file.string(), Connection::Mode::create, 10000)) {
  ::chmod(file.c_str(), 0600);
  // In WAL mode the read connection goes on seeing the last committed state while a file is being
  // applied on the other one.
  write_db_->exec("PRAGMA journal_mode=WAL;");
  write_db_->exec(SCHEMA);
  // Opened after the schema is in place, so its queries find the tables even in a new file.
  read_db_ = std::make_unique<Connection>(file.string(), Connection::Mode::read_write, 10000);
  reload_listing();
}

void Mirror::reload_listing() {
  // Both maps are built aside and swapped in under the lock at the end, so readers are not held up
  // by the queries and never see half a listing.
  std::map<std::string, MirrorBucket> buckets;
  std::map<std::string, MirrorDevice> devices;
  {
    Statement s(*write_db_, "SELECT row, id, device, owner_id, record FROM buckets");
    while (s.step()) {
      MirrorBucket b;
      b.row = s.column_int64(0);
      b.device = std::string(s.column_text(2));
      b.owner_id = std::string(s.column_text(3));
      const core::Json stored = core::Json::parse(s.column_text(4));
      b.record = core::BucketRecord::from_json(stored.at("record"));
      // The id column is what lookups use, so it overrides the id inside the stored JSON.
      b.record.id = std::string(s.column_text(1));
      b.reads = OwnerReads::from_json(stored.at("reads"));
      buckets.emplace(b.record.id, std::move(b));
    }
  }
  {
    Statement s(*write_db_, "SELECT device, applied, info, arrived FROM devices");
    while (s.step()) {
      MirrorDevice d;
      d.device = std::string(s.column_text(0));
      d.applied = static_cast<std::uint64_t>(s.column_int64(1));
      d.info = core::Json::parse(s.column_text(2));
      d.arrived = std::string(s.column_text(3));
      devices.emplace(d.device, std::move(d));
    }
  }
  std::scoped_lock lock(listing_mutex_);
  buckets_ = std::move(buckets);
  devices_ = std::move(devices);
}

std::optional<MirrorBucket> Mirror::bucket(const std::string& id) const {
  std::scoped_lock lock(listing_mutex_);
  auto it = buckets_.find(id);
  if (it == buckets_.end()) return std::nullopt;
  // A copy, so it stays usable after the lock is released and the listing has been replaced.
  return it->second;
}

std::vector<MirrorBucket> Mirror::buckets() const {
  std::scoped_lock lock(listing_mutex_);
  std::vector<MirrorBucket> out;
  for (const auto& [id, b] : buckets_) out.push_back(b);
  // The map is ordered by id; sorting by row gives the order in which the buckets were first
  // stored.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.row < b.row; });
  return out;
}

std::vector<MirrorDevice> Mirror::devices() const {
  std::scoped_lock lock(listing_mutex_);
  std::vector<MirrorDevice> out;
  for (const auto& [id, d] : devices_) out.push_back(d);
  return out;
}

std::uint64_t Mirror::applied(const std::string& device) const {
  std::scoped_lock lock(listing_mutex_);
  auto it = devices_.find(device);
  // 0 means nothing was applied yet, so a first delta has to include step 1; a snapshot may start
  // anywhere.
  return it == devices_.end() ? 0 : it->second.applied;
}

std::optional<core::Timestamp> Mirror::newest(const std::string& device) {
  std::optional<core::Timestamp> out;
  // buckets() returns copies and has released the listing lock before the read lock is taken, so
  // the two are never held together.
  for (const auto& b : buckets()) {
    if (b.device != device) continue;
    std::scoped_lock lock(read_mutex_);
    Statement s(*read_db_, "SELECT max(endtime) FROM events WHERE brow = ?");
    s.bind(1, b.row);
    // max() over no rows still gives one row holding NULL, so an empty bucket is passed over here.
    if (s.step() && !s.is_null(0)) {
      const core::Timestamp t{core::Duration{s.column_int64(0)}};
      if (!out || t > *out) out = t;
    }
  }
  return out;
}

core::EventPtr Mirror::get_event(const std::string& id, std::int64_t event_id) {
  const auto b = bucket(id);
  if (!b) throw core::NotFoundError("Bucket did not exist, could not get event");
  std::scoped_lock lock(read_mutex_);
  Statement s(*read_db_,
              "SELECT id, starttime, endtime, datastr FROM events WHERE brow = ? AND id = ?");
  s.bind(1, b->row).bind(2, event_id);
  // An unknown event gives a null pointer, while an unknown bucket throws.
  if (!s.step()) return nullptr;
  return row_event(s);
}

std::shared_ptr<const Mirror::BucketEvents> Mirror::events_of(const MirrorBucket& b) {
  // Held while loading, so two readers of one bucket do not load it twice. Code that already holds
  // read_mutex_ must not call this, or the two locks could deadlock.
  std::scoped_lock lock(cache_mutex_);
  if (auto it = cache_.find(b.row); it != cache_.end()) return it->second;
  auto loaded = std::make_shared<BucketEvents>();
  loaded->by_end = b.reads.order == LastEventOrder::latest_end;
  {
    std::scoped_lock read(read_mutex_);
    // The list must be sorted the way by_end says, with the id breaking ties, because get_events
    // stops early and update_cache merges on that order.
    Statement s(*read_db_,
                b.reads.order == LastEventOrder::latest_end
                    ? "SELECT id, starttime, endtime, datastr FROM events WHERE brow = ? "
                      "ORDER BY endtime, id"
                    : "SELECT id, starttime, endtime, datastr FROM events WHERE brow = ? "
                      "ORDER BY starttime, id");
    s.bind(1, b.row);
    auto& interner = core::process_data_interner();
    while (s.step()) {
      const Cached c{s.column_int64(1), s.column_int64(2), s.column_int64(0),
                     interner.intern(s.column_text(3))};
      // The longest duration tells get_events how far back an event may start and still reach the
      // range.
      loaded->longest = std::max(loaded->longest, c.end - c.start);
      loaded->events.push_back(c);
    }
  }
  const std::size_t n = loaded->events.size();
  // A bucket over the limit on its own is still returned, but it is read from the database on
  // every call.
  if (n <= MAX_CACHED_EVENTS) {
    if (cached_events_ + n > MAX_CACHED_EVENTS) {
      // The whole cache is emptied rather than single buckets picked. Readers still using a list
      // keep it alive through their shared pointer.
      cache_.clear();
      cached_events_ = 0;
    }
    cache_[b.row] = loaded;
    cached_events_ += n;
  }
  return loaded;
}

void Mirror::update_cache(const std::set<std::int64_t>& dropped,
                          const std::map<std::int64_t, Changed>& changed) {
  // events_of loads under this same lock. A list loaded just after the commit may already hold the
  // changes, and merging them again gives the same result.
  std::scoped_lock lock(cache_mutex_);
  auto drop = [&](std::int64_t row) {
    if (auto it = cache_.find(row); it != cache_.end()) {
      cached_events_ -= it->second->events.size();
      cache_.erase(it);
    }
  };
  for (const std::int64_t row : dropped) drop(row);
  for (const auto& [row, events] : changed) {
    auto it = cache_.find(row);
    // A bucket that is not cached needs nothing; its next read loads the committed rows.
    if (it == cache_.end()) continue;
    const bool by_end = it->second->by_end;
    // The merge goes into a new list, because readers may still be walking the old one without a
    // lock.
    auto fresh = std::make_shared<BucketEvents>();
    fresh->by_end = by_end;
    // Kept even if the longest event is removed or shortened. It then is only an upper bound,
    // which can make reads scan further but not miss an event.
    fresh->longest = it->second->longest;
    for (const Cached& c : it->second->events) {
      // Takes out deleted events and the old values of changed ones, since a changed event may
      // belong elsewhere in the order.
      if (!events.contains(c.id)) fresh->events.push_back(c);
    }
    const auto middle = static_cast<std::ptrdiff_t>(fresh->events.size());
    for (const auto& [id, value] : events) {
      if (!value) continue;
      fresh->longest = std::max(fresh->longest, value->end - value->start);
      fresh->events.push_back(*value);
    }
    // Must give the same order as the ORDER BY clauses in events_of.
    const auto key = [by_end](const Cached& c) {
      return std::make_pair(by_end ? c.end : c.start, c.id);
    };
    const auto less = [&](const Cached& x, const Cached& y) { return key(x) < key(y); };
    // The kept events are still sorted, so only the new tail is sorted and then merged in.
    std::sort(fresh->events.begin() + middle, fresh->events.end(), less);
    std::inplace_merge(fresh->events.begin(), fresh->events.begin() + middle, fresh->events.end(),
                       less);
    // Replaces the old size with the new one: a list of 10 that loses 1 event and gains 3 now has
    // 12, so the total grows by 2.
    cached_events_ = cached_events_ - it->second->events.size() + fresh->events.size();
    it->second = std::move(fresh);
  }
}

core::EventList Mirror::get_events(const std::string& id, std::int64_t limit,
                                   std::optional<core::Timestamp> start,
                                   std::optional<core::Timestamp> end) {
  const auto b = bucket(id);
  if (!b) throw core::NotFoundError("Bucket did not exist, could not get events");
  core::EventList out;
  // A limit of 0 gives nothing; a negative limit means no limit.
  if (limit == 0) return out;
  const bool by_end = b->reads.order == LastEventOrder::latest_end;
  const bool cut_reads = b->reads.range_read == RangeRead::look_back_cut;
  const std::int64_t lo = start ? micros(*start) : INT64_MIN;
  const std::int64_t hi = end ? micros(*end) : MAX_US;
  // Under the look-back rule, events that began more than a day before the start of the range are
  // left out, even if they reach into it. Without a start there is no such bound.
  const std::int64_t look_back = cut_reads && start ? lo - DAY_US : INT64_MIN;
  const auto cache = events_of(*b);
  const auto& events = cache->events;
  // In end order, the first event that ends before the range rules out the rest. In start order
  // the longest duration decides: with a longest of 60 s and a range from 1000 s, an event
  // starting at 930 s ends the scan, as nothing older gets past 990 s.
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    // Newest first in the owner's order; stop once nothing older can reach the range.
    if (by_end ? it->end < lo : (it->start < look_back || it->start + cache->longest < lo)) break;
    // Both bounds are inclusive, so an event that only touches the range is returned.
    if (it->end < lo || it->start > hi || it->start < look_back) continue;
    auto e = std::make_shared<core::Event>(
        core::Event::with_shared_data(core::Timestamp{core::Duration{it->start}},
                                      core::Duration{it->end - it->start}, it->data, it->id));
    // Only the freshly built event is trimmed; the cached one keeps its full times.
    if (cut_reads) cut(*e, start, end);
    out.push_back(std::move(e));
    if (limit > 0 && static_cast<std::int64_t>(out.size()) == limit) break;
  }
  return out;
}

std::int64_t Mirror::get_eventcount(const std::string& id, std::optional<core::Timestamp> start,
                                    std::optional<core::Timestamp> end) {
  const auto b = bucket(id);
  if (!b) throw core::NotFoundError("Bucket did not exist, could not count events");
  const std::int64_t lo = start ? micros(*start) : INT64_MIN;
  const std::int64_t hi = end ? micros(*end) : MAX_US;
  const bool starts_inside = b->reads.range_count == RangeCount::starts_inside;
  const std::int64_t look_back =
      b->reads.range_read == RangeRead::look_back_cut && start ? lo - DAY_US : INT64_MIN;
  std::int64_t n = 0;
  for (const Cached& c : events_of(*b)->events) {
    // An event from 10 to 20 and a range from 15 to 30: starts_inside does not count it, the other
    // rule does. That other rule applies the same tests as get_events, including the look-back, so
    // its count matches an unlimited read.
    if (starts_inside ? (c.start >= lo && c.start <= hi)
                      : (c.end >= lo && c.start <= hi && c.start >= look_back)) {
      ++n;
    }
  }
  return n;
}

void Mirror::apply_file(const std::string& device, const std::filesystem::path& path,
                        const FileName& name) {
  if (!is_device_id(device)) throw FormatError("The folder's name is not a device id");
  // Opened before the transaction begins, so a missing or unusable path never takes the database's
  // write lock.
  FileSource in(path);
  {
    // BEGIN IMMEDIATE takes the write lock at the start instead of at the first change.
    datastore::Transaction tx(*write_db_, "BEGIN IMMEDIATE");
    Applier applier(*this, device, name, applied(device));
    // Records are applied as they are read, while the end marker is checked last. Any error leaves
    // through here before the commit, with cache and listing untouched.
    read_share_file(in, applier);
    applier.finish();
    tx.commit();
    // Only after the commit, so the cache never holds values from a file that failed.
    update_cache(applier.dropped_, applier.changed_);
  }
  reload_listing();
}

}  // namespace hl::server::sync
