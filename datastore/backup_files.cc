// Compressed backup files with libzstd's streaming API.
#include "datastore/backup_files.h"

#include <unistd.h>
#include <zstd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace hl::datastore {
namespace {

// Level 6: a year's database (751 MB) becomes 138 MB in about 4 s on one core; level 3 gave
// 150 MB (seven copies 1.40 times the database instead of 1.28), level 9 135 MB in 5.5 s.
constexpr int COMPRESSION_LEVEL = 6;
// 1 MiB, the size of the read buffers for files and of the comparison buffer in same_content.
constexpr std::size_t CHUNK = 1 << 20;

// The result of fclose is dropped, so writers call sync_file first, where a failed write of
// buffered data is still noticed.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_file(const std::string& path, const char* mode) {
  File f(std::fopen(path.c_str(), mode));
  if (!f) {
    throw BackupFileError("Cannot open " + path + ": " + std::strerror(errno));
  }
  return f;
}

void write_all(std::FILE* f, const std::string& path, const void* data, std::size_t size) {
  // The compressor may take input without producing output yet, so a size of zero is normal and
  // writes nothing.
  if (size > 0 && std::fwrite(data, 1, size, f) != size) {
    throw BackupFileError("Cannot write " + path + ": " + std::strerror(errno));
  }
}

void sync_file(std::FILE* f, const std::string& path) {
  // fflush must come first: fsync covers what the kernel has, not bytes still in the stdio buffer.
  if (std::fflush(f) != 0 || ::fsync(fileno(f)) != 0) {
    throw BackupFileError("Cannot write " + path + ": " + std::strerror(errno));
  }
}

using Sink = std::function<bool(const char* data, std::size_t size)>;  // false: stop

// Feeds what the backup file holds to `sink`, decompressed when it is compressed. Returns false
// when the sink stopped. Throws BackupFileError.
bool read_backup(const std::string& path, const Sink& sink) {
  File in = open_file(path, "rb");
  std::vector<char> buffer(CHUNK);
  if (!is_compressed(path)) {
    for (;;) {
      const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
      if (n > 0 && !sink(buffer.data(), n)) return false;
      // A short read means end of file or an error, and ferror after the loop tells them apart. An
      // empty plain file succeeds without a call to the sink.
      if (n < buffer.size()) break;
    }
    if (std::ferror(in.get())) throw BackupFileError("Cannot read " + path);
    return true;
  }
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  std::vector<char> out(ZSTD_DStreamOutSize());
  // Latest result of the decoder: 0 once a frame is fully decoded and flushed, otherwise a hint
  // that more input is expected.
  std::size_t last = 0;
  bool any = false;
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (n == 0) break;
    any = true;
    ZSTD_inBuffer input{buffer.data(), n, 0};
    // One chunk of input can expand to far more than the output buffer holds, so the decoder is
    // called until the chunk is used up.
    while (input.pos < input.size) {
      ZSTD_outBuffer output{out.data(), out.size(), 0};
      last = ZSTD_decompressStream(dctx.get(), &output, &input);
      if (ZSTD_isError(last)) {
        throw BackupFileError("The compressed backup " + path +
                              " is damaged: " + ZSTD_getErrorName(last));
      }
      if (output.pos > 0 && !sink(out.data(), output.pos)) return false;
    }
  }
  if (std::ferror(in.get())) throw BackupFileError("Cannot read " + path);
  // Input that ends inside a frame leaves `last` above 0. An empty file never reaches the decoder,
  // so `any` catches it.
  if (!any || last != 0) throw BackupFileError("The compressed backup " + path + " is cut short");
  return true;
}

}  // namespace

// Fractions of a second are dropped, so two times within one second give the same stamp.
// Fixed-width fields, largest unit first, make name order match time order.
std::string backup_stamp(core::Timestamp when) {
  const std::time_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

// Judges by the name alone and is case-sensitive; read_backup takes a file with another ending as
// plain bytes.
bool is_compressed(std::string_view path) { return path.ends_with(COMPRESSED_EXTENSION); }

void compress_file(const std::string& source, const std::string& target) {
  const std::string part = target + ".part";
  try {
    File in = open_file(source, "rb");
    File out = open_file(part, "wb");
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, COMPRESSION_LEVEL);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
    std::vector<char> buffer(CHUNK);
    std::vector<char> compressed(ZSTD_CStreamOutSize());
    for (;;) {
      const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
      // Checked before `last` is derived: a read error also gives a short count and would
      // otherwise end the frame early, leaving a valid-looking file with content missing.
      if (std::ferror(in.get())) throw BackupFileError("Cannot read " + source);
      // A 2.5 MiB source is read as 1, 1 and 0.5 MiB, the third being last. With exactly 2 MiB a
      // third read returns 0 bytes, and that empty input still closes the frame.
      const bool last = n < buffer.size();
      ZSTD_inBuffer input{buffer.data(), n, 0};
      for (;;) {
        ZSTD_outBuffer output{compressed.data(), compressed.size(), 0};
        const std::size_t left =
            ZSTD_compressStream2(cctx.get(), &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
        if (ZSTD_isError(left)) {
          throw BackupFileError("Cannot compress " + source + ": " + ZSTD_getErrorName(left));
        }
        write_all(out.get(), part, compressed.data(), output.pos);
        // Before the last chunk it is enough that the input is consumed; at the end the call
        // repeats until 0 says the frame's tail and checksum are flushed.
        if (last ? left == 0 : input.pos == input.size) break;
      }
      if (last) break;
    }
    sync_file(out.get(), part);
    // Closes the file before it gets its final name.
    out.reset();
    std::filesystem::rename(part, target);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    throw;
  }
}

// Unlike compress_file this writes straight to `target`, which is emptied before the backup is
// opened, so any failure costs an earlier file of that name. restore_backup therefore passes a
// temporary name.
void decompress_file(const std::string& source, const std::string& target) {
  try {
    File out = open_file(target, "wb");
    read_backup(source, [&](const char* data, std::size_t size) {
      write_all(out.get(), target, data, size);
      return true;
    });
    sync_file(out.get(), target);
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(target, ignored);
    throw;
  }
}

bool same_content(const std::string& plain, const std::string& backup) {
  // Opened outside the try block: a missing `plain` throws, while trouble with the backup is
  // caught below and means "not the same".
  File in = open_file(plain, "rb");
  std::vector<char> mine(CHUNK);
  bool same = true;
  try {
    const bool whole = read_backup(backup, [&](const char* data, std::size_t size) {
      while (size > 0) {
        const std::size_t want = std::min(size, mine.size());
        // A short read means the plain file ended before the backup did, which counts as a
        // difference.
        if (std::fread(mine.data(), 1, want, in.get()) != want ||
            std::memcmp(mine.data(), data, want) != 0) {
          same = false;
          return false;
        }
        data += want;
        size -= want;
      }
      return true;
    });
    if (!whole) return false;
  } catch (const BackupFileError&) {
    return false;
  }
  // The plain file must end here too. With 10 bytes against a backup of 8, the first 8 match and
  // fgetc then returns the ninth, so the result is false.
  return same && std::fgetc(in.get()) == EOF && !std::ferror(in.get());
}

}  // namespace hl::datastore
