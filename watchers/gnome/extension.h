// What the companion GNOME Shell extension (extension/focus.js) exports on the session bus,
// and its uuid, which the build reads from here for the extension's metadata.json.
//
//   org.hourlight.Focus  /org/hourlight/Focus  org.hourlight.Focus
//     Get() → (s app, s title)     the focused window now; both empty when no window has it
//     signal Changed(s app, s title)
#pragma once

namespace hl::watch::gnome {

constexpr const char* EXTENSION_UUID = "focus@hourlight";
constexpr const char* FOCUS_BUS_NAME = "org.hourlight.Focus";
constexpr const char* FOCUS_PATH = "/org/hourlight/Focus";
constexpr const char* FOCUS_INTERFACE = "org.hourlight.Focus";

}  // namespace hl::watch::gnome
