/*
 * Carries out the server's operations on buckets and events: it checks the request, passes it to
 * the datastore and shapes the answer. Heartbeats rely on a cache of a bucket's last event,
 * guarded by last_event_mutex_. Operations here that insert or delete events, or delete a bucket,
 * take that lock and drop the cached entry before touching the storage, so a failed write leaves
 * an empty cache and not a wrong one. Reads go to the datastore without the lock. Imports run
 * through ImportStream, and exports build one record per bucket.
 */
#include "server/api/api.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/data_equal.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/log.h"
#include "query/query2.h"
#include "server/api/exceptions.h"
#include "server/api/internal/device_id.h"
#include "server/api/internal/log_entries.h"
#include "server/api/internal/transfer.h"
#include "transform/heartbeats.h"

namespace hl::server {
namespace {

using core::EventPtr;
using core::Json;

const core::Logger& api_log() {
  static const core::Logger log = core::get_logger("api");
  return log;
}

std::string host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  // The buffer starts zeroed and gethostname gets one byte less than its size, so the name is
  // terminated even when it fills the space.
  if (::gethostname(buf, sizeof buf - 1) != 0) {
    throw std::system_error(errno, std::generic_category(), "Could not read the host name");
  }
  return buf;
}

// Whether `added` comes after `last` in the order by which the storage picks a bucket's last
// event, strictly: then `added` is the bucket's last event once stored.
bool comes_after(const core::Event& added, const core::Event& last,
                 datastore::LastEventOrder order) {
  // With `last` as 10:00 to 10:10 and `added` as 10:05 to 10:06, the order by end says no and the
  // order by start says yes. A tie counts as no.
  if (order == datastore::LastEventOrder::latest_end) return added.end() > last.end();
  return added.timestamp() > last.timestamp();
}

// "5.5s": seconds in their shortest exact form.
std::string seconds_text(double seconds) { return Json(seconds).dump() + "s"; }

// Bucket data, when given, is a JSON object; null counts as not given.
std::optional<Json> checked_bucket_data(std::optional<Json> data) {
  if (data && data->is_null()) return std::nullopt;
  if (data && !data->is_object()) {
    throw core::TypeError("Bucket data must be a JSON object, not " + core::kind_name(*data));
  }
  return data;
}

}  // namespace

std::string_view server_version() { return HL_VERSION; }

ServerAPI::ServerAPI(std::unique_ptr<datastore::Datastore> db, bool testing,
                     const core::Clock& clock)
    : db_(std::move(db)), testing_(testing), clock_(clock) {}

void ServerAPI::check_bucket_exists(const std::string& bucket_id) {
  if (!db_->bucket_exists(bucket_id)) {
    throw NotFound("NoSuchBucket", "There's no bucket named " + bucket_id);
  }
}

Json ServerAPI::get_info() const {
  Json info = Json::object();
  info["hostname"] = host_name();
  info["version"] = std::string(server_version());
  info["testing"] = testing_;
  info["device_id"] = internal::read_or_create_device_id(core::get_data_dir("hl-server"));
  return info;
}

Json ServerAPI::get_integrity() const {
  if (integrity_) return integrity_();
  return Json{{"state", "ok"}, {"file", nullptr}};
}

std::vector<BucketListing> ServerAPI::get_buckets() {
  HL_DEBUG(api_log(), "Received get request for buckets");
  std::vector<BucketListing> out;
  for (core::BucketRecord& record : db_->buckets()) {
    std::optional<core::Timestamp> last_updated;
    // No lock is held between taking the listing and reading each bucket, so both the lookup and
    // the read sit in the try. An empty bucket stays in the listing with no last_updated.
    try {
      const core::EventList newest = (*db_)[record.id]->get(1);
      if (!newest.empty()) last_updated = newest.front()->end();
    } catch (const core::NotFoundError&) {
      continue;  // deleted since the listing was taken
    }
    out.push_back({std::move(record), last_updated});
  }
  return out;
}

core::BucketRecord ServerAPI::get_bucket_metadata(const std::string& bucket_id) {
  check_bucket_exists(bucket_id);
  return (*db_)[bucket_id]->metadata();
}

core::DateTime ServerAPI::local_now() const {
  const core::Timestamp now = clock_.now();
  // floor rounds towards the earlier second even before 1970, where a cast would round up. The
  // fraction is dropped only for the offset lookup; the result below is built from the full `now`.
  const std::time_t seconds =
      std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "Could not read the local time");
  }
  const auto offset =
      std::chrono::duration_cast<std::chrono::minutes>(std::chrono::seconds{local.tm_gmtoff});
  // DateTime is given the local wall time together with its offset: at 12:00 UTC with a tm_gmtoff
  // of 7200, that is 14:00 and 120 minutes.
  return core::DateTime{now + offset, offset};
}

