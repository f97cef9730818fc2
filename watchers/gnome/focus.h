// Focus on GNOME Shell (43 and later) from the companion Shell extension, which exports the
// focused window's app id and title on the session bus. When the extension is installed but
// not enabled, the watcher enables it through the Shell's own interface, and when the Shell
// cannot load it before the next login, says so once in a desktop notification.
#pragma once

#include "watchers/common/source.h"
#include "watchers/dbus/bus.h"

namespace hl::watch::gnome {

// The focus source of GNOME Shell on `bus`, or why there is none, worded as what the person
// must do (log out and in once); in that case it also sends the desktop notification. Enables
// the extension when the Shell has it but not enabled, and then waits up to 3 s for it to
// start; every call it makes blocks for at most a second. The source reads the extension
// once it runs and again whenever it restarts. Keeps a reference to `bus`. Never throws.
[[nodiscard]] Found<FocusSource> find_focus(dbus::Bus& bus);

}  // namespace hl::watch::gnome
