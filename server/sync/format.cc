#include "server/sync/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "server/sync/crc32c.h"

namespace hl::server::sync {
namespace {

static_assert(std::endian::native == std::endian::little, "share files are little-endian");

constexpr std::string_view MAGIC = "HLSF";
constexpr std::uint32_t END_SEED = 0xFFFFFFFFu;

enum Op : std::uint8_t {
  OP_DEVICE = 1,
  OP_BUCKET = 2,
  OP_BUCKET_DELETE = 3,
  OP_SELECT = 4,
  OP_DATA = 5,
  OP_EVENT = 6,
  OP_EVENT_DELETE = 7,
  OP_DATA_RESET = 8,
};

std::string_view kind_word(FileKind kind) {
  return kind == FileKind::snapshot ? "snapshot" : "delta";
}

std::uint32_t chunk_seed(std::uint32_t header_crc, std::uint32_t index) {
  return header_crc ^ (index + 1);
}

[[noreturn]] void sys_fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Reads exactly n bytes; false when the source ends first.
bool read_exact(ByteSource& in, char* out, std::size_t n) {
  while (n > 0) {
    const std::size_t got = in.read(out, n);
    if (got == 0) return false;
    out += got;
    n -= got;
  }
  return true;
}

template <typename T>
T load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A cursor over one chunk's payload.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  [[nodiscard]] bool done() const { return pos_ == bytes_.size(); }
  template <typename T>
  T take() {
    need(sizeof(T));
    T v = load<T>(bytes_.data() + pos_);
    pos_ += sizeof(T);
    return v;
  }
  std::string_view str() {
    const auto n = take<std::uint32_t>();
    need(n);
    std::string_view s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  void need(std::size_t n) const {
    if (bytes_.size() - pos_ < n) throw FormatError("A record runs past the end of its chunk");
  }
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

core::Json parse_json(std::string_view text, const char* what) {
  core::Json value = core::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) throw FormatError(fmt::format("The {} is not JSON", what));
  return value;
}

// The records of one file: the data table and the current bucket live across chunks.
class RecordReader {
 public:
  explicit RecordReader(ShareVisitor& visitor) : visitor_(visitor) {}

  void chunk(std::string_view payload) {
    Cursor c(payload);
    while (!c.done()) {
      record(c);
      ++records_;
    }
  }
  [[nodiscard]] std::uint64_t records() const { return records_; }

 private:
  void record(Cursor& c) {
    const auto op = c.take<std::uint8_t>();
    switch (op) {
      case OP_DEVICE: {
        core::Json info = parse_json(c.str(), "device description");
        if (!info.is_object()) throw FormatError("The device description is not an object");
        visitor_.device(info);
        return;
      }
      case OP_BUCKET: {
        const core::Json json = parse_json(c.str(), "bucket record");
        core::BucketRecord record;
        try {
          record = core::BucketRecord::from_json(json);
        } catch (const std::exception& e) {
          throw FormatError(std::string("A bucket record is unusable: ") + e.what());
        }
        if (record.id.empty()) throw FormatError("A bucket record has an empty id");
        bucket_ = record.id;
        has_bucket_ = true;
        visitor_.bucket(record);
        return;
      }
      case OP_BUCKET_DELETE: {
        const std::string id(c.str());
        if (has_bucket_ && id == bucket_) has_bucket_ = false;
        visitor_.bucket_deleted(id);
        return;
      }
      case OP_SELECT:
        bucket_ = std::string(c.str());
        has_bucket_ = true;
        return;
      case OP_DATA: {
        const core::Json data = parse_json(c.str(), "event data");
        if (!data.is_object()) throw FormatError("Event data is not an object");
        std::string text = core::dump_spaced(data);
        if (table_.size() >= MAX_DATA_ENTRIES ||
            table_bytes_ + text.size() > MAX_DATA_TABLE_BYTES) {
          throw FormatError("The data table grows past its limit");
        }
        table_bytes_ += text.size();
        table_.push_back(std::move(text));
        return;
      }
      case OP_EVENT: {
        const auto id = c.take<std::int64_t>();
        const auto start = c.take<std::int64_t>();
        const auto duration = c.take<std::int64_t>();
        const auto index = c.take<std::uint32_t>();
        if (!has_bucket_) throw FormatError("An event comes before any bucket");
        if (index >= table_.size()) throw FormatError("An event refers to data it lacks");
        std::int64_t end = 0;
        if (__builtin_add_overflow(start, duration, &end) || duration < 0 ||
            start < core::MIN_TIMESTAMP.time_since_epoch().count() ||
            end > core::MAX_TIMESTAMP_ISO.time_since_epoch().count()) {
          throw FormatError("An event's time lies outside years 1 to 9999");
        }
        visitor_.event(bucket_, id, start, duration, table_[index]);
        return;
      }
      case OP_EVENT_DELETE: {
        const auto id = c.take<std::int64_t>();
        if (!has_bucket_) throw FormatError("An event deletion comes before any bucket");
        visitor_.event_deleted(bucket_, id);
        return;
      }
      case OP_DATA_RESET:
        table_.clear();
        table_bytes_ = 0;
        return;
      default:
        throw FormatError(fmt::format("Unknown record kind {}", op));
    }
  }

