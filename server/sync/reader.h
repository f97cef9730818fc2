// ShareReader: reads the other devices' folders of the shared folder into the Mirror. Only
// folders named by a device id other than this one's, and real directories (no symbolic links),
// are read; anything else in the shared folder is ignored. For each device it applies, in
// order, the delta that continues the steps applied so far, or else the newest snapshot past
// them; a file that cannot be used (half arrived, garbled, of a newer format) is skipped with one
// log line and tried again once it changes, and is listed in problems() meanwhile.
//
//   ShareReader reader(folder, own_device, mirror);
//   reader.read_all();       // once an interval
//
// read_all from one thread; problems() from any.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server/sync/mirror.h"
#include "server/sync/share_fs.h"

namespace hl::server::sync {

struct FileProblem {
  std::string device;
  std::string file;  // the file's name in the device's folder
  std::string reason;
};

class ShareReader {
 public:
  ShareReader(std::filesystem::path folder, std::string own_device, Mirror& mirror);

  // One pass over every other device's folder; returns the number of files applied.
  std::size_t read_all();
  [[nodiscard]] std::vector<FileProblem> problems() const;

 private:
  std::size_t read_device(const std::string& device);

  struct Seen {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::string reason;
  };

  const std::filesystem::path folder_;
  const std::string own_device_;
  Mirror& mirror_;
  mutable std::mutex problems_mutex_;                                       // guards problems_
  std::map<std::filesystem::path, std::pair<std::string, Seen>> problems_;  // path -> device, why
};

}  // namespace hl::server::sync
