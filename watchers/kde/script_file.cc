#include "watchers/kde/script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hl::watch::kde {

std::optional<std::string> make_private_folder(const std::filesystem::path& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return "could not create the folder " + folder.string() +
           " for the KWin script: " + std::strerror(errno);
  }
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    return "the folder " + folder.string() +
           " for the KWin script is not a folder of this user's own";
  }
  if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
    return "could not make the folder " + folder.string() + " private: " + std::strerror(errno);
  }
  return std::nullopt;
}

std::optional<std::string> write_private_file(const std::filesystem::path& path,
                                              const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return "could not write the KWin script to " + path.string() + ": " + std::strerror(errno);
  }
  std::optional<std::string> failed;
  if (fchmod(fd, 0600) != 0) failed = std::strerror(errno);
  std::size_t written = 0;
  while (!failed && written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      failed = std::strerror(errno);
    else
      written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 && !failed) failed = std::strerror(errno);
  if (failed) return "could not write the KWin script to " + path.string() + ": " + *failed;
  return std::nullopt;
}

}  // namespace hl::watch::kde
