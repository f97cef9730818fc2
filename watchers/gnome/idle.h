// Idle on GNOME from Mutter's org.gnome.Mutter.IdleMonitor (GetIdletime).
#pragma once

#include "watchers/common/source.h"
#include "watchers/dbus/bus.h"

namespace hl::watch::gnome {

// The idle source of Mutter on `bus`, or why there is none. Keeps a reference to `bus`. Never
// throws.
[[nodiscard]] Found<IdleSource> find_idle(dbus::Bus& bus);

}  // namespace hl::watch::gnome
