// File-system rules of the shared folder: folders made 0700 and never entered through a symbolic
// link, share files listed by name only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "server/sync/format.h"

namespace hl::server::sync {

// Creates `dir` (mode 0700) when it is missing; a directory that exists keeps its mode. Throws
// std::system_error when it cannot, or when something other than a real directory (a symbolic
// link, a file) is in the way.
void ensure_private_dir(const std::filesystem::path& dir);

// Whether `path` is a directory itself, not a symbolic link to one.
[[nodiscard]] bool is_real_dir(const std::filesystem::path& path);

struct ListedFile {
  FileName name;
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};

// The share files of a device folder (regular files with share file names, no symbolic links),
// by first step, then last step. Other entries are ignored. Missing folder: none.
[[nodiscard]] std::vector<ListedFile> list_share_files(const std::filesystem::path& dir);

}  // namespace hl::server::sync
