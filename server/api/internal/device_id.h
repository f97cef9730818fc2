// The server's device id: a random version 4 UUID kept in the file `device_id` of a directory,
// created once and read back exactly as stored on every call.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace hl::server::internal {

// The file name of the device id inside the server's data directory.
inline constexpr const char* DEVICE_ID_FILE = "device_id";

// The canonical text of a version 4 UUID made from 16 random bytes: 36 characters, lower-case
// hexadecimal in groups of 8, 4, 4, 4 and 12 joined by hyphens, with the version and variant
// bits set.
[[nodiscard]] std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes);

// A new version 4 UUID from the operating system's random source. Throws std::system_error
// when the source cannot be read.
[[nodiscard]] std::string new_uuid_v4();

// The whole content of `dir`/device_id, exactly as stored (no trimming). When the file does not
// exist, a new id is written to it first, without a line end. Creation is atomic: the file
// appears complete or not at all, and of several threads or processes creating it at once,
// every caller gets the one id that was stored. `dir` must exist. Throws std::system_error
// (naming the file) when the file cannot be read or written. Thread-safe.
[[nodiscard]] std::string read_or_create_device_id(const std::filesystem::path& dir);

}  // namespace hl::server::internal
