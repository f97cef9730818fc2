/*
 * Writes a device's buckets and events into numbered share files and keeps the set of files small.
 * start() takes the step counter from the state file and the file names, then writes a snapshot
 * unless the last run's files can be kept. write_news() turns the noted changes into a delta of
 * the next step and passes on to compact(), which merges deltas through Merger or writes a new
 * snapshot. step_ moves on once a file is committed. start() has to run before the other calls,
 * since they count from the step it loads.
 */
#include "server/sync/writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "core/errors.h"
#include "core/log.h"
#include "datastore/storages/indexed.h"
#include "server/sync/format.h"
#include "server/sync/mirror.h"

namespace hl::server::sync {
namespace {

constexpr std::int64_t WINDOW_US = 7 * 86'400'000'000LL;

const core::Logger& sync_log() {
  static const core::Logger log = core::get_logger("sync");
  return log;
}

// Writes the event; one whose data is too large for a share file is left out with a warning.
void share_event(ShareFileWriter& out, const std::string& bucket_id, const core::Event& e) {
  // Catches the length error alone; other errors pass on and abandon the whole file.
  try {
    out.event(bucket_id, e);
  } catch (const std::length_error&) {
    HL_WARNING(sync_log(), "Event {} of bucket {} is not shared: its data is larger than {} bytes",
               e.id().dump(), bucket_id, MAX_VALUE_BYTES);
  }
}

// The class is the number of times the span of steps divides by 16: 1 to 15 steps give 0, 16 to
// 255 give 1, 256 give 2.
int size_class(const FileName& n) {
  std::uint64_t span = n.last - n.first + 1;
  int level = 0;
  while (span >= 16) {
    span /= 16;
    ++level;
  }
  return level;
}

// Gathers the records of consecutive files and writes only what still counts: for each event its
// last record, for each bucket its last deletion and, after it, its last record (at the place of
// the first one, so that the bucket exists before its events). Applying the result over any
// state that the files' first step could start from gives what applying them one by one gives.
class Merger final : public ShareVisitor {
 public:
  void begin(const FileHeader&) override {}
  void device(const core::Json&) override {}
  // The operation keeps the place of the record and records_ its newest value, so write() can put
  // the last value where the first record stood.
  void bucket(const core::BucketRecord& record) override {
    ops_.push_back({Kind::record, record.id, 0, 0, 0, {}});
    records_[record.id] = record;
  }
  void bucket_deleted(const std::string& id) override {
    ops_.push_back({Kind::bucket_deleted, id, 0, 0, 0, {}});
  }
  void event(const std::string& bucket, std::int64_t id, std::int64_t start, std::int64_t duration,
             std::string_view data) override {
    ops_.push_back({Kind::event, bucket, id, start, duration, std::string(data)});
  }
  void event_deleted(const std::string& bucket, std::int64_t id) override {
    ops_.push_back({Kind::event_deleted, bucket, id, 0, 0, {}});
  }

  // Works in two passes: backwards to find which deletions and events are still the last word,
  // then forwards to write the survivors in their old order.
  void write(ShareFileWriter& out) {
    std::vector<bool> keep(ops_.size(), false);
    std::map<std::string, std::size_t> last_delete;
    std::set<std::string> deleted_later;
    std::set<std::pair<std::string, std::int64_t>> seen;
    for (std::size_t i = ops_.size(); i-- > 0;) {
      const Op& op = ops_[i];
      if (op.kind == Kind::bucket_deleted) {
        keep[i] = deleted_later.insert(op.bucket).second;
        if (keep[i]) last_delete[op.bucket] = i;
      } else if (op.kind == Kind::event || op.kind == Kind::event_deleted) {
        // Going backwards, the first sighting of an event is its last value. For event 5 written,
        // deleted and written again, just the final write stays. A final deletion is kept too,
        // because the state the files are applied to may already hold the event.
        keep[i] = !deleted_later.contains(op.bucket) && seen.insert({op.bucket, op.id}).second;
      }
    }
    std::set<std::string> recorded;
    for (std::size_t i = 0; i < ops_.size(); ++i) {
      const Op& op = ops_[i];
      switch (op.kind) {
        case Kind::record: {
          auto d = last_delete.find(op.bucket);
          // Records before the bucket's last deletion are dropped, as that deletion would undo
          // them. The first one after it is written with the value of the last.
          if ((d == last_delete.end() || i > d->second) && recorded.insert(op.bucket).second) {
            out.bucket(records_.at(op.bucket));
          }
          break;
        }
        case Kind::bucket_deleted:
          if (keep[i]) out.bucket_deleted(op.bucket);
          break;
        case Kind::event:
          if (keep[i]) out.event(op.bucket, op.id, op.start, op.duration, op.data);
          break;
        case Kind::event_deleted:
          if (keep[i]) out.event_deleted(op.bucket, op.id);
          break;
      }
    }
  }

