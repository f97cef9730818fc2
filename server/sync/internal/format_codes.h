// Constants and helpers shared by the share file reader and writer. Private to server/sync.
#pragma once

#include <bit>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "server/sync/format.h"

namespace hl::server::sync::internal {

// Both sides copy integers as raw memory, so the machine's byte order is the file's.
static_assert(std::endian::native == std::endian::little, "share files are little-endian");

inline constexpr std::string_view MAGIC = "HLSF";
inline constexpr std::uint32_t END_SEED = 0xFFFFFFFFu;

// These values are stored in files; renumbering one would change what existing files say.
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

inline std::string_view kind_word(FileKind kind) {
  return kind == FileKind::snapshot ? "snapshot" : "delta";
}

inline std::uint32_t chunk_seed(std::uint32_t header_crc, std::uint32_t index) {
  // The first chunk uses header_crc ^ 1, so no chunk has the bare header checksum as its seed.
  return header_crc ^ (index + 1);
}

// Call it straight after the failing call, while errno still holds its error.
[[noreturn]] inline void sys_fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

}  // namespace hl::server::sync::internal
