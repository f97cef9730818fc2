/*
 * Creates and lists the folders of the share, judging what it finds with lstat, so that a symbolic
 * link is seen as a link and not as its target. Failing to create a folder throws, while a folder
 * or entry that cannot be read is left out of the listing.
 */
#include "server/sync/share_fs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace hl::server::sync {

void ensure_private_dir(const std::filesystem::path& dir) {
  const bool made = ::mkdir(dir.c_str(), 0700) == 0;
  // EEXIST is also what mkdir reports for a file or a link of that name, so it only leads on to
  // the check below.
  if (!made && errno != EEXIST) {
    throw std::system_error(errno, std::generic_category(), "Could not create " + dir.string());
  }
  if (!is_real_dir(dir)) {
    throw std::system_error(ENOTDIR, std::generic_category(),
                            "Not a directory (or a symbolic link): " + dir.string());
  }
  if (made) ::chmod(dir.c_str(), 0700);  // exactly, whatever the umask; a folder found is left
}

bool is_real_dir(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<ListedFile> list_share_files(const std::filesystem::path& dir) {
  std::vector<ListedFile> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (const dirent* entry = ::readdir(d)) {
    const auto name = FileName::parse(entry->d_name);
    if (!name) continue;
    const std::filesystem::path path = dir / entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back({*name, path, static_cast<std::uint64_t>(st.st_size),
                   st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec});
  }
  ::closedir(d);
  // readdir promises no order; steps 1 to 4 come before 1 to 9, and both before 5 to 6.
  std::sort(out.begin(), out.end(), [](const ListedFile& a, const ListedFile& b) {
    return a.name.first != b.name.first ? a.name.first < b.name.first : a.name.last < b.name.last;
  });
  return out;
}

}  // namespace hl::server::sync
