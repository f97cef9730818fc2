/*
 * Keeps timed copies of the database file in a directory beside it. A background thread looks at a
 * fixed pace whether a copy is due; the stop path joins that thread and looks once more itself.
 * The file names are the lasting record: the time of the last copy is parsed back from them, so
 * the schedule survives a restart. The last failure and the last "nothing changed" result live
 * only in memory, under the mutex that also keeps two copies from running at once.
 */
#include "server/backups.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/log.h"
#include "datastore/backup_files.h"

namespace hl::server {
namespace {

namespace fs = std::filesystem;

const core::Logger& backup_log() {
  static const auto log = core::get_logger("backups");
  return log;
}

// After a failed copy, the next try waits this long (no loop of errors in the log).
constexpr core::Duration RETRY_AFTER_FAILURE = std::chrono::hours{1};
constexpr std::string_view EXTENSION = ".db";
// Copies are written compressed ("<stem>_<time>.db.zst"); older plain ones still count.
constexpr std::string_view COMPRESSED = ".db.zst";
// The plain copy that is compressed into the new file, removed afterwards.
constexpr std::string_view TEMPORARY = ".tmp";

// Reads the stamp inside a file name, or gives nothing when the shape is wrong. "20261214T160000Z"
// has 16 characters with 'T' at index 8 and 'Z' at index 15, and becomes 2026-12-14 16:00:00 UTC.
std::optional<core::Timestamp> parse_stamp(std::string_view text) {
  if (text.size() != 16 || text[8] != 'T' || text[15] != 'Z') return std::nullopt;
  std::tm tm{};
  char t = 0, z = 0;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%4d%2d%2d%c%2d%2d%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &t,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &z) != 8) {
    return std::nullopt;
  }
  // std::tm counts years from 1900 and months from 0, so 2026 becomes 126 and December 11.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC whatever the local time zone; mktime would shift the time. Its
  // error value is -1.
  const std::time_t seconds = timegm(&tm);
  if (seconds == -1) return std::nullopt;
  return core::Timestamp{std::chrono::seconds{seconds}};
}

// Removes what a copy interrupted by a crash left in `dir`: "<stem>_*.tmp" and "<stem>_*.part"
// (a whole plain copy of the database, for the temporary).
void remove_leftovers(const fs::path& dir, const fs::path& database_file) {
  // The underscore ends the stem: without it, the files of "sqlite.v10" would also match
  // "sqlite.v1".
  const std::string prefix = database_file.stem().string() + "_";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && (name.ends_with(TEMPORARY) || name.ends_with(".part"))) {
      std::error_code ignored;
      fs::remove(entry.path(), ignored);
    }
  }
}

}  // namespace

std::string backup_file_name(const fs::path& database_file, core::Timestamp when) {
  return database_file.stem().string() + "_" + datastore::backup_stamp(when) +
         std::string(COMPRESSED);
}

fs::path backup_dir(const fs::path& database_file) {
  return database_file.parent_path() / "backups";
}

std::vector<BackupCopy> list_backups(const fs::path& dir, const fs::path& database_file) {
  std::vector<BackupCopy> copies;
  const std::string prefix = database_file.stem().string() + "_";
  std::error_code ec;
  // With the error code, a directory that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // 0 stands for neither ending. For "sqlite.v1_20261214T160000Z.db.zst" the name has 33
    // characters, the prefix 10 and the ending 7, which leaves the 16 of the stamp. The
    // subtraction cannot go below zero: the prefix ends in an underscore and no ending contains
    // one, so the two cannot overlap.
    const std::size_t ending = name.ends_with(COMPRESSED)  ? COMPRESSED.size()
                               : name.ends_with(EXTENSION) ? EXTENSION.size()
                                                           : 0;
    if (ending == 0) continue;
    const auto taken = parse_stamp(
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - ending));
    if (taken && entry.is_regular_file(ec)) copies.push_back({*taken, entry.path()});
  }
  // Callers rely on this order: the front is taken as the newest copy, and the removal of old
  // copies goes by index.
  std::sort(copies.begin(), copies.end(),
            [](const BackupCopy& a, const BackupCopy& b) { return a.taken > b.taken; });
  return copies;
}

// database_file_ is initialised from schedule_, so schedule_ must stay declared before it. With
// `keep` at 0 or below the storage is not asked for its file. Both early returns leave thread_
// unstarted, which stop_thread allows for.
AutomaticBackups::AutomaticBackups(datastore::AbstractStorage& storage, BackupSchedule schedule,
                                   const core::Clock& clock)
    : storage_(storage),
      schedule_(std::move(schedule)),
      clock_(clock),
      database_file_(schedule_.keep > 0 ? storage.database_file() : std::nullopt) {
  if (schedule_.keep <= 0) {
    HL_INFO(backup_log(), "Automatic backups are off (backups = 0 in the configuration)");
    return;
  }
  if (!database_file_) {
    HL_INFO(backup_log(), "Automatic backups are off: the storage method keeps no database file");
    return;
  }
  HL_INFO(backup_log(), "Keeping {} daily backups of {} in {}", schedule_.keep,
          database_file_->string(), backup_dir(*database_file_).string());
  thread_ = std::thread([this] { loop(); });
}

