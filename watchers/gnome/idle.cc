#include "watchers/gnome/idle.h"

namespace hl::watch::gnome {

Found<IdleSource> find_idle(dbus::Bus&) { return {nullptr, "not read yet"}; }

}  // namespace hl::watch::gnome
