#include "watchers/gnome/focus.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"
#include "watchers/gnome/extension.h"
#include "watchers/gnome/internal/extension_focus.h"
#include "watchers/gnome/internal/shell.h"

namespace hl::watch::gnome {
namespace {
using namespace std::chrono_literals;

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("gnome");
  return log;
}

// How long an extension that the Shell has just enabled may take to claim its bus name.
constexpr auto START_PATIENCE = 3s;
constexpr const char* UNTIL_THEN = "; until then only time away is recorded";

// Waits until the extension's name has an owner; false after START_PATIENCE.
bool wait_for_extension(dbus::Bus& bus) {
  const auto deadline = std::chrono::steady_clock::now() + START_PATIENCE;
  while (!bus.has_owner(FOCUS_BUS_NAME)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// What the person must do when the running Shell cannot run the extension, or empty when the
// extension runs (enabled now if it had to be).
std::string start_extension(dbus::Bus& bus) {
  const std::string name = fmt::format("the Hourlight GNOME Shell extension ({})", EXTENSION_UUID);
  const auto info = extension_info(bus, EXTENSION_UUID);
  if (!info) {
    return fmt::format(
        "GNOME Shell did not say whether it runs {}: log out and in once so that it loads it{}",
        name, UNTIL_THEN);
  }
  switch (info->state) {
    case ExtensionState::UNKNOWN:
      if (!extension_installed(EXTENSION_UUID)) {
        return fmt::format(
            "{} is not installed: install the hourlight-watch-desktop package, which brings it, "
            "then log out and in once{}",
            name, UNTIL_THEN);
      }
      return fmt::format(
          "{} was installed after this session began, and GNOME Shell loads extensions only when "
          "the session begins: log out and in once{}",
          name, UNTIL_THEN);
    case ExtensionState::OUT_OF_DATE: {
      const std::string version = shell_version(bus);
      return fmt::format(
          "{} that is installed is not made for this GNOME Shell{}: install the "
          "hourlight-watch-desktop package made for this system, then log out and in once{}",
          name, version.empty() ? "" : " (" + version + ")", UNTIL_THEN);
    }
    case ExtensionState::ERROR:
      return fmt::format(
          "GNOME Shell could not start {} ({}): log out and in once; if this stays, reinstall "
          "hourlight-watch-desktop{}",
          name, info->error.empty() ? "no reason given" : info->error, UNTIL_THEN);
    case ExtensionState::ENABLED:
      break;
    default:
      HL_INFO(logger(), "Enabling {}", name);
      if (!enable_extension(bus, EXTENSION_UUID)) {
        return fmt::format("GNOME Shell refused to enable {}: log out and in once{}", name,
                           UNTIL_THEN);
      }
      break;
  }
  if (wait_for_extension(bus)) return {};
  const auto after = extension_info(bus, EXTENSION_UUID);
  if (after && after->state == ExtensionState::ERROR) {
    return fmt::format("GNOME Shell could not start {} ({}): log out and in once{}", name,
                       after->error.empty() ? "no reason given" : after->error, UNTIL_THEN);
  }
  return fmt::format(
      "GNOME Shell did not start {} when asked to: check that extensions are switched on (in the "
      "Extensions app), then log out and in once{}",
      name, UNTIL_THEN);
}

}  // namespace

Found<FocusSource> find_focus(dbus::Bus& bus) {
  try {
    auto source = std::make_unique<ExtensionFocus>(bus);
    if (source->online()) return {std::move(source), {}};
    if (!bus.has_owner("org.gnome.Shell")) {
      return {nullptr,
              "GNOME Shell is not running in this session (no org.gnome.Shell on the "
              "session bus)"};
    }
    const std::string why_not = start_extension(bus);
    if (why_not.empty()) return {std::move(source), {}};
    notify(bus, "Hourlight does not see your windows yet", why_not + ".");
    return {nullptr, why_not};
  } catch (const sdbus::Error& e) {
    return {nullptr,
            "the session bus refused to follow the GNOME Shell extension: " + e.getMessage()};
  }
}

}  // namespace hl::watch::gnome