bool ServerAPI::create_bucket(const std::string& bucket_id, const std::string& event_type,
                              const std::string& client, const std::string& hostname,
                              std::optional<core::DateTime> created, std::optional<Json> data) {
  if (!created) created = local_now();
  data = checked_bucket_data(std::move(data));
  // Holding the lock across the check and the creation keeps two calls for the same id from both
  // finding the bucket absent; the second gets false and the existing bucket is left as it is.
  std::scoped_lock lock(last_event_mutex_);
  if (db_->bucket_exists(bucket_id)) return false;
  std::string host = hostname;
  // The name !local stands for this machine: the real host name is stored instead, and the device
  // id goes into the data, replacing any device_id the caller sent.
  if (hostname == "!local") {
    const Json info = get_info();
    host = info["hostname"].get<std::string>();
    if (!data) data = Json::object();
    (*data)["device_id"] = info["device_id"];
  }
  db_->create_bucket(bucket_id, event_type, client, host, *created, std::nullopt, data);
  return true;
}

void ServerAPI::update_bucket(const std::string& bucket_id,
                              const std::optional<std::string>& event_type,
                              const std::optional<std::string>& client,
                              const std::optional<std::string>& hostname,
                              const std::optional<Json>& data) {
  check_bucket_exists(bucket_id);
  db_->update_bucket(bucket_id, datastore::BucketUpdate{event_type, client, hostname, std::nullopt,
                                                        checked_bucket_data(data)});
}

void ServerAPI::delete_bucket(const std::string& bucket_id) {
  std::scoped_lock lock(last_event_mutex_);
  check_bucket_exists(bucket_id);
  // A leftover entry would outlive the bucket, and the first heartbeat to a new bucket with the
  // same id could be merged into an event that no longer exists.
  last_event_.erase(bucket_id);
  db_->delete_bucket(bucket_id);
  HL_DEBUG(api_log(), "Deleted bucket '{}'", bucket_id);
}

std::optional<Json> ServerAPI::get_event(const std::string& bucket_id, std::int64_t event_id) {
  check_bucket_exists(bucket_id);
  HL_DEBUG(api_log(), "Received get request for event {} in bucket '{}'", event_id, bucket_id);
  const EventPtr event = (*db_)[bucket_id]->get_by_id(event_id);
  if (!event) return std::nullopt;
  return event->to_json_dict();
}

Json ServerAPI::get_events(const std::string& bucket_id, std::int64_t limit,
                           std::optional<core::Timestamp> start,
                           std::optional<core::Timestamp> end) {
  check_bucket_exists(bucket_id);
  HL_DEBUG(api_log(), "Received get request for events in bucket '{}'", bucket_id);
  Json out = Json::array();
  for (const auto& e : (*db_)[bucket_id]->get(limit, start, end)) out.push_back(e->to_json_dict());
  return out;
}

void ServerAPI::create_events(const std::string& bucket_id, const core::EventList& events) {
  std::scoped_lock lock(last_event_mutex_);
  check_bucket_exists(bucket_id);
  // An inserted event may become the bucket's last one, or change the cached one through an id it
  // carries, so the next heartbeat has to read the last event from storage again.
  last_event_.erase(bucket_id);
  (*db_)[bucket_id]->insert(events);
}

std::int64_t ServerAPI::get_eventcount(const std::string& bucket_id,
                                       std::optional<core::Timestamp> start,
                                       std::optional<core::Timestamp> end) {
  check_bucket_exists(bucket_id);
  HL_DEBUG(api_log(), "Received get request for eventcount in bucket '{}'", bucket_id);
  return (*db_)[bucket_id]->get_eventcount(start, end);
}

Json ServerAPI::delete_event(const std::string& bucket_id, std::int64_t event_id) {
  std::scoped_lock lock(last_event_mutex_);
  check_bucket_exists(bucket_id);
  last_event_.erase(bucket_id);
  const bool removed = (*db_)[bucket_id]->delete_event(event_id);
  // Storages differ in how a deletion is answered: depending on this trait the caller gets the
  // number 1 or 0, or the boolean true or false.
  if (db_->storage().traits().delete_answers_count) return removed ? 1 : 0;
  return removed;
}

