#include "watchers/gnome/focus.h"

namespace hl::watch::gnome {

Found<FocusSource> find_focus(dbus::Bus&) { return {nullptr, "not read yet"}; }

}  // namespace hl::watch::gnome
