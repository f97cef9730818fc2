/*
 * Maps a request path to a file below a fixed root and answers with its content. The root is made
 * canonical once, in the constructor. resolve checks the text of the path, builds a candidate,
 * follows its links on disk and then checks that the result is still below the root. serve works
 * with what resolve returns and answers a matching ETag before it opens the file. The members do
 * not change after construction, so concurrent requests share no mutable state here.
 */
#include "server/http/static_files.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "server/http/status.h"

namespace hl::server {
namespace fs = std::filesystem;
namespace {

// True when every segment of the relative path is a plain name: no "..", no absolute start, no
// NUL. Empty and "." segments are skipped by the caller.
bool is_safe_relative(std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return false;
  if (!relative.empty() && relative.front() == '/') return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    // Whole segments are compared, so "a/../b" is refused while "a..b" passes.
    if (relative.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// True when `inner` is `outer` or lies below it (both canonical).
bool is_within(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    // Compares whole path components, not text: "/srv/ui2" is not within "/srv/ui", although its
    // text begins the same.
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

}  // namespace

std::string content_type_for(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".webmanifest", "application/manifest+json"},
  };
  std::string ext = file.extension().string();
  // Lower case first, so that "LOGO.PNG" finds ".png". A name without an extension gives an empty
  // string and falls to the default type.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

StaticDir::StaticDir(fs::path root) : root_(std::move(root)) {
  std::error_code ec;
  // A root that is missing now stays missing for this object, even if the directory is created
  // later; the empty path marks that state.
  if (fs::is_directory(root_, ec)) canonical_root_ = fs::canonical(root_, ec);
  if (ec) canonical_root_.clear();
}

std::optional<fs::path> StaticDir::resolve(std::string_view relative) const {
  if (canonical_root_.empty() || !is_safe_relative(relative)) return std::nullopt;
  fs::path candidate = canonical_root_;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const auto segment = relative.substr(start, end - start);
    // "css//./app.css" becomes css/app.css below the root. An empty path leaves the root itself,
    // which the regular-file test below turns down.
    if (!segment.empty() && segment != ".") candidate /= fs::path(std::string(segment));
    start = end + 1;
  }
  std::error_code ec;
  const fs::path real = fs::canonical(candidate, ec);
  // Tested after canonical has followed the links, so a link that leads out of the root is judged
  // by its target. A path that does not exist has already set ec.
  if (ec || !is_within(canonical_root_, real) || !fs::is_regular_file(real, ec)) {
    return std::nullopt;
  }
  return real;
}

bool StaticDir::serve(std::string_view relative, const httplib::Request& req,
                      httplib::Response& res) const {
  const auto file = resolve(relative);
  if (!file) return false;
  std::error_code ec;
  const auto size = fs::file_size(*file, ec);
  const auto mtime = fs::last_write_time(*file, ec);
  if (ec) return false;
  // Both numbers are in hexadecimal: a 4096-byte file gets a tag that begins with 1000. A new size
  // or modification time gives a new tag.
  const std::string etag = fmt::format("\"{:x}-{:x}\"", size, mtime.time_since_epoch().count());
  res.set_header("ETag", etag);
  res.set_header("Cache-Control", "no-cache");
  if (req.get_header_value("If-None-Match") == etag) {
    res.status = http_status::NOT_MODIFIED;
    return true;
  }
  std::ifstream in(*file, std::ios::binary);
  if (!in) return false;
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  res.status = http_status::OK;
  res.body = std::move(body);
  res.set_header("Content-Type", content_type_for(*file));
  return true;
}

}  // namespace hl::server
