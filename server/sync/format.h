// The share file format: how one device's buckets and events travel through a synced folder.
// A device writes only into <folder>/<its device id>/, one file per step, each complete before
// it gets its final name and never changed afterwards:
//
//   snapshot-<seq>-<seq>.hlsync     everything the device holds, as of step <seq>
//   delta-<first>-<last>.hlsync     what changed in steps <first> to <last>
//
// (<seq> twelve decimal digits). A file is a header (magic "HLSF", format version, kind, the
// steps, the device id, CRC-32C) and chunks of records (length, payload of at most
// MAX_CHUNK_BYTES, CRC-32C seeded by the header's and the chunk's place), closed by an end
// marker that counts records and chunks. Records: the device's description, a bucket's record,
// a bucket's deletion, event data texts (a table that later events refer to), an event (id,
// start, duration, data), an event's deletion. Every record carries a whole value, so applying
// a file again, or a delta over a state that already holds part of it, gives the same state.
//
//   ShareFileWriter out(dir, {FileKind::delta, 7, 7}, device_id);
//   out.device(info);
//   out.event("window_host", event);
//   out.commit();                          // fsync, rename to delta-...7-...7.hlsync
//
//   FileSource in(path);
//   read_share_file(in, visitor);          // verifies while it calls the visitor
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/bucket_record.h"
#include "core/json.h"
#include "core/models.h"

namespace hl::server::sync {

inline constexpr std::uint16_t FORMAT_VERSION = 1;
// Limits a reader enforces (and the writer keeps to): they bound the memory a file can claim.
inline constexpr std::size_t MAX_CHUNK_BYTES = 16 << 20;
// The largest text a record may carry (an event's data, a bucket's record); the writer refuses
// larger ones with std::length_error.
inline constexpr std::size_t MAX_VALUE_BYTES = MAX_CHUNK_BYTES - 64;
inline constexpr std::size_t CHUNK_TARGET_BYTES = 256 << 10;
inline constexpr std::size_t MAX_DATA_ENTRIES = 65536;
inline constexpr std::size_t MAX_DATA_TABLE_BYTES = 64 << 20;
// Prefix of the files a writer has not finished; readers never open them.
inline constexpr std::string_view TEMP_PREFIX = ".hlsync-tmp-";

enum class FileKind : std::uint8_t { snapshot = 1, delta = 2 };

// A share file's name: its kind and the steps it covers (a snapshot covers one).
struct FileName {
  FileKind kind = FileKind::delta;
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  [[nodiscard]] std::string text() const;
  // The name's parts, or nothing for any other name (temporary files, the sync tool's own).
  [[nodiscard]] static std::optional<FileName> parse(std::string_view name);
  bool operator==(const FileName&) const = default;
};

// Whether `name` is a device id as the server makes them: a UUID in canonical lower-case form.
[[nodiscard]] bool is_device_id(std::string_view name);

// A file that cannot be used: truncated, garbled, failing its checksum, breaking a limit.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A file of a format version this program does not know (written by a newer one).
class UnknownVersionError : public FormatError {
 public:
  using FormatError::FormatError;
};

struct FileHeader {
  std::uint16_t version = FORMAT_VERSION;
  FileKind kind = FileKind::delta;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::string device;
};

// What a file says, in its order. The reader calls begin first; any call may throw to stop the
// reading (the error passes through read_share_file).
class ShareVisitor {
 public:
  virtual ~ShareVisitor() = default;
  virtual void begin(const FileHeader& header) = 0;
  // The device's description: {"hostname": ..., "storage": {...}} (see writer.h).
  virtual void device(const core::Json& info) = 0;
  // A bucket's record (created or changed); `record.id` is the owner's bucket id.
  virtual void bucket(const core::BucketRecord& record) = 0;
  virtual void bucket_deleted(const std::string& bucket_id) = 0;
  // An event with its whole value; `data_text` is a JSON object in core::dump_spaced form,
  // valid for the call.
  virtual void event(const std::string& bucket_id, std::int64_t id, std::int64_t start_us,
                     std::int64_t duration_us, std::string_view data_text) = 0;
  virtual void event_deleted(const std::string& bucket_id, std::int64_t id) = 0;
};

// Bytes to read a file from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `n` bytes into `out`; 0 at the end. Throws std::system_error on a read error.
  virtual std::size_t read(char* out, std::size_t n) = 0;
};

class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t read(char* out, std::size_t n) override;

 private:
  std::string_view bytes_;
};

// A regular file opened without following a symbolic link. Throws std::system_error when it
// cannot be opened, FormatError when it is not a regular file.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(const std::filesystem::path& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::size_t read(char* out, std::size_t n) override;
  [[nodiscard]] std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Reads the whole file, verifying every part, and calls `visitor` as records arrive (so a caller
// that applies them must be able to take them back: the checksum of the last chunk and the end
// marker are checked only at the end). Memory: one chunk and the data table, both bounded.
// Returns the header. Throws UnknownVersionError for another version (before any visitor call
// but begin is made), FormatError for anything else wrong, and what the visitor throws.
FileHeader read_share_file(ByteSource& in, ShareVisitor& visitor);

// Writes one share file under a temporary name in `dir` (created 0600, never through a symbolic
// link) and gives it its final name on commit. Not thread-safe. A writer destroyed without
// commit removes its temporary file.
class ShareFileWriter {
 public:
  // Throws std::system_error when the file cannot be created.
  ShareFileWriter(std::filesystem::path dir, FileName name, std::string device);
  ~ShareFileWriter();
  ShareFileWriter(const ShareFileWriter&) = delete;
  ShareFileWriter& operator=(const ShareFileWriter&) = delete;

  void device(const core::Json& info);
  void bucket(const core::BucketRecord& record);
  void bucket_deleted(const std::string& bucket_id);
  // `data_text`: the event data as core::dump_spaced writes it. Texts longer than
  // MAX_VALUE_BYTES throw std::length_error (nothing of the record is written).
  void event(const std::string& bucket_id, std::int64_t id, std::int64_t start_us,
             std::int64_t duration_us, std::string_view data_text);
  void event(const std::string& bucket_id, const core::Event& event);
  void event_deleted(const std::string& bucket_id, std::int64_t id);

  // Ends the file, makes it durable, renames it to its final name and returns its size in
  // bytes. Throws std::system_error (the temporary file is removed).
  std::uint64_t commit();
  [[nodiscard]] std::uint64_t records() const { return records_; }

 private:
  void select(const std::string& bucket_id);
  void room(std::string_view text);
  void put_u8(std::uint8_t v);
  void put_u32(std::uint32_t v);
  void put_u64(std::uint64_t v);
  void put_str(std::string_view s);
  void end_record();
  void flush_chunk();
  void write_all(std::string_view bytes);

  const std::filesystem::path dir_;
  const FileName name_;
  const std::filesystem::path temp_;
  int fd_ = -1;
  std::uint32_t header_crc_ = 0;
  std::uint32_t chunks_ = 0;
  std::uint64_t records_ = 0;
  std::uint64_t bytes_ = 0;
  std::string chunk_;
  std::string current_bucket_;
  bool has_bucket_ = false;
  std::map<std::string, std::uint32_t, std::less<>> data_index_;
  std::size_t data_bytes_ = 0;
  bool committed_ = false;
};

}  // namespace hl::server::sync
