#include "watchers/desktop/probe.h"

#include <cstdlib>

#include <fmt/format.h>

#include "watchers/gnome/focus.h"
#include "watchers/gnome/idle.h"
#include "watchers/kde/focus.h"
#include "watchers/wlroots/focus.h"

namespace hl::watch {
namespace {

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

// Tries `find` and keeps the source when it found one, else its reason under `label`.
template <typename Source, typename Find>
void try_source(std::unique_ptr<Source>& kept, std::vector<std::string>& not_found,
                const char* label, Find find) {
  if (kept) return;
  Found<Source> found = find();
  if (found.source) {
    kept = std::move(found.source);
  } else {
    not_found.push_back(fmt::format("{}: {}", label, found.why_not));
  }
}

// The session bus, connected on first use; null (with the reason noted) when there is none.
dbus::Bus* bus_of(Probe& probe, std::vector<std::string>& not_found, const char* label) {
  if (!probe.bus) {
    Found<dbus::Bus> bus = dbus::Bus::connect();
    if (!bus.source) {
      not_found.push_back(fmt::format("{}: {}", label, bus.why_not));
      return nullptr;
    }
    probe.bus = std::move(bus.source);
  }
  return probe.bus.get();
}

void probe_wayland(Probe& probe, core::Duration resolution) {
  wayland::Display& display = *probe.wayland;
  try_source(probe.focus, probe.focus_not_found, "wlr-foreign-toplevel-management",
             [&] { return wlroots::find_focus(display); });
  constexpr const char* KWIN = "KWin script (KDE Plasma)";
  constexpr const char* GNOME = "GNOME Shell extension";
  if (!probe.focus) {
    if (dbus::Bus* bus = bus_of(probe, probe.focus_not_found, KWIN)) {
      try_source(probe.focus, probe.focus_not_found, KWIN, [&] { return kde::find_focus(*bus); });
      try_source(probe.focus, probe.focus_not_found, GNOME,
                 [&] { return gnome::find_focus(*bus); });
    }
  }
  try_source(probe.idle, probe.idle_not_found, "ext-idle-notify-v1 or org_kde_kwin_idle",
             [&] { return wayland::find_idle(display, resolution); });
  constexpr const char* MUTTER = "org.gnome.Mutter.IdleMonitor";
  if (!probe.idle) {
    if (dbus::Bus* bus = bus_of(probe, probe.idle_not_found, MUTTER)) {
      try_source(probe.idle, probe.idle_not_found, MUTTER, [&] { return gnome::find_idle(*bus); });
    }
  }
}

}  // namespace

SessionSources Probe::sources() const {
  SessionSources s;
  if (x11) s.channels.push_back(x11.get());
  if (wayland) s.channels.push_back(wayland.get());
  if (bus) s.channels.push_back(bus.get());
  s.focus = focus.get();
  s.idle = idle.get();
  return s;
}

Probe probe_session(core::Duration resolution) {
  Probe probe;
  const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
  std::string wayland_problem;
  if (is_set(wayland_display)) {
    Found<wayland::Display> display = wayland::Display::connect();
    if (display.source) {
      probe.wayland = std::move(display.source);
      probe.session = fmt::format("Wayland ({})", wayland_display);
      probe_wayland(probe, resolution);
      return probe;
    }
    wayland_problem = display.why_not;
  }
  Found<x11::Session> x = x11::Session::connect();
  if (!x.source) {
    for (auto* list : {&probe.focus_not_found, &probe.idle_not_found}) {
      if (!wayland_problem.empty()) list->push_back("Wayland: " + wayland_problem);
      list->push_back("X11: " + x.why_not);
    }
    return probe;
  }
  probe.x11 = std::move(x.source);
  probe.session = fmt::format("X11 ({})", std::getenv("DISPLAY"));
  try_source(probe.focus, probe.focus_not_found, "X11",
             [&] { return x11::find_focus(*probe.x11); });
  try_source(probe.idle, probe.idle_not_found, "X11", [&] { return x11::find_idle(*probe.x11); });
  return probe;
}

void wait_until_ready(Probe& probe, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  const SessionSources sources = probe.sources();
  while ((probe.focus && !probe.focus->ready()) && std::chrono::steady_clock::now() < deadline) {
    auto timeout =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    wait_on_channels(sources.channels, std::min(timeout, std::chrono::milliseconds(100)));
  }
}

CheckReport check_report(Probe& probe) {
  std::string text = fmt::format(
      "Session: {}\n", probe.session.empty() ? "no desktop session found" : probe.session);
  const auto tried = [&](const std::vector<std::string>& reasons) {
    for (const std::string& r : reasons) text += "  not used: " + r + "\n";
  };
  bool focus_works = false, idle_works = false;
  if (probe.focus) {
    const auto window = probe.focus->focused();
    focus_works = probe.focus->ready();
    text += fmt::format("Focused window: {}\n", probe.focus->describe());
    text += !focus_works ? "  does not answer yet\n"
            : window ? fmt::format("  works: now \"{}\" — \"{}\"\n", window->app, window->title)
                     : "  works: no window has the focus now\n";
  } else {
    text += "Focused window: no source found, so windows are not recorded\n";
  }
  tried(probe.focus_not_found);
  if (probe.idle) {
    const auto idle = probe.idle->idle(std::chrono::steady_clock::now());
    idle_works = idle.has_value();
    text += fmt::format("Time away: {}\n", probe.idle->describe());
    text += idle ? fmt::format("  works: {:.1f} s since the last input\n",
                               core::duration_to_seconds(*idle))
                 : "  does not answer\n";
  } else {
    text += "Time away: no source found, so time away is not recorded\n";
  }
  tried(probe.idle_not_found);
  text += focus_works && idle_works ? "Both work.\n" : "Not everything works (see above).\n";
  return {text, focus_works && idle_works};
}

}  // namespace hl::watch
