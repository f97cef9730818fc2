/*
 * Serves the user's page directories under /pages/ and writes the escaped text that its answers
 * need. handle() splits the path after the prefix into a page name and a file, finds the directory
 * by name and leaves the file itself to StaticDir. The page list is built once in the constructor
 * and only read afterwards.
 */
#include "server/http/custom_static.h"

#include <cctype>

#include <fmt/format.h>

#include "server/http/status.h"

namespace hl::server {
namespace {

// A path segment percent-encoded for a Location header (unreserved characters stay).
std::string encode_segment(std::string_view segment) {
  std::string out;
  // Bytes are taken as unsigned, so each escape has two digits: a space gives %20, the byte 0xC3
  // gives %C3.
  for (unsigned char c : segment) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // One pass over the input, so the "&" of an inserted reference is not escaped again.
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Only a reference to `json` is kept, so the provider must outlive this object.
CustomStaticPages::CustomStaticPages(const CustomStaticMap& pages, const CustomJSONProvider& json)
    : json_(json) {
  for (const auto& [name, dir] : pages) pages_.emplace_back(name, StaticDir(dir));
}

void CustomStaticPages::handle(const httplib::Request& req, httplib::Response& res) const {
  constexpr std::string_view prefix = "/pages/";
  const std::string_view path = req.path;
  if (path == "/pages") {
    res.set_redirect("/pages/", 308);
    return;
  }
  // Needs a path that starts with "/pages/": substr throws on one shorter than the prefix.
  const std::string_view rest = path.substr(prefix.size());
  if (rest.empty()) {
    core::Json names = core::Json::array();
    for (const auto& page : pages_) names.push_back(page.first);
    res.set_content(json_.dumps(names), "application/json");
    return;
  }
  const size_t slash = rest.find('/');
  const std::string name(rest.substr(0, slash));
  if (slash == std::string_view::npos) {
    // The request path is already decoded, so the name is encoded again: "my page" goes to
    // "/pages/my%20page/". The name is not looked up yet; an unknown one gets its 404 after the
    // redirect.
    res.set_redirect(fmt::format("/pages/{}/", encode_segment(name)), 308);
    return;
  }
  std::string file(rest.substr(slash + 1));
  if (file.empty()) file = "index.html";
  for (const auto& [page_name, dir] : pages_) {
    if (page_name != name) continue;
    if (!dir.serve(file, req, res)) {
      res.status = http_status::NOT_FOUND;
      res.set_content("Not Found\n", "text/plain; charset=utf-8");
    }
    return;
  }
  res.status = http_status::NOT_FOUND;
  res.set_content(fmt::format("Static content: {} of watcher: {} not found!", html_escape(file),
                              html_escape(name)),
                  "text/html; charset=utf-8");
}

}  // namespace hl::server
