// Reading share files: names, byte sources and the verifying reader.
#include "server/sync/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "server/sync/crc32c.h"
#include "server/sync/internal/format_codes.h"

namespace hl::server::sync {
namespace {

using namespace internal;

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

// Copies the bytes with memcpy because fields sit at arbitrary offsets in a payload, where
// dereferencing a cast pointer could be misaligned. The caller must have checked that sizeof(T)
// bytes are there.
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
    // The length comes from the file, so it is checked against what is left before the view is
    // taken. The view points into the chunk's payload and dies when the next chunk is read, so
    // anything kept longer must be copied.
    need(n);
    std::string_view s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  void need(std::size_t n) const {
    // The bound is written as a subtraction because pos_ never passes the size, whereas pos_ + n
    // could wrap for a huge n.
    if (bytes_.size() - pos_ < n) throw FormatError("A record runs past the end of its chunk");
  }
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

core::Json parse_json(std::string_view text, const char* what) {
  // Parsing without exceptions yields a discarded value on bad input, which becomes a FormatError
  // like the other defects in a file.
  core::Json value = core::Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) throw FormatError(fmt::format("The {} is not JSON", what));
  return value;
}

// The records of one file: the data table and the current bucket live across chunks.
class RecordReader {
 public:
  explicit RecordReader(ShareVisitor& visitor) : visitor_(visitor) {}

