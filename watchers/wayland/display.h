// The Wayland display (WAYLAND_DISPLAY) as a channel of the watcher's loop, with the globals
// the compositor announced, and the idle sources built on it: ext-idle-notify-v1 (KWin, newer
// wlroots) first, else org_kde_kwin_idle (KWin, sway 1.7).
//
//   Found<Display> display = Display::connect();
//   Found<IdleSource> idle = find_idle(*display.source, std::chrono::seconds(1));
//
// The loop serves the display as the Wayland client library requires of a poll loop: prepare()
// announces the read (wl_display_prepare_read, after dispatching what is already queued) and
// flushes the requests; dispatch() reads (or cancels the read) and dispatches the events.
// Sources built on a display keep a reference to it and must be destroyed before it.
//
// Not thread-safe: the loop's thread uses it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"
#include "watchers/common/source.h"

struct wl_display;
struct wl_registry;
struct wl_interface;

namespace hl::watch::wayland {

class Display : public Channel {
 public:
  // A global object the compositor announced: its registry name, interface and version.
  struct Global {
    std::uint32_t name = 0;
    std::string interface;
    std::uint32_t version = 0;
  };

  // Connects to the compositor named by WAYLAND_DISPLAY and reads its globals (one roundtrip).
  // Never throws: without a Wayland session, `why_not` says why.
  static Found<Display> connect();
  ~Display() override;
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  [[nodiscard]] wl_display* display() const { return display_; }
  // The globals announced so far (and not removed), in the order announced.
  [[nodiscard]] const std::vector<Global>& globals() const { return globals_; }
  // The version the compositor offers of the global `interface`, 0 when it offers none.
  [[nodiscard]] unsigned version_of(std::string_view interface) const;
  // Binds the first global of `interface` at the lower of its version and `max_version`; the
  // new proxy (owned by the caller, who sets its listener), or null when there is none.
  [[nodiscard]] void* bind(const wl_interface& interface, std::uint32_t max_version);
  // Sends the queued requests and waits until the compositor has answered them all, dispatching
  // what arrives; false (and closed() true) when the connection failed. Only for setting up a
  // source: it blocks.
  bool roundtrip();

  int prepare(short& events, std::chrono::milliseconds& timeout) override;
  void dispatch(short revents) override;
  [[nodiscard]] bool closed() const override { return closed_; }
  [[nodiscard]] std::string name() const override;

 private:
  Display(wl_display* display, std::string socket);
  // Marks the display closed when the client library reports a fatal error (logged once).
  void check_error(const char* when);
  static void on_global(void* data, wl_registry* registry, std::uint32_t name,
                        const char* interface, std::uint32_t version);
  static void on_global_remove(void* data, wl_registry* registry, std::uint32_t name);

  wl_display* const display_;
  const std::string socket_;
  wl_registry* registry_ = nullptr;
  std::vector<Global> globals_;
  bool reading_ = false;  // a read was announced (prepare()) and not yet done or cancelled
  bool closed_ = false;
};

// The idle source of this display; `resolution` is how finely the end of input is known (the
// short idle notification it asks for). Needs a wl_seat. Keeps a reference to `display`.
// Never throws.
[[nodiscard]] Found<IdleSource> find_idle(Display& display, core::Duration resolution);

}  // namespace hl::watch::wayland
