// What the watcher asks GNOME Shell about its extensions (org.gnome.Shell.Extensions), and the
// desktop notification it sends when the person must act. Every call blocks for at most a
// second.
#pragma once

#include <optional>
#include <string>

#include "watchers/dbus/bus.h"

namespace hl::watch::gnome {

// The Shell's ExtensionState values that the watcher tells apart.
enum class ExtensionState { UNKNOWN, ENABLED, DISABLED, ERROR, OUT_OF_DATE, INITIALIZED, OTHER };

struct ExtensionInfo {
  ExtensionState state = ExtensionState::UNKNOWN;  // UNKNOWN: the running Shell has not loaded it
  std::string error;                               // the Shell's reason, in state ERROR
};

// The running Shell's view of extension `uuid`; absent when the Shell does not answer.
[[nodiscard]] std::optional<ExtensionInfo> extension_info(dbus::Bus& bus, const std::string& uuid);

// Asks the Shell to enable extension `uuid` (it saves the choice in the person's settings); true
// when the Shell took it, false when it does not know the extension or does not answer.
bool enable_extension(dbus::Bus& bus, const std::string& uuid);

// The Shell's version ("43.9"), empty when it does not say.
[[nodiscard]] std::string shell_version(dbus::Bus& bus);

// Sends a desktop notification (org.freedesktop.Notifications.Notify) from "Hourlight"; false
// when no notification service took it.
bool notify(dbus::Bus& bus, const std::string& summary, const std::string& body);

// True when a folder of extension `uuid` exists where GNOME Shell looks for extensions
// ($XDG_DATA_HOME, else ~/.local/share, then each of $XDG_DATA_DIRS, else /usr/local/share and
// /usr/share, each followed by gnome-shell/extensions/).
[[nodiscard]] bool extension_installed(const std::string& uuid);

}  // namespace hl::watch::gnome
