/*
 * Goes through the shared folder one device at a time: read_all collects the usable device folders
 * first, then read_device feeds each one's files to the mirror until none fits. The folder is
 * listed once per device and pass, while the applied step is asked of the mirror again before each
 * choice, so a file just applied decides which can follow. problems_ carries failures from one
 * pass to the next; its mutex is not held while a file is being applied, so problems() need not
 * wait for that.
 */
#include "server/sync/reader.h"

#include <dirent.h>

#include <set>

#include "core/log.h"

namespace hl::server::sync {
namespace {

const core::Logger& sync_log() {
  static const core::Logger log = core::get_logger("sync");
  return log;
}

}  // namespace

ShareReader::ShareReader(std::filesystem::path folder, std::string own_device, Mirror& mirror)
    : folder_(std::move(folder)), own_device_(std::move(own_device)), mirror_(mirror) {}

std::size_t ShareReader::read_all() {
  std::vector<std::string> devices;
  if (DIR* d = ::opendir(folder_.c_str())) {
    while (const dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      if (name == own_device_ || !is_device_id(name)) continue;
      if (!is_real_dir(folder_ / name)) continue;
      devices.push_back(name);
    }
    ::closedir(d);
  }
  std::size_t applied = 0;
  for (const auto& device : devices) applied += read_device(device);
  return applied;
}

std::size_t ShareReader::read_device(const std::string& device) {
  const auto files = list_share_files(folder_ / device);
  std::set<std::filesystem::path> present;
  for (const auto& f : files) present.insert(f.path);
  std::set<std::filesystem::path> failed;  // in this pass
  {
    std::scoped_lock lock(problems_mutex_);
    for (auto it = problems_.begin(); it != problems_.end();) {
      // The device must match too: present holds this device's files only, so without that test
      // the entries of the other devices would be erased here.
      const bool gone = it->second.first == device && !present.contains(it->first);
      it = gone ? problems_.erase(it) : std::next(it);
    }
    for (const auto& f : files) {
      auto it = problems_.find(f.path);
      if (it != problems_.end() && it->second.second.size == f.size &&
          it->second.second.mtime_ns == f.mtime_ns) {
        failed.insert(f.path);  // unchanged since it failed
      }
    }
  }
  std::size_t count = 0;
  // Each turn either moves the applied step forward or adds a file to failed, which is what ends
  // the loop.
  for (;;) {
    const std::uint64_t applied = mirror_.applied(device);
    const ListedFile* pick = nullptr;
    for (const auto& f : files) {
      if (failed.contains(f.path) || f.name.kind != FileKind::delta) continue;
      // With applied at 5, deltas 4 to 6 and 6 to 9 both hold step 6, and the second is picked
      // because it reaches further. One starting at 7 would leave a gap, so it waits.
      if (f.name.first <= applied + 1 && applied + 1 <= f.name.last &&
          (!pick || f.name.last > pick->name.last)) {
        pick = &f;
      }
    }
    if (!pick) {
      // Reached when no delta holds the next step: with applied at 5 and deltas from 8 on, a
      // snapshot up to 7 closes the gap and the next turn continues with 8.
      for (const auto& f : files) {
        if (failed.contains(f.path) || f.name.kind != FileKind::snapshot) continue;
        if (f.name.last > applied && (!pick || f.name.last > pick->name.last)) pick = &f;
      }
    }
    if (!pick) return count;
    try {
      mirror_.apply_file(device, pick->path, pick->name);
      ++count;
      std::scoped_lock lock(problems_mutex_);
      problems_.erase(pick->path);
    } catch (const std::exception& e) {
      failed.insert(pick->path);
      HL_WARNING(sync_log(), "Skipping {}: {}; it is tried again once it changes",
                 pick->path.string(), e.what());
      std::scoped_lock lock(problems_mutex_);
      problems_[pick->path] = {device, Seen{pick->size, pick->mtime_ns, e.what()}};
    }
  }
}

std::vector<FileProblem> ShareReader::problems() const {
  std::scoped_lock lock(problems_mutex_);
  std::vector<FileProblem> out;
  for (const auto& [path, entry] : problems_) {
    out.push_back({entry.first, path.filename().string(), entry.second.reason});
  }
  return out;
}

}  // namespace hl::server::sync
