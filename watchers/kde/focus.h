// Focus on KDE Plasma (KWin 5.27 and Plasma 6) from a KWin script that the watcher loads at run
// time over D-Bus (org.kde.kwin.Scripting) and that calls back on a name the watcher owns with
// the active window's app and caption.
#pragma once

#include "watchers/common/source.h"
#include "watchers/dbus/bus.h"

namespace hl::watch::kde {

// The focus source of KWin on `bus`, or why there is none (no KWin on the bus, the script
// refused). Keeps a reference to `bus`. Never throws.
[[nodiscard]] Found<FocusSource> find_focus(dbus::Bus& bus);

}  // namespace hl::watch::kde
