// GNOME Shell 43 and later, headless, for the watcher's end-to-end tests: a private session bus
// and a stand-in system bus (dbus-daemon), then gnome-shell --headless --wayland with private
// XDG directories and settings (GSETTINGS_BACKEND=keyfile). The companion extension comes from
// the build tree (<build>/gnome-shell-extension/<variant>/), in the variant for the installed
// Shell; a test-only extension switches on the Shell's unsafe mode so that Eval moves the focus.
//
//   auto desktop = start_gnome_desktop(GnomeSetup{.extension_enabled = false});
//   desktop->eval("global.display.focus_window?.get_title()");   // "(true, '\"alpha one\"')"
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/watch_desktop/test_desktop.h"

namespace hl::watch::testing {

struct GnomeSetup {
  bool extension_installed = true;  // the companion extension is in the person's extensions
  bool extension_enabled = true;    // ...and listed in enabled-extensions when the Shell starts
};

class GnomeDesktop : public TestDesktop {
 public:
  // Runs `script` in the Shell (org.gnome.Shell.Eval); the reply as gdbus prints it,
  // "(true, 'RESULT')" when it ran. Throws std::runtime_error when gdbus fails.
  virtual std::string eval(const std::string& script) = 0;
  // The Shell's state of the companion extension (GetExtensionInfo's "state": 1 enabled,
  // 2 disabled, ...; 0 when the Shell does not know it).
  virtual int extension_state() = 0;
  // True when the companion extension's bus name has an owner.
  virtual bool extension_running() = 0;
  // The notifications sent to the session's org.freedesktop.Notifications so far, each as
  // {"app": ..., "summary": ..., "body": ...}.
  [[nodiscard]] virtual std::vector<std::string> notifications() const = 0;
};

// Starts GNOME Shell headless with `setup`. Throws std::runtime_error when it cannot start.
[[nodiscard]] std::unique_ptr<GnomeDesktop> start_gnome_desktop(const GnomeSetup& setup);

}  // namespace hl::watch::testing