  ShareVisitor& visitor_;
  std::vector<std::string> table_;
  std::size_t table_bytes_ = 0;
  std::string bucket_;
  bool has_bucket_ = false;
  std::uint64_t records_ = 0;
};

}  // namespace

std::string FileName::text() const {
  return fmt::format("{}-{:012}-{:012}.hlsync", kind_word(kind), first, last);
}

std::optional<FileName> FileName::parse(std::string_view name) {
  FileName out;
  std::string_view rest;
  if (name.starts_with("snapshot-")) {
    out.kind = FileKind::snapshot;
    rest = name.substr(9);
  } else if (name.starts_with("delta-")) {
    out.kind = FileKind::delta;
    rest = name.substr(6);
  } else {
    return std::nullopt;
  }
  if (rest.size() != 12 + 1 + 12 + 7 || rest[12] != '-' || rest.substr(25) != ".hlsync") {
    return std::nullopt;
  }
  auto number = [](std::string_view digits, std::uint64_t& v) {
    for (char ch : digits) {
      if (ch < '0' || ch > '9') return false;
    }
    return std::from_chars(digits.data(), digits.data() + digits.size(), v).ec == std::errc();
  };
  if (!number(rest.substr(0, 12), out.first) || !number(rest.substr(13, 12), out.last)) {
    return std::nullopt;
  }
  if (out.first == 0 || out.last < out.first) return std::nullopt;
  if (out.kind == FileKind::snapshot && out.first != out.last) return std::nullopt;
  return out;
}

bool is_device_id(std::string_view name) {
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char ch = name[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (ch != '-') return false;
    } else if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::size_t StringSource::read(char* out, std::size_t n) {
  n = std::min(n, bytes_.size());
  std::memcpy(out, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

FileSource::FileSource(const std::filesystem::path& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) sys_fail("Could not open", path);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) sys_fail("Could not inspect", path);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    throw FormatError("Not a regular file");
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FileSource::read(char* out, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, out, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "Read failed");
  }
}

FileHeader read_share_file(ByteSource& in, ShareVisitor& visitor) {
  char fixed[4 + 2 + 1 + 1 + 8 + 8 + 1];
  if (!read_exact(in, fixed, 6)) throw FormatError("The file ends inside its header");
  if (std::string_view(fixed, 4) != MAGIC) throw FormatError("Not a share file (bad magic)");
  FileHeader header;
  header.version = load<std::uint16_t>(fixed + 4);
  if (header.version != FORMAT_VERSION) {
    throw UnknownVersionError(
        fmt::format("Format version {} is not known here (this program reads version {}); a newer "
                    "Hourlight wrote it",
                    header.version, FORMAT_VERSION));
  }
  if (!read_exact(in, fixed + 6, sizeof fixed - 6)) {
    throw FormatError("The file ends inside its header");
  }
  const auto kind = static_cast<std::uint8_t>(fixed[6]);
  if (kind != 1 && kind != 2) throw FormatError("Unknown file kind");
  header.kind = static_cast<FileKind>(kind);
  header.first = load<std::uint64_t>(fixed + 8);
  header.last = load<std::uint64_t>(fixed + 16);
  const auto device_len = static_cast<std::uint8_t>(fixed[24]);
  std::string device(device_len, '\0');
  char crc_bytes[4];
  if (!read_exact(in, device.data(), device_len) || !read_exact(in, crc_bytes, 4)) {
    throw FormatError("The file ends inside its header");
  }
  std::uint32_t header_crc = crc32c(std::string_view(fixed, sizeof fixed));
  header_crc = crc32c(device, header_crc);
  if (load<std::uint32_t>(crc_bytes) != header_crc) throw FormatError("Header checksum mismatch");
  if (fixed[7] != 0) throw FormatError("Unknown header flags");
  header.device = std::move(device);
  visitor.begin(header);

  RecordReader records(visitor);
  std::string payload;
  for (std::uint32_t index = 0;; ++index) {
    char len_bytes[4];
    if (!read_exact(in, len_bytes, 4)) throw FormatError("The file is truncated (no end marker)");
    const auto len = load<std::uint32_t>(len_bytes);
    if (len == 0) {
      char end[8 + 4 + 4];
      if (!read_exact(in, end, sizeof end))
        throw FormatError("The file ends inside its end marker");
      const std::uint32_t crc = crc32c(std::string_view(end, 12), header_crc ^ END_SEED);
      if (load<std::uint32_t>(end + 12) != crc) throw FormatError("End marker checksum mismatch");
      if (load<std::uint64_t>(end) != records.records() || load<std::uint32_t>(end + 8) != index) {
        throw FormatError("The end marker does not match the records read");
      }
      char extra;
      if (in.read(&extra, 1) != 0) throw FormatError("Bytes follow the end marker");
      return header;
    }
    if (len > MAX_CHUNK_BYTES) throw FormatError("A chunk is larger than the limit");
    payload.resize(len);
    char crc_chunk[4];
    if (!read_exact(in, payload.data(), len) || !read_exact(in, crc_chunk, 4)) {
      throw FormatError("The file is truncated inside a chunk");
    }
    if (load<std::uint32_t>(crc_chunk) != crc32c(payload, chunk_seed(header_crc, index))) {
      throw FormatError(fmt::format("Checksum mismatch in chunk {}", index + 1));
    }
    records.chunk(payload);
  }
}

ShareFileWriter::ShareFileWriter(std::filesystem::path dir, FileName name, std::string device)
    : dir_(std::move(dir)),
      name_(name),
      temp_(dir_ / fmt::format("{}{}-{}", TEMP_PREFIX, name.text(), ::getpid())) {
  if (device.size() > 255) throw std::invalid_argument("device id too long");
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) sys_fail("Could not create", temp_);
  std::string header;
  header.append(MAGIC);
  const std::uint16_t version = FORMAT_VERSION;
  header.append(reinterpret_cast<const char*>(&version), 2);
  header.push_back(static_cast<char>(name.kind));
  header.push_back(0);
  header.append(reinterpret_cast<const char*>(&name.first), 8);
  header.append(reinterpret_cast<const char*>(&name.last), 8);
  header.push_back(static_cast<char>(device.size()));
  header.append(device);
  header_crc_ = crc32c(header);
  header.append(reinterpret_cast<const char*>(&header_crc_), 4);
  write_all(header);
}

