// The first start after hl-watch-x11: its configuration file, its pause and what its spool still
// holds pass to hl-watch-desktop, so nothing set or recorded is lost by the change of program.
//
//   take_over_configuration();                 // before the configuration is read
//   take_over_pause(pause_path);
//   take_over_spool(spool, testing);           // before the sender starts
#pragma once

#include <string>

#include "watchers/common/spool.h"

namespace hl::watch {

// Copies hl-watch-x11.toml to hl-watch-desktop.toml when the latter does not exist yet (the old
// file stays, for the old program). Returns the old file's path when it copied one, else empty.
// Throws core::DirectoryError or std::filesystem::filesystem_error.
std::string take_over_configuration();

// Moves hl-watch-x11's pause file to `pause_path` when there is none there yet.
void take_over_pause(const std::string& pause_path);

// Appends what hl-watch-x11's spool (the testing one with `testing`) still holds to `spool`,
// oldest first, then removes the old file. Returns the number of heartbeats taken over. A spool
// that cannot be read is left in place with a warning.
std::size_t take_over_spool(Spool& spool, bool testing);

}  // namespace hl::watch
