// Mirror: the other devices' buckets and events as this server last read them from the shared
// folder, kept in a SQLite file of its own (never in the server's database), under the owners'
// event ids. Files are applied whole or not at all: each in one transaction that also records
// the device's last applied step, so a restart, a repeated file or files arriving out of order
// leave the same state.
//
// A bucket appears under its owner's id, unless that id is taken here (a bucket of this server,
// another device's bucket, or a bucket of another device that names this machine's host name,
// whose id this machine's own watchers would use): then under "<id>@<first 8 characters of the
// owner's device id>" (the whole device id in the unlikely case that is taken too). The id is
// chosen when the bucket first arrives and kept from then on.
//
//   Mirror mirror(path, [&](auto& id) { return local.bucket_exists(id); }, "laptop");
//   mirror.apply_file(device, path, *FileName::parse(name));
//   mirror.get_events("window_desk", -1, start, end);
//
// Range reads and counts are answered from memory: a bucket's times, ids and shared data objects
// (about 40 bytes an event), loaded on its first read and brought up to date by each file
// applied; at most MAX_CACHED_EVENTS are kept (past that the cache starts again empty).
//
// Thread-safety: reads from any thread (their own connection and lock); apply_file from one
// thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/bucket_record.h"
#include "core/json.h"
#include "core/models.h"
#include "datastore/sqlite_db.h"
#include "datastore/storages/abstract.h"
#include "server/sync/format.h"

namespace hl::server::sync {

// How the owner's storage answers reads, as its share describes it; the mirror answers alike.
struct OwnerReads {
  datastore::LastEventOrder order = datastore::LastEventOrder::latest_end;
  datastore::RangeRead range_read = datastore::RangeRead::overlap;
  datastore::RangeCount range_count = datastore::RangeCount::like_read;

  [[nodiscard]] core::Json to_json() const;
  // Unknown or missing members keep their defaults.
  [[nodiscard]] static OwnerReads from_json(const core::Json& storage);
};

struct MirrorBucket {
  std::int64_t row = 0;
  std::string device;
  std::string owner_id;
  core::BucketRecord record;  // record.id is the id it has here
  OwnerReads reads;
};

struct MirrorDevice {
  std::string device;
  std::uint64_t applied = 0;  // the last step applied
  core::Json info;            // the device's description ({"hostname", "storage"})
  std::string arrived;        // ISO time the last file was applied
};

class Mirror {
 public:
  static constexpr std::size_t MAX_CACHED_EVENTS = 8'000'000;

  // Opens or creates the file (0600). `local_exists` says whether this server holds a bucket of
  // that id; `local_hostname` is this machine's host name. Throws DatabaseError.
  Mirror(const std::filesystem::path& file, std::function<bool(const std::string&)> local_exists,
         std::string local_hostname);

  // Reads: the cached listing, safe from any thread.
  [[nodiscard]] std::optional<MirrorBucket> bucket(const std::string& id) const;
  [[nodiscard]] std::vector<MirrorBucket> buckets() const;
  [[nodiscard]] std::vector<MirrorDevice> devices() const;
  [[nodiscard]] std::uint64_t applied(const std::string& device) const;
  // The end of the newest event of the device's buckets, if any.
  [[nodiscard]] std::optional<core::Timestamp> newest(const std::string& device);

  // Event reads as the owner's storage answers them (AbstractStorage's contract).
  [[nodiscard]] core::EventPtr get_event(const std::string& id, std::int64_t event_id);
  [[nodiscard]] core::EventList get_events(const std::string& id, std::int64_t limit,
                                           std::optional<core::Timestamp> start,
                                           std::optional<core::Timestamp> end);
  [[nodiscard]] std::int64_t get_eventcount(const std::string& id,
                                            std::optional<core::Timestamp> start,
                                            std::optional<core::Timestamp> end);

  // Verifies the file and applies it for `device` in one transaction, or changes nothing.
  // A snapshot replaces everything of the device; a delta must continue its applied steps
  // (name.first <= applied + 1 <= name.last). Throws FormatError (UnknownVersionError) for a
  // file it cannot use, including one whose header disagrees with its name or folder and a
  // `device` that is not a device id (is_device_id),
  // std::system_error when it cannot be read, DatabaseError.
  void apply_file(const std::string& device, const std::filesystem::path& path,
                  const FileName& name);

 private:
  class Applier;
  void reload_listing();

  // One bucket's events ascending by (the owner's last-event key, id).
  struct Cached {
    std::int64_t start;
    std::int64_t end;
    std::int64_t id;
    core::SharedData data;
  };
  struct BucketEvents {
    std::vector<Cached> events;
    std::int64_t longest = 0;  // at least the longest duration held
    bool by_end = true;        // the owner's order: by end (else by start)
  };
  using Changed = std::map<std::int64_t, std::optional<Cached>>;  // event id -> value, or gone
  // The bucket's events, from the cache or loaded (and kept when there is room).
  std::shared_ptr<const BucketEvents> events_of(const MirrorBucket& b);
  // After a file's commit: buckets dropped whole, and the changed events of the others.
  void update_cache(const std::set<std::int64_t>& dropped,
                    const std::map<std::int64_t, Changed>& changed);

  const std::function<bool(const std::string&)> local_exists_;
  const std::string local_hostname_;
  std::unique_ptr<datastore::Connection> write_db_;  // used by apply_file only

  mutable std::mutex read_mutex_;  // guards read_db_ and its use
  std::unique_ptr<datastore::Connection> read_db_;

  std::mutex cache_mutex_;  // guards cache_, cached_events_
  std::map<std::int64_t, std::shared_ptr<const BucketEvents>> cache_;  // by bucket row
  std::size_t cached_events_ = 0;

  mutable std::mutex listing_mutex_;  // guards buckets_, devices_
  std::map<std::string, MirrorBucket> buckets_;
  std::map<std::string, MirrorDevice> devices_;
};

}  // namespace hl::server::sync
