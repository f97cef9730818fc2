#include "watchers/common/pause.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace hl::watch {

void write_pause(const std::string& path, std::optional<core::Timestamp> until) {
  const std::string text =
      until ? fmt::format("until {}\n", until->time_since_epoch().count()) : "until resume\n";
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw PauseError(fmt::format("Cannot write {}", temporary));
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    throw PauseError(fmt::format("Cannot write {}: {}", path, std::strerror(errno)));
  }
}

bool clear_pause(const std::string& path) {
  if (std::remove(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  throw PauseError(fmt::format("Cannot remove {}: {}", path, std::strerror(errno)));
}

PauseState read_pause(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string word, value;
  in >> word >> value;
  if (word != "until") return {};
  if (value == "resume") return {true, std::nullopt};
  std::int64_t micros = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), micros);
  if (ec != std::errc() || end != value.data() + value.size()) return {};
  return {true, core::Timestamp{core::Duration{micros}}};
}

bool paused_at(const PauseState& state, core::Timestamp now) {
  return state.paused && (!state.until || now < *state.until);
}

bool PauseWatch::paused(core::Timestamp now) {
  struct stat info {};
  std::optional<std::array<std::int64_t, 3>> seen;
  if (stat(path_.c_str(), &info) == 0) {
    seen = {{static_cast<std::int64_t>(info.st_ino),
             static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
             static_cast<std::int64_t>(info.st_size)}};
  }
  if (seen != seen_) {
    seen_ = seen;
    state_ = seen ? read_pause(path_) : PauseState{};
  }
  return paused_at(state_, now);
}

}  // namespace hl::watch