ShareFileWriter::~ShareFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

void ShareFileWriter::put_u8(std::uint8_t v) { chunk_.push_back(static_cast<char>(v)); }
void ShareFileWriter::put_u32(std::uint32_t v) {
  chunk_.append(reinterpret_cast<const char*>(&v), 4);
}
void ShareFileWriter::put_u64(std::uint64_t v) {
  chunk_.append(reinterpret_cast<const char*>(&v), 8);
}
// Makes room in the chunk for a record that carries `text` (a record never spans two chunks).
void ShareFileWriter::room(std::string_view text) {
  if (text.size() > MAX_VALUE_BYTES) throw std::length_error("A value is too large to share");
  if (chunk_.size() + text.size() + 64 > MAX_CHUNK_BYTES) flush_chunk();
}

void ShareFileWriter::put_str(std::string_view s) {
  put_u32(static_cast<std::uint32_t>(s.size()));
  chunk_.append(s);
}

// Each record is one unit: a chunk ends only between records.
void ShareFileWriter::end_record() {
  ++records_;
  if (chunk_.size() >= CHUNK_TARGET_BYTES) flush_chunk();
}

void ShareFileWriter::flush_chunk() {
  if (chunk_.empty()) return;
  const auto len = static_cast<std::uint32_t>(chunk_.size());
  const std::uint32_t crc = crc32c(chunk_, chunk_seed(header_crc_, chunks_));
  std::string out;
  out.reserve(chunk_.size() + 8);
  out.append(reinterpret_cast<const char*>(&len), 4);
  out.append(chunk_);
  out.append(reinterpret_cast<const char*>(&crc), 4);
  write_all(out);
  chunk_.clear();
  ++chunks_;
}

