// Writing share files: records into chunks under a temporary name, then the final name.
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

using namespace internal;

// Creates the temporary file and writes the header at once, because header_crc_ seeds the checksum
// of each later chunk. temp_ is built from dir_, not from the moved parameter, so dir_ must stay
// declared before it.
ShareFileWriter::ShareFileWriter(std::filesystem::path dir, FileName name, std::string device)
    : dir_(std::move(dir)),
      name_(name),
      temp_(dir_ / fmt::format("{}{}-{}", TEMP_PREFIX, name.text(), ::getpid())) {
  // The header stores the length in a single byte.
  if (device.size() > 255) throw std::invalid_argument("device id too long");
  // O_EXCL makes the open fail if the name exists, so a file already there is never overwritten.
  // The process id in the name keeps two processes writing the same step apart.
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) sys_fail("Could not create", temp_);
  std::string header;
  header.append(MAGIC);
  const std::uint16_t version = FORMAT_VERSION;
  header.append(reinterpret_cast<const char*>(&version), 2);
  header.push_back(static_cast<char>(name.kind));
  // The flags byte; the reader refuses any value but 0.
  header.push_back(0);
  header.append(reinterpret_cast<const char*>(&name.first), 8);
  header.append(reinterpret_cast<const char*>(&name.last), 8);
  header.push_back(static_cast<char>(device.size()));
  header.append(device);
  // Computed before the checksum itself is appended, so it covers exactly the bytes the reader
  // checks.
  header_crc_ = crc32c(header);
  header.append(reinterpret_cast<const char*>(&header_crc_), 4);
  write_all(header);
}

ShareFileWriter::~ShareFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  // Also runs after a failed commit, so a file that never got its final name does not stay behind.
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
  // The 64 spare bytes cover the record's kind and length prefix. MAX_VALUE_BYTES is the chunk
  // limit less the same 64, so the largest allowed text, 16,777,152 bytes, just fits an empty
  // chunk.
  if (chunk_.size() + text.size() + 64 > MAX_CHUNK_BYTES) flush_chunk();
}

void ShareFileWriter::put_str(std::string_view s) {
  // The length must fit 32 bits; callers ensure it by passing the text to room() first.
  put_u32(static_cast<std::uint32_t>(s.size()));
  chunk_.append(s);
}

// Each record is one unit: a chunk ends only between records.
void ShareFileWriter::end_record() {
  ++records_;
  // After this the open chunk is below 256 KiB, so the small fixed-size records (an event takes 29
  // bytes) can be added without calling room().
  if (chunk_.size() >= CHUNK_TARGET_BYTES) flush_chunk();
}

void ShareFileWriter::flush_chunk() {
  // An empty chunk would have length 0, which the reader takes for the end marker.
  if (chunk_.empty()) return;
  const auto len = static_cast<std::uint32_t>(chunk_.size());
  // chunks_ is still this chunk's zero-based place, the index the reader uses for its seed; it may
  // only grow after this.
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
    // write() may accept only part of the bytes, so the loop goes on with the rest, and a call
    // interrupted by a signal is repeated.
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
  // The reader selects a bucket when it sees its record, so tracking the same here saves an
  // OP_SELECT before its events.
  current_bucket_ = record.id;
  has_bucket_ = true;
  end_record();
}

void ShareFileWriter::bucket_deleted(const std::string& bucket_id) {
  room(bucket_id);
  put_u8(OP_BUCKET_DELETE);
  put_str(bucket_id);
  // Must match the reader, which also forgets a deleted selection; a later event for the same id
  // then writes OP_SELECT again.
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
  // The selection has to be written before the event, which names no bucket itself. Runs of events
  // in one bucket cost a single OP_SELECT.
  select(bucket_id);
  auto it = data_index_.find(data_text);
  if (it == data_index_.end()) {
    // Stays within half the reader's byte limit: the table is reset before it would pass 32 MiB,
    // while the reader allows 64 MiB. Events already written are unaffected, since the reader
    // resolves each index as it arrives.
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
    // The new index is the map's size before the insertion: the first text after a reset gets 0,
    // matching its place in the reader's table.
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
  // Four zero bytes are the length 0 that announces the end marker. They lie outside its checksum,
  // which covers the 12 bytes of counts.
  std::string end(4, '\0');
  std::string tail;
  tail.append(reinterpret_cast<const char*>(&records_), 8);
  tail.append(reinterpret_cast<const char*>(&chunks_), 4);
  const std::uint32_t crc = crc32c(tail, header_crc_ ^ END_SEED);
  tail.append(reinterpret_cast<const char*>(&crc), 4);
  write_all(end + tail);
  // Contents reach the disk before the rename, so after a crash the final name cannot stand for a
  // half-written file.
  if (::fsync(fd_) != 0) sys_fail("Could not sync", temp_);
  ::close(fd_);
  fd_ = -1;
  const std::filesystem::path final_path = dir_ / name_.text();
  if (::rename(temp_.c_str(), final_path.c_str()) != 0) sys_fail("Could not rename", temp_);
  // Set right after the rename, since from here on there is no temporary file for the destructor
  // to remove.
  committed_ = true;
  // Syncing the directory makes the new name itself last through a crash.
  const int dir_fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return bytes_;
}

}  // namespace hl::server::sync
