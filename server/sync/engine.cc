/*
 * Runs sync in a fixed order: the constructor prepares the folder and opens the mirror, the
 * wrapped method sets local_ when the storage is created, and start() builds the writer and reader
 * before launching the thread. Each round first turns the noted local changes into share files,
 * then applies other devices' files to the mirror. stop() joins the thread before the last write,
 * so the writer is never used by two threads at once. Rounds leave their figures under
 * status_mutex_ for status() to report.
 */
#include "server/sync/engine.h"

#include <unistd.h>

#include <climits>

#include "core/log.h"
#include "datastore/storages/indexed.h"
#include "server/sync/format.h"
#include "server/sync/share_fs.h"
#include "server/sync/storage.h"

namespace hl::server::sync {
namespace {

const core::Logger& sync_log() {
  static const core::Logger log = core::get_logger("sync");
  return log;
}

std::string machine_host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  // A name that is cut short may come back without a terminator; the zeroed last byte, kept out of
  // the length, supplies it.
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

}  // namespace

std::filesystem::path SyncEngine::state_file(const std::filesystem::path& data_dir, bool testing) {
  return data_dir / (testing ? "sync-writer-testing.json" : "sync-writer.json");
}

void SyncEngine::forget_share_state(const std::filesystem::path& data_dir, bool testing) {
  std::error_code ignored;
  // The error code keeps this from throwing: a file that is already absent is the wanted result,
  // and another failure is passed over silently.
  std::filesystem::remove(state_file(data_dir, testing), ignored);
}

namespace {

// The folder the person named, its symbolic links resolved once (it may well be a link to where
// the sync tool keeps it); nothing inside it is ever followed.
SyncOptions resolved(SyncOptions options) {
  // The weak form accepts a folder that does not exist yet, which the constructor creates
  // afterwards.
  options.folder = std::filesystem::weakly_canonical(std::filesystem::absolute(options.folder));
  return options;
}

}  // namespace

SyncEngine::SyncEngine(SyncOptions options)
    : options_(resolved(std::move(options))), hostname_(machine_host_name()) {
  ensure_private_dir(options_.folder);
  const auto file =
      options_.data_dir / (options_.testing ? "sync-mirror-testing.v1.db" : "sync-mirror.v1.db");
  // The callback reads local_ at each call, because no storage exists yet here; until one does, it
  // answers that no bucket is local.
  mirror_ = std::make_unique<Mirror>(
      file,
      [this](const std::string& id) { return local_ != nullptr && local_->bucket_exists(id); },
      hostname_);
}

SyncEngine::~SyncEngine() { stop(); }

datastore::StorageMethod SyncEngine::wrap_storage(const datastore::StorageMethod& method,
                                                  const datastore::IndexSettings& index) {
  datastore::StorageMethod wrapped = method;
  wrapped.create = [this, method, index](const datastore::StorageSettings& settings) {
    std::unique_ptr<datastore::AbstractStorage> local = method.create(settings);
    if (index.enabled && datastore::IndexedStorage::can_index(local->traits())) {
      local = std::make_unique<datastore::IndexedStorage>(std::move(local), index);
    }
    // Taken before the move, and pointing at the index when there is one. The returned storage
    // owns the object, so the engine's thread must be stopped before that storage is destroyed.
    local_ = local.get();
    return std::unique_ptr<datastore::AbstractStorage>(
        std::make_unique<SyncedStorage>(std::move(local), *mirror_, changes_));
  };
  return wrapped;
}

void SyncEngine::start(const std::string& device) {
  // Checked before anything is built, since the id becomes the name of this device's directory in
  // the shared folder.
  if (!is_device_id(device)) {
    throw std::invalid_argument("The device id '" + device +
                                "' is not a UUID in canonical form; sync needs one");
  }
  if (local_ == nullptr) throw std::logic_error("start before the storage exists");
  device_ = device;
  writer_ = std::make_unique<ShareWriter>(
      WriterOptions{.dir = options_.folder / device,
                    .device = device,
                    .hostname = hostname_,
                    .state_file = state_file(options_.data_dir, options_.testing)},
      *local_, changes_);
  reader_ = std::make_unique<ShareReader>(options_.folder, device, *mirror_);
  HL_INFO(sync_log(), "Sync through {} every {} s as device {}", options_.folder.string(),
          options_.interval.count(), device);
  // Started last, because the first round uses the writer and reader immediately and without a
  // lock.
  thread_ = std::thread([this] { loop(); });
}

// Writing and reading fail separately: when the share cannot be written, the error is logged and
// the other devices' files are still read.
void SyncEngine::round() {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
  };
  const auto write_start = Clock::now();
  try {
    WriteFigures fig;
    // The flag is set only after start() returns, so a start that throws is tried again in the
    // next round.
    if (!writer_ready_) {
      fig = writer_->start();
      writer_ready_ = true;
    }
    const WriteFigures news = writer_->write_news();
    fig.files += news.files;
    fig.bytes += news.bytes;
    fig.records += news.records;
    const double took = ms(write_start);
    if (fig.files > 0) {
      HL_INFO(sync_log(), "Wrote {} share file(s), {} bytes, {} records in {:.1f} ms", fig.files,
              fig.bytes, fig.records, took);
    }
    // Locked only once the file work is done, so status() does not wait for a slow disk.
    std::scoped_lock lock(status_mutex_);
    step_ = writer_->step();
    if (fig.files > 0) {
      last_write_ = core::format_iso(core::now_utc());
      last_write_ms_ = took;
    }
    // This also clears a read error of the previous round; if reading fails again, the handler
    // below sets it anew.
    last_error_.reset();
  } catch (const std::exception& e) {
    HL_ERROR(sync_log(), "Could not write this device's share: {}", e.what());
    std::scoped_lock lock(status_mutex_);
    last_error_ = e.what();
  }
  const auto read_start = Clock::now();
  try {
    if (const std::size_t applied = reader_->read_all(); applied > 0) {
      const double took = ms(read_start);
      HL_INFO(sync_log(), "Applied {} share file(s) of other devices in {:.1f} ms", applied, took);
      std::scoped_lock lock(status_mutex_);
      last_read_ms_ = took;
    }
  } catch (const std::exception& e) {
    HL_ERROR(sync_log(), "Could not read the shared folder: {}", e.what());
    std::scoped_lock lock(status_mutex_);
    last_error_ = e.what();
  }
}

