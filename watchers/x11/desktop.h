// The X11 desktop as the watcher sees it, over one xcb connection: the focused window
// (_NET_ACTIVE_WINDOW of the root window), its class and title, the time since the last input
// (MIT-SCREEN-SAVER), and property-change events that say when any of them changed.
//
//   auto desktop = Desktop::connect();              // throws NoDisplay
//   desktop->follow(*desktop->active_window());
//   poll({desktop->fd(), POLLIN}, ...); if (desktop->take_changes()) ...re-read...
//
// Not thread-safe: one thread uses a Desktop.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/time.h"
#include "watchers/common/source.h"

namespace hl::watch::x11 {

// No X display can be used. The message is the one line to tell the user.
class NoDisplay : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Desktop {
 public:
  // Connects to the display named by DISPLAY and asks for property changes of the root window.
  // Throws NoDisplay saying why it cannot ("DISPLAY is not set").
  static std::unique_ptr<Desktop> connect();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // The connection's file descriptor, readable when events arrive.
  [[nodiscard]] int fd() const;
  // True once the connection to the X server is lost.
  [[nodiscard]] bool broken() const;
  // The focused window, or absent when there is none (0x0, as window managers set it between
  // switches) or the window manager does not say.
  [[nodiscard]] std::optional<xcb_window_t> active_window();
  // The class (the app) and title (_NET_WM_NAME, else WM_NAME) of `window`, UTF-8; empty texts
  // for a window that is gone.
  [[nodiscard]] WindowText read(xcb_window_t window);
  // True when the X server has the MIT-SCREEN-SAVER extension, which idle() reads.
  [[nodiscard]] bool has_idle() const { return has_screensaver_; }
  // The time since the last keyboard or mouse input; absent without MIT-SCREEN-SAVER.
  [[nodiscard]] std::optional<core::Duration> idle();
  // Asks for the property changes of `window` (and stops asking for the previous one's).
  void follow(xcb_window_t window);
  // Reads every pending event; true when the focus or the followed window's title or class
  // changed since the last call.
  [[nodiscard]] bool take_changes();

 private:
  Desktop(xcb_connection_t* connection, int screen);
  [[nodiscard]] std::optional<std::pair<xcb_atom_t, std::string>> property(xcb_window_t window,
                                                                           xcb_atom_t name,
                                                                           xcb_atom_t type);

  xcb_connection_t* const connection_;
  const int screen_;
  xcb_window_t root_ = 0;
  xcb_ewmh_connection_t ewmh_{};
  xcb_atom_t compound_text_ = 0;
  bool has_screensaver_ = false;
  xcb_window_t followed_ = 0;
};

}  // namespace hl::watch::x11
