#include "watchers/desktop/takeover.h"

#include <filesystem>

#include "core/dirs.h"
#include "core/log.h"
#include "watchers/common/settings.h"

namespace hl::watch {
namespace fs = std::filesystem;
namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("takeover");
  return log;
}

// The old program's folder under `base` ("" when it has none); never creates it.
fs::path old_dir(const std::string& base) { return fs::path(base) / OLD_APP_NAME; }

}  // namespace

std::string take_over_configuration() {
  const fs::path base = core::get_config_dir();
  const fs::path old_file = old_dir(base) / (std::string(OLD_APP_NAME) + ".toml");
  const fs::path new_file = base / APP_NAME / (std::string(APP_NAME) + ".toml");
  std::error_code ec;
  if (!fs::exists(old_file, ec) || fs::exists(new_file, ec)) return {};
  core::ensure_directory(new_file.parent_path().string());
  fs::copy_file(old_file, new_file, fs::copy_options::skip_existing);
  return old_file.string();
}

void take_over_pause(const std::string& pause_path) {
  const fs::path old_file = old_dir(core::get_data_dir()) / "pause";
  std::error_code ec;
  if (!fs::exists(old_file, ec) || fs::exists(pause_path, ec)) return;
  fs::rename(old_file, pause_path, ec);
  if (ec)
    HL_WARNING(logger(), "Could not take over the pause {}: {}", old_file.string(), ec.message());
}

std::size_t take_over_spool(Spool& spool, bool testing) {
  const fs::path old_file =
      old_dir(core::get_data_dir()) / (testing ? "spool-testing.sqlite" : "spool.sqlite");
  std::error_code ec;
  if (!fs::exists(old_file, ec)) return 0;
  std::size_t taken = 0;
  try {
    {
      Spool old(old_file.string());
      for (;;) {
        const auto batch = old.oldest(500);
        if (batch.empty()) break;
        for (const SpooledHeartbeat& entry : batch) {
          spool.push(entry.heartbeat);
          old.remove(entry.id);
          ++taken;
        }
      }
    }
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(old_file.string() + suffix, ec);
  } catch (const SpoolError& e) {
    HL_WARNING(logger(), "Could not take over the spool of {}: {}", OLD_APP_NAME, e.what());
  }
  if (taken > 0) {
    HL_INFO(logger(), "Took over {} heartbeats that {} had not sent yet", taken, OLD_APP_NAME);
  }
  return taken;
}

}  // namespace hl::watch
