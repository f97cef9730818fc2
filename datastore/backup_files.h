// The files of backups: copies compressed with zstd ("<name>.db.zst", readable with `zstd -d`),
// read back decompressed, and compared with a plain database file.
//
//   compress_file("/data/backups/x.db.tmp", "/data/backups/x.db.zst");
//   decompress_file("/data/backups/x.db.zst", "/data/x.db.restoring");
//   if (same_content("/data/backups/y.db.tmp", "/data/backups/x.db.zst")) ...
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/time.h"

namespace hl::datastore {

// The ending of a compressed copy's file name.
inline constexpr std::string_view COMPRESSED_EXTENSION = ".zst";

// A backup file that cannot be read, written or decompressed; the message names the file.
class BackupFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `when` as the UTC time in a backup's file name: "20261214T160000Z".
[[nodiscard]] std::string backup_stamp(core::Timestamp when);

// Whether the file name `path` ends in ".zst".
[[nodiscard]] bool is_compressed(std::string_view path);

// Writes `source` compressed (one zstd frame with its checksum, default window, so `zstd -d`
// reads it) to "<target>.part", syncs it and renames it onto `target`, so `target` is never
// partial. Throws BackupFileError (the partial file is removed).
void compress_file(const std::string& source, const std::string& target);

// Writes what the backup `source` holds to `target` (created or replaced, synced): decompressed
// when its name ends in ".zst", else copied. Throws BackupFileError for a file that cannot be
// read or a compressed file that is damaged or cut short (`target` is then removed).
void decompress_file(const std::string& source, const std::string& target);

// Whether the plain file `plain` holds the same bytes as the backup `backup` (decompressed when
// its name ends in ".zst"). False when `backup` cannot be read or is damaged. Throws
// BackupFileError when `plain` cannot be read.
[[nodiscard]] bool same_content(const std::string& plain, const std::string& backup);

}  // namespace hl::datastore
