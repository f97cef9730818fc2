// Focus on KDE Plasma (KWin 5.27 and Plasma 6) from a KWin script that the watcher loads at run
// time over D-Bus (org.kde.kwin.Scripting) and that calls back on the watcher's own connection
// with the active window's app and caption (watchers/kde/script.h).
//
// Each watcher of a session owns one of the names org.hourlight.KWinFocus.slot0 to slot7 and
// loads the script of the same number (hourlight-focus-N, written to
// $XDG_RUNTIME_DIR/hourlight/kwin-focus-N.js, mode 0600), replacing a stale one that a watcher
// before it left, so that two watchers (a --testing one beside a normal one) never unload each
// other's script. When org.kde.KWin gets a new owner (KWin restarted), the script is loaded
// into the new KWin; focused() is absent until it reports.
#pragma once

#include "watchers/common/source.h"
#include "watchers/dbus/bus.h"

namespace hl::watch::kde {

// The focus source of KWin on `bus`, or why there is none (no KWin on the bus, the script
// refused, with KWin's answer). Keeps a reference to `bus`, which must outlive the source; the
// source unloads its script when destroyed. Makes blocking D-Bus calls of at most a second each
// (here, and when KWin returns). Never throws.
[[nodiscard]] Found<FocusSource> find_focus(dbus::Bus& bus);

}  // namespace hl::watch::kde
