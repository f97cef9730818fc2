// CRC-32C (Castagnoli), the checksum of the share files: table-driven, eight bytes a step.
//
//   std::uint32_t crc = crc32c(bytes);            // of a whole buffer
//   crc = crc32c(more, crc);                       // continued over a second one
#pragma once

#include <cstdint>
#include <string_view>

namespace hl::server::sync {

// The CRC-32C of `bytes`, continuing from `crc` (the result of an earlier call; 0 to start).
// Thread-safe.
[[nodiscard]] std::uint32_t crc32c(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace hl::server::sync
