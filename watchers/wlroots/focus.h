// Focus on wlroots compositors (sway, Hyprland, river, labwc, Wayfire) from
// wlr-foreign-toplevel-management: every toplevel's app_id and title, and which one is
// activated.
#pragma once

#include "watchers/common/source.h"
#include "watchers/wayland/display.h"

namespace hl::watch::wlroots {

// The focus source of `display`, or why there is none (the compositor does not offer
// zwlr_foreign_toplevel_manager_v1). Keeps a reference to `display`. Never throws.
[[nodiscard]] Found<FocusSource> find_focus(wayland::Display& display);

}  // namespace hl::watch::wlroots
