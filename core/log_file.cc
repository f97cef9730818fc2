/*
 * Builds time-stamped log file names, picks the greatest one in a program's directory, and appends
 * records to a file that is rotated by size. base_sink calls sink_it_ with its mutex held; that
 * formats the record, rotates first when the record would not fit, and then writes. rotate_locked
 * ends in open_locked, which also serves the constructor and sets fd_ and size_ together.
 */
#include "core/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/dirs.h"
#include "core/log_format.h"

namespace hl::core {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) { return std::generic_category().message(error); }

}  // namespace

std::string log_file_name(std::string_view name, bool testing,
                          std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  // Fields of fixed width from year to second make plain character order equal time order, which
  // get_latest_log_file relies on.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &tm);
  return std::string(name) + (testing ? "_testing_" : "_") + stamp + ".log";
}

std::optional<std::string> get_latest_log_file(std::string_view name, bool testing) {
  const fs::path dir = get_log_dir(name);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    if (file.find(name) == std::string::npos) continue;
    if ((file.find("testing") != std::string::npos) != testing) continue;
    names.push_back(file);
  }
  if (names.empty()) return std::nullopt;
  return (dir / *std::max_element(names.begin(), names.end())).string();
}

RotatingFileSink::RotatingFileSink(std::string path, std::uint64_t max_bytes, int backups)
    : path_(std::move(path)), max_bytes_(max_bytes), backups_(backups) {
  set_formatter_(std::make_unique<HumanFormatter>());
  open_locked();  // no other thread can see the object yet
}

RotatingFileSink::~RotatingFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

void RotatingFileSink::open_locked() {
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw LogError("Cannot open log file '" + path_ + "': " + reason(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the cause is saved first.
    const int error = errno;
    ::close(fd);
    throw LogError("Cannot open log file '" + path_ + "': " + reason(error));
  }
  // The old descriptor goes only once the new one is open and measured, so a failure above leaves
  // fd_ as it was.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
}

void RotatingFileSink::rotate_locked() {
  const auto backup = [&](int i) { return path_ + "." + std::to_string(i); };
  // With no backups the file itself is simply started again.
  if (backups_ <= 0) {
    ::unlink(path_.c_str());
  } else {
    ::unlink(backup(backups_).c_str());
    // Highest number first, so each target name is already free: with 3 backups, .3 is deleted, .2
    // becomes .3 and .1 becomes .2. A missing backup (ENOENT) is normal until enough rotations
    // have happened.
    for (int i = backups_ - 1; i >= 1; --i) {
      if (::rename(backup(i).c_str(), backup(i + 1).c_str()) != 0 && errno != ENOENT) {
        throw LogError("Cannot rotate log file '" + backup(i) + "': " + reason(errno));
      }
    }
    if (::rename(path_.c_str(), backup(1).c_str()) != 0 && errno != ENOENT) {
      throw LogError("Cannot rotate log file '" + path_ + "': " + reason(errno));
    }
  }
  open_locked();
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t line;
  formatter_->format(msg, line);
  // With max_bytes_ 100 and size_ 90, a 9-byte line is appended and a 10-byte line rotates. An
  // empty file is not rotated, so a line longer than the limit is still written whole.
  if (size_ > 0 && size_ + line.size() >= max_bytes_) rotate_locked();
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw LogError("Cannot write log file '" + path_ + "': " + reason(errno));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
    size_ += static_cast<std::uint64_t>(n);
  }
}

}  // namespace hl::core
