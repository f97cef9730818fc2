// Finds the sources of the running desktop session by probing what it offers, not by reading
// the desktop's name. On Wayland (WAYLAND_DISPLAY): focus from the first that answers of
// wlr-foreign-toplevel-management, a KWin script, the GNOME Shell extension; idle from the first
// of ext-idle-notify-v1, org_kde_kwin_idle, org.gnome.Mutter.IdleMonitor. Otherwise X11
// (DISPLAY) for both. Every source tried and why it did not answer is kept for --check and the
// log.
//
//   Probe probe = probe_session(settings.poll);
//   Watcher watcher(settings, probe.sources(), ...);
//
// Not thread-safe: the loop's thread uses the result.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/time.h"
#include "watchers/common/watcher.h"
#include "watchers/dbus/bus.h"
#include "watchers/wayland/display.h"
#include "watchers/x11/sources.h"

namespace hl::watch {

struct Probe {
  std::string session;                       // "Wayland (wayland-1)", "X11 (:0)", or empty
  std::vector<std::string> focus_not_found;  // "<source>: <why not>", in the order tried
  std::vector<std::string> idle_not_found;
  std::unique_ptr<x11::Session> x11;
  std::unique_ptr<wayland::Display> wayland;
  std::unique_ptr<dbus::Bus> bus;
  std::unique_ptr<FocusSource> focus;
  std::unique_ptr<IdleSource> idle;

  // The sources and the connections they read, for the Watcher.
  [[nodiscard]] SessionSources sources() const;
};

// Probes the session; `resolution` is how finely notification-based idle sources learn the end
// of input. Never throws: what cannot be used is listed in the *_not_found members.
[[nodiscard]] Probe probe_session(core::Duration resolution);

// Runs the session's connections until both sources are ready or `patience` passes (a KWin
// script reports once it has started).
void wait_until_ready(Probe& probe, std::chrono::milliseconds patience);

// The report of --check, in plain words, as printed; `works` tells whether both sources work.
struct CheckReport {
  std::string text;
  bool works = false;
};
[[nodiscard]] CheckReport check_report(Probe& probe);

}  // namespace hl::watch