AutomaticBackups::~AutomaticBackups() { stop_thread(); }

// May run twice, as at_stop() is followed by the destructor: after the first join the thread is no
// longer joinable. The flag is set under the mutex so that the loop cannot miss the notification
// between testing the flag and going to sleep. The mutex is released before the join, because the
// loop needs it to finish.
void AutomaticBackups::stop_thread() {
  {
    std::scoped_lock lock(stop_mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void AutomaticBackups::loop() {
  std::unique_lock lock(stop_mutex_);
  while (!stopping_) {
    // Not held during a copy, so stop_thread can set the flag meanwhile. The wait below tests the
    // flag before sleeping, so the loop then ends without another pause.
    lock.unlock();
    if (backup_if_due() && schedule_.after_copy) schedule_.after_copy();
    lock.lock();
    stop_cv_.wait_for(lock, schedule_.look_every, [this] { return stopping_; });
  }
}

void AutomaticBackups::at_stop() {
  // The thread is joined first; the last look then runs on the caller's thread and still obeys the
  // interval and the wait after a failure.
  stop_thread();
  backup_if_due();
}

std::optional<fs::path> AutomaticBackups::backup_if_due() {
  if (!database_file_) return std::nullopt;
  std::scoped_lock lock(backup_mutex_);
  const core::Timestamp now = clock_.now();
  // A failure at 10:00 blocks every try before 11:00, the one at a stop included.
  if (last_failure_ && now - *last_failure_ < RETRY_AFTER_FAILURE) return std::nullopt;
  const fs::path dir = backup_dir(*database_file_);
  const auto copies = list_backups(dir, *database_file_);
  // Without any copy one is due at once, whatever last_unchanged_ says.
  if (!copies.empty()) {
    // An unchanged database counts like a fresh copy. With the newest copy from Monday 16:00 and a
    // match found on Tuesday 16:00, a 24-hour interval makes the next look due on Wednesday 16:00;
    // without this the whole database would be copied and compared at every look.
    const core::Timestamp last =
        std::max(copies.front().taken, last_unchanged_.value_or(core::Timestamp{}));
    if (now - last < schedule_.interval) return std::nullopt;
  }
  const fs::path target = dir / backup_file_name(*database_file_, now);
  const fs::path plain = target.string() + std::string(TEMPORARY);
  std::error_code ignored;
  try {
    fs::create_directories(dir);
    // Must come before the new plain copy is written, since that file's name matches the same
    // pattern.
    remove_leftovers(dir, *database_file_);
    const auto started = std::chrono::steady_clock::now();
    storage_.backup(plain.string(), schedule_.pacing);
    if (!copies.empty() && datastore::same_content(plain.string(), copies.front().path.string())) {
      fs::remove(plain, ignored);
      last_unchanged_ = now;
      HL_INFO(backup_log(), "The database has not changed since the backup {}: no new copy",
              copies.front().path.string());
      return std::nullopt;
    }
    datastore::compress_file(plain.string(), target.string());
    fs::remove(plain, ignored);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    HL_INFO(backup_log(), "Backed up the database to {} in {} ms ({} bytes)", target.string(),
            took.count(), fs::file_size(target, ignored));
  } catch (const std::exception& e) {
    fs::remove(plain, ignored);
    last_failure_ = now;
    HL_ERROR(backup_log(), "Could not back up the database to {}: {}", target.string(), e.what());
    return std::nullopt;
  }
  // The new copy's own time now drives the schedule, so both marks are cleared.
  last_failure_.reset();
  last_unchanged_.reset();
  // Listed again so that the new copy counts. With `keep` at 7 and 8 copies, indexes 0 to 6 stay
  // and index 7, the oldest, goes. A file that cannot be removed is only logged and comes up again
  // after the next copy.
  const auto kept = list_backups(dir, *database_file_);
  for (std::size_t i = static_cast<std::size_t>(schedule_.keep); i < kept.size(); ++i) {
    std::error_code ec;
    fs::remove(kept[i].path, ec);
    if (ec) {
      HL_WARNING(backup_log(), "Could not remove the old backup {}: {}", kept[i].path.string(),
                 ec.message());
    }
  }
  return target;
}

}  // namespace hl::server