 private:
  enum class Kind { record, bucket_deleted, event, event_deleted };
  struct Op {
    Kind kind;
    std::string bucket;
    std::int64_t id, start, duration;
    std::string data;
  };
  std::vector<Op> ops_;
  std::map<std::string, core::BucketRecord> records_;  // the last record of each bucket
};

struct State {
  std::string dir;
  std::uint64_t step = 0;
  bool clean = false;
};

// A missing or unparsable file gives the default state, whose clean is false, so start() then
// writes a snapshot.
State load_state(const std::filesystem::path& file) {
  State s;
  std::ifstream in(file);
  if (!in) return s;
  const core::Json j = core::Json::parse(in, nullptr, false);
  if (!j.is_object()) return s;
  s.dir = j.value("dir", "");
  s.step = j.value("step", std::uint64_t{0});
  s.clean = j.value("clean", false);
  return s;
}

}  // namespace

ShareWriter::ShareWriter(WriterOptions options, datastore::AbstractStorage& local,
                         ChangeLog& changes)
    : options_(std::move(options)), local_(local), changes_(changes) {}

core::Json ShareWriter::device_info() const {
  const auto& t = local_.traits();
  OwnerReads reads{t.last_event_order, t.range_read, t.range_count};
  return {{"hostname", options_.hostname}, {"storage", reads.to_json()}};
}

// Writes a temporary file beside the target and renames it over the old state, so the old file
// stays in place until the new one takes its name. The inner block closes the stream before the
// rename.
void ShareWriter::save_state(bool clean) const {
  const core::Json j = {{"dir", options_.dir.string()}, {"step", step_}, {"clean", clean}};
  const std::filesystem::path temp = options_.state_file.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << j.dump();
  }
  std::filesystem::rename(temp, options_.state_file);
}

WriteFigures ShareWriter::start() {
  ensure_private_dir(options_.dir);
  for (const auto& entry : std::filesystem::directory_iterator(options_.dir)) {
    if (entry.path().filename().string().starts_with(TEMP_PREFIX)) {
      std::filesystem::remove(entry.path());
    }
  }
  const State state = load_state(options_.state_file);
  const auto files = list_share_files(options_.dir);
  // The higher of the saved step and the last step among the files wins, so no number is used
  // twice: a saved 7 with a file ending at 9 makes the next step 10.
  step_ = state.step;
  bool has_snapshot = false;
  for (const auto& f : files) {
    step_ = std::max(step_, f.name.last);
    has_snapshot = has_snapshot || f.name.kind == FileKind::snapshot;
  }
  const bool trusted = has_snapshot && state.clean && state.dir == options_.dir.string();
  // Marked as not clean before anything else is written, so a run that breaks off is noticed by
  // the next start().
  save_state(false);
  if (trusted) return {};
  return write_snapshot();
}

void ShareWriter::write_bucket_events(ShareFileWriter& out, const std::string& bucket_id) {
  // A week at a time only from an index in memory: each range read of the database itself costs
  // in proportion to every event after the range, so weeks read from it would cost a year's
  // reads many times over; then (and for methods whose range reads cut events) the bucket is
  // read whole.
  auto* indexed = dynamic_cast<datastore::IndexedStorage*>(&local_);
  if (local_.traits().range_read != datastore::RangeRead::overlap || indexed == nullptr ||
      !indexed->indexed(bucket_id)) {
    for (const auto& e : local_.get_events(bucket_id, -1, std::nullopt, std::nullopt)) {
      share_event(out, bucket_id, *e);
    }
    return;
  }
  // A week at a time, newest first; each event is written in the week it starts in.
  const core::EventList newest = local_.get_events(bucket_id, 1, std::nullopt, std::nullopt);
  if (newest.empty()) return;
  std::int64_t hi = newest.front()->end().time_since_epoch().count();
  // An event with a negative duration ends before it starts, so the later of its two ends opens
  // the first window.
  std::int64_t top = std::max(hi, newest.front()->timestamp().time_since_epoch().count());
  for (bool first = true;; first = false) {
    const std::int64_t lo = top - WINDOW_US;
    const auto at = [](std::int64_t us) { return core::Timestamp{core::Duration{us}}; };
    for (const auto& e : local_.get_events(bucket_id, -1, at(lo), at(top))) {
      const std::int64_t s = e->timestamp().time_since_epoch().count();
      // A range read also returns events that reach into the window from an earlier week; those
      // wait for the window they start in. The lower bound is open and the upper closed, so an
      // event starting exactly at lo is written once, in the next window. The first window also
      // takes events that start after top.
      if (s > lo && (s <= top || first)) share_event(out, bucket_id, *e);
    }
    // Empty weeks don't end the walk; it stops when nothing is counted up to lo.
    if (local_.get_eventcount(bucket_id, std::nullopt, at(lo)) == 0) return;
    top = lo;
  }
}