void ShareFileWriter::write_all(std::string_view bytes) {
  bytes_ += bytes.size();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      sys_fail("Could not write", temp_);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ShareFileWriter::device(const core::Json& info) {
  const std::string text = info.dump();
  room(text);
  put_u8(OP_DEVICE);
  put_str(text);
  end_record();
}

void ShareFileWriter::bucket(const core::BucketRecord& record) {
  const std::string text = record.to_json(core::RecordLayout::as_created).dump();
  room(text);
  put_u8(OP_BUCKET);
  put_str(text);
  current_bucket_ = record.id;
  has_bucket_ = true;
  end_record();
}

void ShareFileWriter::bucket_deleted(const std::string& bucket_id) {
  room(bucket_id);
  put_u8(OP_BUCKET_DELETE);
  put_str(bucket_id);
  if (has_bucket_ && current_bucket_ == bucket_id) has_bucket_ = false;
  end_record();
}

void ShareFileWriter::select(const std::string& bucket_id) {
  if (has_bucket_ && current_bucket_ == bucket_id) return;
  room(bucket_id);
  put_u8(OP_SELECT);
  put_str(bucket_id);
  current_bucket_ = bucket_id;
  has_bucket_ = true;
  end_record();
}

void ShareFileWriter::event(const std::string& bucket_id, std::int64_t id, std::int64_t start_us,
                            std::int64_t duration_us, std::string_view data_text) {
  select(bucket_id);
  auto it = data_index_.find(data_text);
  if (it == data_index_.end()) {
    if (data_index_.size() >= MAX_DATA_ENTRIES ||
        data_bytes_ + data_text.size() > MAX_DATA_TABLE_BYTES / 2) {
      put_u8(OP_DATA_RESET);
      end_record();
      data_index_.clear();
      data_bytes_ = 0;
    }
    room(data_text);
    put_u8(OP_DATA);
    put_str(data_text);
    end_record();
    data_bytes_ += data_text.size();
    it = data_index_.emplace(std::string(data_text), static_cast<std::uint32_t>(data_index_.size()))
             .first;
  }
  put_u8(OP_EVENT);
  put_u64(static_cast<std::uint64_t>(id));
  put_u64(static_cast<std::uint64_t>(start_us));
  put_u64(static_cast<std::uint64_t>(duration_us));
  put_u32(it->second);
  end_record();
}

void ShareFileWriter::event(const std::string& bucket_id, const core::Event& e) {
  const auto id = e.int_id();
  if (!id) throw std::invalid_argument("A shared event needs a whole-number id");
  event(bucket_id, *id, e.timestamp().time_since_epoch().count(), e.duration().count(),
        core::dump_spaced(e.data()));
}

void ShareFileWriter::event_deleted(const std::string& bucket_id, std::int64_t id) {
  select(bucket_id);
  put_u8(OP_EVENT_DELETE);
  put_u64(static_cast<std::uint64_t>(id));
  end_record();
}

std::uint64_t ShareFileWriter::commit() {
  flush_chunk();
  std::string end(4, '\0');
  std::string tail;
  tail.append(reinterpret_cast<const char*>(&records_), 8);
  tail.append(reinterpret_cast<const char*>(&chunks_), 4);
  const std::uint32_t crc = crc32c(tail, header_crc_ ^ END_SEED);
  tail.append(reinterpret_cast<const char*>(&crc), 4);
  write_all(end + tail);
  if (::fsync(fd_) != 0) sys_fail("Could not sync", temp_);
  ::close(fd_);
  fd_ = -1;
  const std::filesystem::path final_path = dir_ / name_.text();
  if (::rename(temp_.c_str(), final_path.c_str()) != 0) sys_fail("Could not rename", temp_);
  committed_ = true;
  const int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return bytes_;
}

}  // namespace hl::server::sync
