// A private place for the KWin script: a folder only this user can enter and a file only this
// user can read, as KWin (running as the same user) reads the script from a path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hl::watch::kde {

// Creates `folder` (mode 0700) unless it exists; an existing one must be a real folder (not a
// symbolic link) owned by this user, and is set to 0700. Absent on success, else why not in
// plain words. Never throws.
[[nodiscard]] std::optional<std::string> make_private_folder(const std::filesystem::path& folder);

// Writes `text` to `path` (mode 0600, replacing its content; a symbolic link there is refused).
// Absent on success, else why not in plain words. Never throws.
[[nodiscard]] std::optional<std::string> write_private_file(const std::filesystem::path& path,
                                                            const std::string& text);

}  // namespace hl::watch::kde
