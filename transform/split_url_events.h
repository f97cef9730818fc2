// URL splitting: writes the parts of each event's "url" into its data, so that queries can
// group browser events by domain or path.
//
//   split_url_events(web_events);   // data gain "$protocol", "$domain", "$path", ...
#pragma once

#include <string>
#include <string_view>

#include "core/models.h"

namespace hl::transform {

// The parts of a URL after RFC 3986's generic syntax: scheme ":" ["//" authority] path
// ["?" query] ["#" fragment], with the parameters of the path's last segment (after its first
// ";") apart from the path.
struct UrlParts {
  std::string scheme;    // lower case; empty unless the text before the first ":" is a scheme
  std::string netloc;    // the authority: user information, host and port, as written
  std::string path;      // without the last segment's parameters
  std::string params;    // the last segment's text after its first ";"
  std::string query;     // without "?"
  std::string fragment;  // without "#"
};

// Splits `url`. An absent part is empty. Never fails: any text splits somehow (text without a
// scheme is all path, unless it holds "?" or "#").
[[nodiscard]] UrlParts split_url(std::string_view url);

// The caller's list itself; each event whose data hold text under "url" is changed in place:
// "$protocol" (scheme), "$domain" (authority without a leading "www."; an upper-case "WWW."
// stays), "$path", "$params", "$options" (query) and "$identifier" (fragment) are set, replacing
// earlier values. Events without "url", or whose "url" is not text, are left untouched.
// Throws nothing.
const core::EventList& split_url_events(const core::EventList& events);

}  // namespace hl::transform