  void chunk(std::string_view payload) {
    // Each chunk gets its own cursor, so a record cannot continue in the next chunk; one that is
    // cut off throws in need().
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
          // Rewrapped so that a caller catching FormatError also sees records that are valid JSON
          // but not a valid bucket.
          throw FormatError(std::string("A bucket record is unusable: ") + e.what());
        }
        if (record.id.empty()) throw FormatError("A bucket record has an empty id");
        // A bucket record also selects its bucket, so events may follow without an OP_SELECT. The
        // writer's bucket() relies on the same rule.
        bucket_ = record.id;
        has_bucket_ = true;
        visitor_.bucket(record);
        return;
      }
      case OP_BUCKET_DELETE: {
        const std::string id(c.str());
        // Deleting the selected bucket leaves nothing selected; an event that follows without a
        // new selection is refused.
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
        // Written out again so that the visitor gets the dump_spaced form however the file spelled
        // the JSON. The table limit below counts this text, not the bytes in the file.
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
        // The index is the position in table_ since the last reset: after a reset and two OP_DATA
        // records, 0 and 1 are valid and 2 is refused.
        const auto index = c.take<std::uint32_t>();
        if (!has_bucket_) throw FormatError("An event comes before any bucket");
        if (index >= table_.size()) throw FormatError("An event refers to data it lacks");
        std::int64_t end = 0;
        // The overflow test comes first, so the comparisons with end only run on a true sum.
        // Visitors can therefore add start and duration again without checking.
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
      // Numbering starts again at 0 and both limits start afresh, which lets a file carry more
      // distinct texts than one table may hold. The selected bucket stays.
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

using namespace internal;

std::string FileName::text() const {
  // Zero padding keeps names of one kind in step order when sorted as text, and gives the fixed
  // width that parse() demands.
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
  // After the prefix there must be exactly 32 characters: 12 digits, a hyphen, 12 digits and the 7
  // of the suffix. The size is tested first, which makes rest[12] and substr(25) valid.
  if (rest.size() != 12 + 1 + 12 + 7 || rest[12] != '-' || rest.substr(25) != ".hlsync") {
    return std::nullopt;
  }
  // from_chars alone would accept "12ab" as 12 by stopping at the first other character, so every
  // character is checked beforehand.
  auto number = [](std::string_view digits, std::uint64_t& v) {
    for (char ch : digits) {
      if (ch < '0' || ch > '9') return false;
    }
    return std::from_chars(digits.data(), digits.data() + digits.size(), v).ec == std::errc();
  };
  if (!number(rest.substr(0, 12), out.first) || !number(rest.substr(13, 12), out.last)) {
    return std::nullopt;
  }
  // Steps count from 1. For example, delta-000000000007-000000000009.hlsync gives first 7 and last
  // 9; with the two numbers swapped it is refused.
  if (out.first == 0 || out.last < out.first) return std::nullopt;
  if (out.kind == FileKind::snapshot && out.first != out.last) return std::nullopt;
  return out;
}

bool is_device_id(std::string_view name) {
  if (name.size() != 36) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char ch = name[i];
    // The groups have 8, 4, 4, 4 and 12 digits, which puts the hyphens at 8, 13, 18 and 23.
    // Upper-case digits are refused, so one id has one spelling.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (ch != '-') return false;
    } else if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::size_t StringSource::read(char* out, std::size_t n) {
  // Once the view is used up this gives 0, which is how a source reports its end.
  n = std::min(n, bytes_.size());
  std::memcpy(out, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

FileSource::FileSource(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. The file type is
  // then checked on the open descriptor, so the path cannot be swapped between the check and the
  // reading.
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
  // Offsets in the fixed part: magic 0, version 4, kind 6, flags 7, first 8, last 16, device id
  // length 24; 25 bytes in all.
  char fixed[4 + 2 + 1 + 1 + 8 + 8 + 1];
  // Only magic and version are read at first, because the layout after them is known for this
  // version alone. A short file of another version is thus still reported as an unknown version.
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
  // Cast through uint8_t because char may be signed: a length of 200 would otherwise read as -56.
  const auto device_len = static_cast<std::uint8_t>(fixed[24]);
  std::string device(device_len, '\0');
  char crc_bytes[4];
  if (!read_exact(in, device.data(), device_len) || !read_exact(in, crc_bytes, 4)) {
    throw FormatError("The file ends inside its header");
  }
  std::uint32_t header_crc = crc32c(std::string_view(fixed, sizeof fixed));
  // The second call continues from the first result, so the checksum covers the fixed part and the
  // device id as one run of bytes, as the writer computed it.
  header_crc = crc32c(device, header_crc);
  if (load<std::uint32_t>(crc_bytes) != header_crc) throw FormatError("Header checksum mismatch");
  if (fixed[7] != 0) throw FormatError("Unknown header flags");
  header.device = std::move(device);
  // The visitor hears of the file only after the whole header has been verified.
  visitor.begin(header);

  RecordReader records(visitor);
  std::string payload;
  for (std::uint32_t index = 0;; ++index) {
    char len_bytes[4];
    if (!read_exact(in, len_bytes, 4)) throw FormatError("The file is truncated (no end marker)");
    const auto len = load<std::uint32_t>(len_bytes);
    // A zero length can only mean the end marker, since the writer never writes an empty chunk.
    if (len == 0) {
      char end[8 + 4 + 4];
      if (!read_exact(in, end, sizeof end))
        throw FormatError("The file ends inside its end marker");
      const std::uint32_t crc = crc32c(std::string_view(end, 12), header_crc ^ END_SEED);
      if (load<std::uint32_t>(end + 12) != crc) throw FormatError("End marker checksum mismatch");
      // At this point index equals the number of chunks read, so both counts expose a file with
      // whole chunks missing.
      if (load<std::uint64_t>(end) != records.records() || load<std::uint32_t>(end + 8) != index) {
        throw FormatError("The end marker does not match the records read");
      }
      char extra;
      if (in.read(&extra, 1) != 0) throw FormatError("Bytes follow the end marker");
      return header;
    }
    // Checked before the resize, so a garbled length cannot claim up to 4 GiB of memory.
    if (len > MAX_CHUNK_BYTES) throw FormatError("A chunk is larger than the limit");
    payload.resize(len);
    char crc_chunk[4];
    if (!read_exact(in, payload.data(), len) || !read_exact(in, crc_chunk, 4)) {
      throw FormatError("The file is truncated inside a chunk");
    }
    // The seed includes the chunk's place and the header's checksum, so swapped chunks or chunks
    // from a file with another header fail. Records are parsed only after this check.
    if (load<std::uint32_t>(crc_chunk) != crc32c(payload, chunk_seed(header_crc, index))) {
      throw FormatError(fmt::format("Checksum mismatch in chunk {}", index + 1));
    }
    records.chunk(payload);
  }
}

}  // namespace hl::server::sync
