// Desktop sessions started headless for the watcher's end-to-end tests: X11 (Xvfb, openbox,
// xterm, xdotool), sway, KWin and GNOME Shell. Each gives the environment the watcher runs with,
// opens windows of a chosen app and title, moves the focus, retitles, and makes input that
// resets the idle time. Every process is started and ended by its own pid (the destructor ends
// them, also when a test fails half-way); a compositor that refuses root runs as a throwaway
// user.
//
//   std::unique_ptr<TestDesktop> desktop = start_desktop("sway");
//   const std::string alpha = desktop->open_window("AlphaApp", "alpha one");
//   desktop->activate(alpha);
//   desktop->input();
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/watch_desktop/child.h"

namespace hl::watch::testing {

class TestDesktop {
 public:
  virtual ~TestDesktop() = default;
  // The variables the watcher needs in this session (DISPLAY or WAYLAND_DISPLAY,
  // XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_TYPE, ...), merged over the test's
  // own per-user directories.
  [[nodiscard]] virtual std::map<std::string, std::string> session_env() const = 0;
  // Opens a window whose app (Wayland app_id, X11 WM_CLASS class) is `app`, titled `title`, and
  // waits until it is shown. Returns a handle for the calls below. Throws std::runtime_error.
  virtual std::string open_window(const std::string& app, const std::string& title) = 0;
  // Gives `window` the focus and waits until the compositor reports it focused.
  virtual void activate(const std::string& window) = 0;
  // Sets the title of `window`.
  virtual void retitle(const std::string& window, const std::string& title) = 0;
  // Keyboard or pointer input that resets the session's idle time; returns once it was made.
  virtual void input() = 0;
  // Restarts what the watcher reads the focus from (sway reloads, KWin replaces itself, the
  // GNOME extension is disabled and enabled again); false when this desktop has no such step.
  virtual bool restart_focus_source() { return false; }
  // Ends the session (the compositor exits); false when this desktop cannot.
  virtual bool end_session() { return false; }
};

// The desktops by name: "x11", "sway", "kwin", "gnome".
[[nodiscard]] std::vector<std::string> desktop_names();
// Starts the desktop `name`. Throws std::runtime_error when it cannot start.
[[nodiscard]] std::unique_ptr<TestDesktop> start_desktop(const std::string& name);

// One factory per desktop, each in its own source file.
[[nodiscard]] std::unique_ptr<TestDesktop> start_x11_desktop();
[[nodiscard]] std::unique_ptr<TestDesktop> start_sway_desktop();
[[nodiscard]] std::unique_ptr<TestDesktop> start_kwin_desktop();
[[nodiscard]] std::unique_ptr<TestDesktop> start_gnome_desktop();

}  // namespace hl::watch::testing
