#include <stdexcept>

#include "tests/watch_desktop/test_desktop.h"

namespace hl::watch::testing {

std::unique_ptr<TestDesktop> start_sway_desktop() {
  throw std::runtime_error("the sway test desktop is not written yet");
}

}  // namespace hl::watch::testing
