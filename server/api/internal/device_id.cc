/*
 * Reads the device id from its file, or makes a random one, stores it and reads it back. A new id
 * is written to a temporary file and then hard-linked to the final name, so a caller that loses a
 * creation race finds the winner's id on its second read. Reads, writes and the random source are
 * tried again when a signal interrupts them.
 */
#include "server/api/internal/device_id.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

namespace hl::server::internal {
namespace {

[[noreturn]] void throw_errno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

// Closes a file descriptor on every path out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// The file's whole content, or nothing when it does not exist.
std::optional<std::string> read_if_exists(const std::filesystem::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Only a missing file means that an id may be created; other errors, such as a denied
    // permission, must not lead to a new id.
    if (errno == ENOENT) return std::nullopt;
    throw_errno(errno, "Could not read the device id file " + file.string());
  }
  std::string content;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "Could not read the device id file " + file.string());
    }
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

void write_all(int fd, const std::string& text, const std::filesystem::path& file) {
  std::size_t done = 0;
  while (done < text.size()) {
    // write() may take fewer bytes than asked, so the loop goes on from `done`.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "Could not write the device id file " + file.string());
    }
    done += static_cast<std::size_t>(n);
  }
}

// Writes `id` to a private temporary file beside `file`, then links it into place. The link
// fails when the file exists already, so an id stored by someone else is never overwritten.
void publish(const std::filesystem::path& file, const std::string& id) {
  // The temporary file lies in the same directory because a hard link cannot cross file systems.
  // mkstemp() replaces the six X in place, so tmp_name then holds the real name.
  std::string tmp_name = (file.parent_path() / (std::string(DEVICE_ID_FILE) + ".XXXXXX")).string();
  Fd fd(::mkstemp(tmp_name.data()));
  if (fd.get() < 0) throw_errno(errno, "Could not create the device id file " + file.string());
  const std::filesystem::path tmp(tmp_name);
  int err = 0;
  try {
    write_all(fd.get(), id, file);
    // The content must reach the disk before the final name exists, or a crash could leave that
    // name on an empty file.
    if (::fsync(fd.get()) != 0) throw_errno(errno, "Could not write " + file.string());
    // EEXIST counts as success: another caller stored its id first. Other errors are kept in
    // `err`, so that the temporary name is removed before the throw.
    if (::link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST) err = errno;
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  ::unlink(tmp.c_str());
  if (err != 0) throw_errno(err, "Could not create the device id file " + file.string());
}

}  // namespace

std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes) {
  // The low four bits stay random: 0xFF becomes 0x4F here, and in byte 8, which keeps its low six
  // bits, 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, which gives 32 digits and 4 hyphens.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(HEX[bytes[i] >> 4]);
    out.push_back(HEX[bytes[i] & 0x0F]);
  }
  return out;
}

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, "Could not read random bytes for the device id");
    }
    got += static_cast<std::size_t>(n);
  }
  return format_uuid_v4(bytes);
}

std::string read_or_create_device_id(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / DEVICE_ID_FILE;
  if (auto stored = read_if_exists(file)) return *stored;
  publish(file, new_uuid_v4());
  // Reads the file again instead of returning the id just made, since publish() may have left
  // another caller's id in place.
  if (auto stored = read_if_exists(file)) return *stored;
  throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                          "The device id file " + file.string() + " vanished after it was made");
}

}  // namespace hl::server::internal
