/*
 * Turns a desktop's name into a running test desktop; a name added to the list needs its own
 * branch in start_desktop, which throws for names without one.
 */
#include <stdexcept>

#include "tests/watch_desktop/test_desktop.h"

namespace hl::watch::testing {

std::vector<std::string> desktop_names() { return {"x11", "sway", "kwin", "gnome"}; }

std::unique_ptr<TestDesktop> start_desktop(const std::string& name) {
  if (name == "x11") return start_x11_desktop();
  if (name == "sway") return start_sway_desktop();
  if (name == "kwin") return start_kwin_desktop();
  if (name == "gnome") return start_gnome_desktop();
  throw std::runtime_error("no test desktop called " + name);
}

}  // namespace hl::watch::testing
