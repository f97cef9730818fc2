// Pausing the recording. `hl-watch-x11 --pause [MINUTES]` writes a pause file in the watcher's
// data directory, `--resume` removes it; the running watcher reads it before it records
// anything, so a pause takes effect within a poll interval, and a pause outlives a restart.
// The file holds one line: "until <microseconds since the Unix epoch>" or "until resume".
//
//   write_pause(path, now + std::chrono::minutes(30));
//   if (paused(read_pause(path), now)) { ...record nothing... }
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/time.h"

namespace hl::watch {

// The pause file could not be written or removed. The message names the file and the reason.
class PauseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the pause file says.
struct PauseState {
  bool paused = false;
  std::optional<core::Timestamp> until;  // absent: until resumed
};

// Writes the pause file (replacing it in one step): until `until`, or until resumed when absent.
// Throws PauseError.
void write_pause(const std::string& path, std::optional<core::Timestamp> until);
// Removes the pause file; true when there was one. Throws PauseError.
bool clear_pause(const std::string& path);
// Reads the pause file; no file, or one that does not parse, means not paused.
[[nodiscard]] PauseState read_pause(const std::string& path);
// Whether `state` pauses the recording at `now`.
[[nodiscard]] bool paused_at(const PauseState& state, core::Timestamp now);

// Watches the pause file cheaply: re-reads it only when the file, its modification time or its size
// changed. Not thread-safe.
class PauseWatch {
 public:
  explicit PauseWatch(std::string path) : path_(std::move(path)) {}
  [[nodiscard]] bool paused(core::Timestamp now);

 private:
  const std::string path_;
  std::optional<std::array<std::int64_t, 3>> seen_;  // inode, mtime ns, size
  PauseState state_;
};

}  // namespace hl::watch
