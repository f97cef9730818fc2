#include "watchers/gnome/internal/shell.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "core/log.h"

namespace hl::watch::gnome {
namespace {
namespace fs = std::filesystem;

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("gnome");
  return log;
}

constexpr const char* SHELL_NAME = "org.gnome.Shell";
constexpr const char* SHELL_PATH = "/org/gnome/Shell";
constexpr const char* EXTENSIONS_INTERFACE = "org.gnome.Shell.Extensions";
constexpr auto CALL_TIMEOUT = std::chrono::seconds(1);

// GNOME Shell's ExtensionUtils.ExtensionState, as GetExtensionInfo reports it (a double).
ExtensionState state_of(double value) {
  switch (static_cast<int>(value)) {
    case 1:
      return ExtensionState::ENABLED;
    case 2:
      return ExtensionState::DISABLED;
    case 3:
      return ExtensionState::ERROR;
    case 4:
      return ExtensionState::OUT_OF_DATE;
    case 6:
      return ExtensionState::INITIALIZED;
    default:
      return ExtensionState::OTHER;
  }
}

std::vector<fs::path> data_dirs() {
  std::vector<fs::path> dirs;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data_home != nullptr && *data_home != '\0') {
    dirs.emplace_back(data_home);
  } else if (home != nullptr && *home != '\0') {
    dirs.push_back(fs::path(home) / ".local/share");
  }
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::stringstream list(
      data_dirs != nullptr && *data_dirs != '\0' ? data_dirs : "/usr/local/share:/usr/share");
  std::string dir;
  while (std::getline(list, dir, ':')) {
    if (!dir.empty()) dirs.emplace_back(dir);
  }
  return dirs;
}

}  // namespace

std::optional<ExtensionInfo> extension_info(dbus::Bus& bus, const std::string& uuid) {
  try {
    auto shell = sdbus::createProxy(bus.connection(), SHELL_NAME, SHELL_PATH);
    std::map<std::string, sdbus::Variant> info;
    shell->callMethod("GetExtensionInfo")
        .onInterface(EXTENSIONS_INTERFACE)
        .withTimeout(CALL_TIMEOUT)
        .withArguments(uuid)
        .storeResultsTo(info);
    ExtensionInfo result;
    if (const auto state = info.find("state"); state != info.end()) {
      result.state = state_of(state->second.get<double>());
    }
    if (const auto error = info.find("error"); error != info.end()) {
      result.error = error->second.get<std::string>();
    }
    return result;
  } catch (const sdbus::Error& e) {
    HL_DEBUG(logger(), "GetExtensionInfo({}) failed: {}", uuid, e.getMessage());
    return std::nullopt;
  }
}

bool enable_extension(dbus::Bus& bus, const std::string& uuid) {
  try {
    auto shell = sdbus::createProxy(bus.connection(), SHELL_NAME, SHELL_PATH);
    bool taken = false;
    shell->callMethod("EnableExtension")
        .onInterface(EXTENSIONS_INTERFACE)
        .withTimeout(CALL_TIMEOUT)
        .withArguments(uuid)
        .storeResultsTo(taken);
    return taken;
  } catch (const sdbus::Error& e) {
    HL_DEBUG(logger(), "EnableExtension({}) failed: {}", uuid, e.getMessage());
    return false;
  }
}

std::string shell_version(dbus::Bus& bus) {
  try {
    auto shell = sdbus::createProxy(bus.connection(), SHELL_NAME, SHELL_PATH);
    sdbus::Variant version;
    shell->callMethod("Get")
        .onInterface("org.freedesktop.DBus.Properties")
        .withTimeout(CALL_TIMEOUT)
        .withArguments(std::string("org.gnome.Shell"), std::string("ShellVersion"))
        .storeResultsTo(version);
    return version.get<std::string>();
  } catch (const sdbus::Error& e) {
    HL_DEBUG(logger(), "The Shell's version is not known: {}", e.getMessage());
    return {};
  }
}

bool notify(dbus::Bus& bus, const std::string& summary, const std::string& body) {
  try {
    auto notifications = sdbus::createProxy(bus.connection(), "org.freedesktop.Notifications",
                                            "/org/freedesktop/Notifications");
    uint32_t id = 0;
    notifications->callMethod("Notify")
        .onInterface("org.freedesktop.Notifications")
        .withTimeout(CALL_TIMEOUT)
        .withArguments(std::string("Hourlight"), uint32_t{0}, std::string(), summary, body,
                       std::vector<std::string>{}, std::map<std::string, sdbus::Variant>{},
                       int32_t{-1})
        .storeResultsTo(id);
    return true;
  } catch (const sdbus::Error& e) {
    HL_WARNING(logger(), "Could not show a desktop notification: {}", e.getMessage());
    return false;
  }
}

bool extension_installed(const std::string& uuid) {
  std::error_code ec;
  for (const fs::path& dir : data_dirs()) {
    if (fs::exists(dir / "gnome-shell/extensions" / uuid / "metadata.json", ec)) return true;
  }
  return false;
}

}  // namespace hl::watch::gnome
