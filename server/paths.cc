/*
 * Finds the directories of served files by testing candidates built from the running program's
 * location and, when HL_SOURCE_DIR is defined at build time, from the source tree.
 */
#include "server/paths.h"

#include <string>
#include <vector>

namespace hl::server {
namespace fs = std::filesystem;
namespace {

fs::path first_existing(const std::vector<fs::path>& candidates) {
  std::error_code ec;
  for (const auto& c : candidates) {
    // An empty path marks a candidate that does not apply, such as an undefined source tree. With
    // `ec` given, a path that cannot be examined counts as absent instead of throwing.
    if (!c.empty() && fs::is_directory(c, ec)) return c;
  }
  return candidates.empty() ? fs::path() : candidates.front();
}

fs::path source_dir() {
#ifdef HL_SOURCE_DIR
  return fs::path(HL_SOURCE_DIR);
#else
  return {};
#endif
}

}  // namespace

fs::path program_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

fs::path find_static_dir() {
  const fs::path dir = program_dir();
  return first_existing({dir / "static", dir / "../share/hourlight/static",
                         source_dir().empty() ? fs::path() : source_dir() / "server/static"});
}

fs::path find_apidocs_dir() {
  const fs::path dir = program_dir();
  return first_existing({dir / "apidocs", dir / "../share/hourlight/apidocs",
                         source_dir().empty()
                             ? fs::path()
                             : source_dir() / "webui/apidocs/node_modules/swagger-ui-dist"});
}

}  // namespace hl::server
