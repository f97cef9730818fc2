// ShareWriter: writes this device's buckets and events into <folder>/<device id>/. The first
// time (and after a start that finds the last run did not end in order, or another folder) it
// writes a snapshot of everything; then, once an interval, a delta with what the ChangeLog noted
// (each changed event's whole value as it is now, deletions, bucket records). It compacts what
// it wrote: when the newest FAN_IN deltas are of one size class they are merged into one (each
// event's and bucket's last value only), and
// when the deltas together outgrow half the snapshot a new snapshot replaces everything; the
// files replaced are removed only after the new one has its final name. A snapshot reads a bucket
// a week at a time when an index in memory holds it, else whole (memory then grows with the
// largest bucket).
//
//   ShareWriter writer({.dir = folder / device, .device = device, .state_file = ...},
//                      local_storage, changes);
//   writer.start();          // scans its folder, writes a snapshot when needed
//   writer.write_news();     // once an interval
//   writer.stop();           // the last news, and a note that this run ended in order
//
// Not thread-safe: one thread drives it (the sync engine's).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "datastore/storages/abstract.h"
#include "server/sync/changes.h"
#include "server/sync/share_fs.h"

namespace hl::server::sync {

struct WriterOptions {
  std::filesystem::path dir;         // <folder>/<device id>
  std::string device;                // the device id
  std::string hostname;              // this machine's host name, in the device's description
  std::filesystem::path state_file;  // in the server's data directory
  std::size_t fan_in = 16;           // deltas of one size class merged at once
  std::uint64_t min_snapshot_bytes = 4 << 20;  // deltas may always grow to this much
};

struct WriteFigures {
  std::uint64_t files = 0;  // files written by the call (merges and snapshots included)
  std::uint64_t bytes = 0;
  std::uint64_t records = 0;
};

class ShareWriter {
 public:
  ShareWriter(WriterOptions options, datastore::AbstractStorage& local, ChangeLog& changes);

  // Creates the folder (0700), removes temporary files left by a crash, reads the state and
  // writes a snapshot when the share cannot be trusted to hold everything. Throws
  // std::system_error / the storage's errors.
  WriteFigures start();
  // Writes the noted changes as one delta (nothing when none), then compacts. On failure the
  // changes stay noted for the next call, and the error passes on.
  WriteFigures write_news();
  // write_news, then records that this run ended in order.
  WriteFigures stop();

  [[nodiscard]] std::uint64_t step() const { return step_; }
  [[nodiscard]] const std::filesystem::path& dir() const { return options_.dir; }

 private:
  WriteFigures write_snapshot();
  WriteFigures compact();
  WriteFigures merge(const std::vector<ListedFile>& files);
  void write_bucket_events(class ShareFileWriter& out, const std::string& bucket_id);
  void save_state(bool clean) const;
  [[nodiscard]] core::Json device_info() const;

  const WriterOptions options_;
  datastore::AbstractStorage& local_;
  ChangeLog& changes_;
  std::uint64_t step_ = 0;  // the last step written
};

}  // namespace hl::server::sync