// The log is emptied before the buckets are read: a write noted during the reading stays in the
// log for the next delta, whereas emptying it afterwards would lose that note.
WriteFigures ShareWriter::write_snapshot() {
  (void)changes_.take();  // everything as it is now goes into the snapshot
  const std::uint64_t step = step_ + 1;
  ShareFileWriter out(options_.dir, {FileKind::snapshot, step, step}, options_.device);
  out.device(device_info());
  for (const auto& record : local_.buckets()) {
    out.bucket(record);
    write_bucket_events(out, record.id);
  }
  WriteFigures fig{1, out.commit(), out.records()};
  step_ = step;
  save_state(false);
  // The new step is higher than that of the listed older files, so this clears the snapshots and
  // deltas it replaces. It must follow the commit, or a failure could leave no full copy.
  for (const auto& f : list_share_files(options_.dir)) {
    if (f.name.last < step) std::filesystem::remove(f.path);
  }
  return fig;
}

WriteFigures ShareWriter::write_news() {
  Changes changes = changes_.take();
  if (changes.empty()) return {};
  WriteFigures fig;
  try {
    const std::uint64_t step = step_ + 1;
    ShareFileWriter out(options_.dir, {FileKind::delta, step, step}, options_.device);
    out.device(device_info());
    for (const auto& [bucket_id, c] : changes) {
      if (c.deleted) out.bucket_deleted(bucket_id);
      // Changes were noted for a bucket that is gone by now; its deletion is written unless the
      // line above already did so.
      if (!local_.bucket_exists(bucket_id)) {
        if (!c.deleted) out.bucket_deleted(bucket_id);
        continue;
      }
      // A bucket deleted and created again needs its record after the deletion, before its events.
      if (c.record || c.whole || c.deleted) out.bucket(local_.get_metadata(bucket_id));
      if (c.whole) {
        write_bucket_events(out, bucket_id);
        continue;
      }
      // The log holds ids, and the value is read now, so several changes to one event give one
      // record; an id no longer found becomes a deletion.
      for (const std::int64_t id : c.events) {
        if (core::EventPtr e = local_.get_event(bucket_id, id)) {
          share_event(out, bucket_id, *e);
        } else {
          out.event_deleted(bucket_id, id);
        }
      }
    }
    fig = {1, out.commit(), out.records()};
    step_ = step;
  } catch (...) {
    changes_.put_back(std::move(changes));
    throw;
  }
  // Outside the try block: the delta is committed by now, so an error here or in compact() must
  // not put its changes back.
  save_state(false);
  const WriteFigures more = compact();
  return {fig.files + more.files, fig.bytes + more.bytes, fig.records + more.records};
}

// The merged file takes the range from the first file's first step to the last file's last, so
// deltas 2 to 17 become one file of span 16, class 1. The files must be consecutive and in step
// order, since Merger lets later records win.
WriteFigures ShareWriter::merge(const std::vector<ListedFile>& files) {
  ShareFileWriter out(options_.dir,
                      {FileKind::delta, files.front().name.first, files.back().name.last},
                      options_.device);
  out.device(device_info());
  Merger merger;
  for (const auto& f : files) {
    FileSource in(f.path);
    read_share_file(in, merger);
  }
  merger.write(out);
  WriteFigures fig{1, out.commit(), out.records()};
  for (const auto& f : files) std::filesystem::remove(f.path);
  return fig;
}

WriteFigures ShareWriter::compact() {
  WriteFigures fig;
  // Repeats because a merge can complete a group one class higher: sixteen files of class 1 then
  // become one of class 2.
  for (;;) {
    const auto files = list_share_files(options_.dir);
    std::uint64_t snapshot_bytes = 0;
    std::vector<ListedFile> deltas;
    for (const auto& f : files) {
      if (f.name.kind == FileKind::snapshot) {
        snapshot_bytes = f.size;
        deltas.clear();
      } else {
        deltas.push_back(f);
      }
    }
    std::uint64_t delta_bytes = 0;
    for (const auto& d : deltas) delta_bytes += d.size;
    WriteFigures step;
    // With the default minimum of 4 MiB, a 20 MiB snapshot allows 10 MiB of deltas and a 2 MiB one
    // allows 4 MiB.
    if (delta_bytes > std::max<std::uint64_t>(snapshot_bytes / 2, options_.min_snapshot_bytes)) {
      step = write_snapshot();
    } else if (deltas.size() >= options_.fan_in) {
      const std::vector<ListedFile> tail(deltas.end() - static_cast<long>(options_.fan_in),
                                         deltas.end());
      const int level = size_class(tail.front().name);
      bool same = true;
      // A mixed tail, such as three files of class 1 and thirteen of class 0, waits for more small
      // deltas.
      for (const auto& f : tail) same = same && size_class(f.name) == level;
      if (!same) return fig;
      step = merge(tail);
    } else {
      return fig;
    }
    fig.files += step.files;
    fig.bytes += step.bytes;
    fig.records += step.records;
  }
}

// The clean mark comes last: if write_news() throws, the state stays unclean and the next start()
// writes a snapshot.
WriteFigures ShareWriter::stop() {
  WriteFigures fig = write_news();
  save_state(true);
  return fig;
}

}  // namespace hl::server::sync
