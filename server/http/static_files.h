// Files served from a directory: the user interface at "/", the custom pages under /pages/ and
// the API viewer's files. A request path is resolved inside the directory and refused when it
// would leave it in any way: ".." segments (also when sent percent-encoded, since the HTTP layer
// decodes the path first), absolute paths, NUL bytes, or symbolic links whose target lies
// outside the directory. A refused path reads nothing.
//
//   StaticDir ui("/usr/share/hourlight/static");
//   if (!ui.serve("css/app.css", req, res)) res.status = 404;
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

namespace hl::server {

// The content type for a file name by its extension ("application/octet-stream" when unknown).
[[nodiscard]] std::string content_type_for(const std::filesystem::path& file);

class StaticDir {
 public:
  // `root` need not exist; a missing root serves nothing.
  explicit StaticDir(std::filesystem::path root);

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  [[nodiscard]] bool exists() const { return !canonical_root_.empty(); }

  // The regular file that `relative` (slash-separated, already percent-decoded) names inside
  // the root, resolved through symbolic links; nothing when the path is unsafe, leaves the root
  // or names no regular file. Thread-safe.
  [[nodiscard]] std::optional<std::filesystem::path> resolve(std::string_view relative) const;

  // Answers the file with its content type, an ETag (size and modification time) and a 304 for
  // a matching If-None-Match. HEAD gets the headers only. Returns false (res untouched) when
  // resolve() finds nothing or the file cannot be read. Thread-safe.
  bool serve(std::string_view relative, const httplib::Request& req, httplib::Response& res) const;

 private:
  const std::filesystem::path root_;
  std::filesystem::path canonical_root_;  // empty when the root does not exist
};

}  // namespace hl::server
