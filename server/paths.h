// Where the server finds the files it serves: the user interface (a directory "static") and the
// API viewer's files (a directory "apidocs"). Each is looked up beside the program first, so an
// installed or copied program serves its own files, then in the source tree it was built from:
//   user interface: <program dir>/static, <program dir>/../share/hourlight/static,
//                   <source tree>/server/static (written by the web UI's build)
//   API viewer:     <program dir>/apidocs, <program dir>/../share/hourlight/apidocs,
//                   <source tree>/webui/apidocs/node_modules/swagger-ui-dist
// The first candidate that exists as a directory wins; when none exists the first candidate is
// returned (and serves nothing).
#pragma once

#include <filesystem>

namespace hl::server {

// The directory of the running program (from /proc/self/exe); empty when it cannot be found.
[[nodiscard]] std::filesystem::path program_dir();

[[nodiscard]] std::filesystem::path find_static_dir();
[[nodiscard]] std::filesystem::path find_apidocs_dir();

}  // namespace hl::server