// Extends the bucket's last event when the data is equal and heartbeat_merge returns a merged
// event; otherwise the heartbeat goes to insert_heartbeat_locked. The lock is held throughout,
// since reading the last event and replacing it must not be interleaved with another heartbeat,
// insertion or deletion.
EventPtr ServerAPI::heartbeat(const std::string& bucket_id, const core::Event& heartbeat,
                              core::Duration pulsetime) {
  std::scoped_lock lock(last_event_mutex_);
  check_bucket_exists(bucket_id);
  // Spares formatting the times and dumping the data on each heartbeat when debug logging is off.
  if (api_log()->should_log(spdlog::level::debug)) {
    HL_DEBUG(api_log(),
             "Received heartbeat in bucket '{}'\n\ttimestamp: {}, duration: {}, pulsetime: {}\n"
             "\tdata: {}",
             bucket_id, core::format_log(heartbeat.timestamp()),
             seconds_text(core::duration_to_seconds(heartbeat.duration())),
             seconds_text(core::duration_to_seconds(pulsetime)),
             core::dump_spaced(heartbeat.data()));
  }
  const auto bucket = (*db_)[bucket_id];

  // The last event, as an object of our own: the merge below changes it in place.
  EventPtr last;
  if (auto cached = last_event_.find(bucket_id); cached != last_event_.end()) {
    last = core::copy_event(*cached->second);
  } else if (core::EventList newest = bucket->get(1); !newest.empty()) {
    last = newest.front();
  }
  // Until the storage holds the outcome, the cache must not claim anything about this bucket.
  last_event_.erase(bucket_id);

  if (!last) {
    HL_INFO(api_log(),
            "Received heartbeat, but bucket was previously empty, inserting as new event. "
            "(bucket: {})",
            bucket_id);
  } else if (!core::data_equal(last->data(), heartbeat.data())) {
    HL_DEBUG(api_log(),
             "Received heartbeat with differing data, inserting as new event. (bucket: {})",
             bucket_id);
  } else if (EventPtr merged = transform::heartbeat_merge(last, heartbeat, pulsetime)) {
    HL_DEBUG(api_log(), "Received valid heartbeat, merging. (bucket: {})", bucket_id);
    // This overwrites what the storage holds as last, so `last` must be that very event. If the
    // call throws, the cache stays empty and the next heartbeat reads from storage; the merged
    // event is cached only after success.
    bucket->replace_last(*merged);
    last_event_[bucket_id] = merged;
    return core::copy_event(*merged);
  } else {
    HL_INFO(api_log(),
            "Received heartbeat after pulse window, inserting as new event. (bucket: {})",
            bucket_id);
  }
  return insert_heartbeat_locked(bucket_id, *bucket, heartbeat, last);
}

// The caller must hold last_event_mutex_ and have erased the cache entry, as heartbeat() does;
// `last` is null for an empty bucket.
EventPtr ServerAPI::insert_heartbeat_locked(const std::string& bucket_id,
                                            const datastore::Bucket& bucket,
                                            const core::Event& heartbeat, const EventPtr& last) {
  // A heartbeat is always a new event: an id it carries must not make the storage update (or
  // silently skip) another event.
  EventPtr fresh = core::copy_event(heartbeat);
  fresh->set_id(nullptr);
  const EventPtr stored = bucket.insert(fresh);
  // A late heartbeat may land before the current last event. Then nothing is cached, and the next
  // heartbeat fetches the last event from storage instead of merging into the wrong one.
  if (!last || comes_after(*stored, *last, db_->storage().last_event_order())) {
    last_event_[bucket_id] = stored;
  }
  return core::copy_event(*stored);
}

EventPtr ServerAPI::cached_last_event(const std::string& bucket_id) const {
  std::scoped_lock lock(last_event_mutex_);
  auto it = last_event_.find(bucket_id);
  // Null means that nothing is cached, not that the bucket is empty; storage is not consulted.
  return it == last_event_.end() ? nullptr : core::copy_event(*it->second);
}

Json ServerAPI::export_bucket(const std::string& bucket_id) {
  // export_all relies on the NotFound thrown here to pass over a bucket deleted since its listing.
  check_bucket_exists(bucket_id);
  Json metadata = get_bucket_metadata(bucket_id).to_json(record_layout());
  return internal::make_export_record(std::move(metadata), (*db_)[bucket_id]->get(-1));
}

Json ServerAPI::export_all() {
  Json out = Json::object();
  for (const core::BucketRecord& record : db_->buckets()) {
    if (owned_ && !owned_(record.id)) continue;
    try {
      out[record.id] = export_bucket(record.id);
    } catch (const NotFound&) {
      // deleted since the listing was taken
    }
  }
  return out;
}

void ServerAPI::import_bucket(const Json& record) {
  import_all(Json{{internal::import_record_id(record), record}});
}

void ServerAPI::import_all(const Json& buckets) {
  if (!buckets.is_object()) {
    throw core::TypeError("The buckets to import must be a JSON object, not " +
                          core::kind_name(buckets));
  }
  // The object is written out as text and fed to the same kind of stream that begin_import hands
  // out, so both ways of importing follow one path.
  ImportStream import(*this, "The import");
  import.feed(Json{{ "buckets", buckets }}.dump());
  import.finish();
}

std::unique_ptr<ImportStream> ServerAPI::begin_import(std::string source) {
  return std::make_unique<ImportStream>(*this, std::move(source));
}

void ServerAPI::forget_last_events(const std::vector<std::string>& bucket_ids) {
  std::scoped_lock lock(last_event_mutex_);
  // A stale entry would make the next heartbeat merge into an outdated event and write it over the
  // storage's last one. Ids with no entry are ignored.
  for (const auto& id : bucket_ids) last_event_.erase(id);
}

Json ServerAPI::query2(const std::string& name, const std::vector<std::string>& query,
                       const std::vector<std::string>& timeperiods, bool /*cache*/) {
  // Runs without last_event_mutex_, so a long query does not keep heartbeats waiting for that
  // lock.
  return query::query2(name, query, timeperiods, *db_);
}

Json ServerAPI::get_log() const {
  const std::optional<std::string> path = core::get_log_file_path();
  if (!path) throw core::NotFoundError("There is no log file: logging to a file is not set up");
  return internal::read_log_file(*path);
}

}  // namespace hl::server
