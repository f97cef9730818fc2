// Custom static pages: directories that the user names in the settings (page name -> directory)
// and that are served under /pages/<name>/. GET /pages/ lists the page names.
//
//   CustomStaticPages pages({{"w", "/home/me/watcher-ui"}}, json);
//   pages.handle(req, res);   // for any request whose path starts with "/pages/"
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>

#include "server/http/json_provider.h"
#include "server/http/static_files.h"

namespace hl::server {

// Page name -> directory path, in the order of the settings.
using CustomStaticMap = std::vector<std::pair<std::string, std::string>>;

// `text` with &, <, >, " and ' replaced by character references.
[[nodiscard]] std::string html_escape(std::string_view text);

class CustomStaticPages {
 public:
  CustomStaticPages(const CustomStaticMap& pages, const CustomJSONProvider& json);

  // Answers a GET or HEAD whose path starts with "/pages": the list of names at "/pages/", a
  // redirect from "/pages" and "/pages/<name>" to the path with a trailing slash, the file
  // inside the page's directory (index.html for an empty path), 404 for a file that is not
  // there or a path that leaves the directory, and for an unknown name 404 with the text
  // "Static content: {path} of watcher: {name} not found!" (both HTML-escaped). Thread-safe.
  void handle(const httplib::Request& req, httplib::Response& res) const;

 private:
  std::vector<std::pair<std::string, StaticDir>> pages_;
  const CustomJSONProvider& json_;
};

}  // namespace hl::server