void SyncEngine::loop() {
  for (;;) {
    round();
    if (options_.after_round) options_.after_round();
    std::unique_lock lock(stop_mutex_);
    // The interval counts from the end of a round: with 60 s and a round of 5 s, rounds begin 65 s
    // apart. The predicate is tested before waiting, so a stop requested during the round ends the
    // loop at once.
    if (stop_cv_.wait_for(lock, options_.interval, [this] { return stopping_; })) return;
  }
}

void SyncEngine::stop() {
  {
    std::scoped_lock lock(stop_mutex_);
    // Covers an engine that was never started and a repeated call, such as the destructor's after
    // an explicit stop().
    if (stopping_ || !thread_.joinable()) {
      stopping_ = true;
      return;
    }
    stopping_ = true;
  }
  stop_cv_.notify_all();
  // The mutex is released by now; the loop must take it again to wake and see stopping_, so
  // joining while holding it would deadlock.
  thread_.join();
  // Readable without a lock after the join. If the writer never started, there is no last write to
  // attempt.
  if (!writer_ready_) return;
  try {
    writer_->stop();
  } catch (const std::exception& e) {
    HL_ERROR(sync_log(), "Could not write the last news into the share: {}", e.what());
  }
}

bool SyncEngine::owns(const std::string& bucket_id) const {
  // Ownership is decided by absence from the mirror, so an id that exists nowhere also counts as
  // this device's.
  return !mirror_->bucket(bucket_id).has_value();
}

core::Json SyncEngine::status() const {
  core::Json out = {{"enabled", true},
                    {"folder", options_.folder.string()},
                    {"interval", options_.interval.count()},
                    {"device_id", device_},
                    {"hostname", hostname_}};
  {
    std::scoped_lock lock(status_mutex_);
    out["step"] = step_;
    out["last_write"] = last_write_ ? core::Json(*last_write_) : core::Json(nullptr);
    out["last_error"] = last_error_ ? core::Json(*last_error_) : core::Json(nullptr);
    out["last_write_ms"] = last_write_ms_;
    out["last_read_ms"] = last_read_ms_;
  }
  core::Json devices = core::Json::array();
  const auto buckets = mirror_->buckets();
  for (const auto& d : mirror_->devices()) {
    core::Json ids = core::Json::array();
    for (const auto& b : buckets) {
      // Buckets are grouped by comparing each with each device; one that matches no listed device
      // does not appear in the result.
      if (b.device == d.device) ids.push_back({{"id", b.record.id}, {"owner_id", b.owner_id}});
    }
    const auto newest = mirror_->newest(d.device);
    devices.push_back({{"device_id", d.device},
                       {"hostname", d.info.value("hostname", "")},
                       {"step", d.applied},
                       {"newest", newest ? core::Json(core::format_iso(*newest)) : nullptr},
                       {"arrived", d.arrived},
                       {"buckets", std::move(ids)}});
  }
  out["devices"] = std::move(devices);
  core::Json problems = core::Json::array();
  // Before start() there is no reader, and the list stays empty.
  if (reader_) {
    for (const auto& p : reader_->problems()) {
      problems.push_back({{"device_id", p.device}, {"file", p.file}, {"reason", p.reason}});
    }
  }
  out["problems"] = std::move(problems);
  return out;
}

}  // namespace hl::server::sync
