/*
 * Builds the rule set for the benchmarks and turns JSON values into query source text. fifty_rules
 * fills one array, first with entries written out by hand, then with entries a loop makes from a
 * table of program names. query_literal walks such a value recursively, so the same rules can go
 * to C++ functions as JSON and into a query statement as text. Neither function keeps state
 * between calls.
 */
#include "bench/transform/rules.h"

#include <array>
#include <string>

namespace hl::bench {

core::Json fifty_rules() {
  using core::Json;
  Json classes = Json::array();
  // Braced arguments take their JSON kind from their shape: {"Work"} becomes the array ["Work"],
  // while {{"regex", "x"}} becomes the object {"regex": "x"}, because its element is a pair that
  // starts with a text.
  const auto add = [&](Json category, Json rule) {
    classes.push_back(Json::array({std::move(category), std::move(rule)}));
  };
  const Json app = Json::array({"app"});
  const Json title = Json::array({"title"});
  add({"Work"}, {{"regex", "Code|Terminal|Slack|Zoom"}, {"select_keys", app}});
  add({"Work", "Programming"}, {{"regex", " - Code$|vim|emacs"}});
  // The closing word boundary separates similar endings: "rules.h" matches, but "index.html" does
  // not, as its h is followed by another letter; the Web rule takes that one.
  add({"Work", "Programming", "C++"}, {{"regex", "\\.(cc|h|cpp|hpp)\\b"}, {"select_keys", title}});
  add({"Work", "Programming", "Web"},
      {{"regex", "\\.(ts|vue|css|html)\\b"}, {"select_keys", title}});
  add({"Work", "Programming", "Python"}, {{"regex", "\\.py\\b|docs\\.python"}});
  add({"Work", "Programming", "Build"}, {{"regex", "CMakeLists|Makefile|: ninja|: ctest"}});
  add({"Work", "Programming", "Shell"}, {{"regex", "^me@laptop"}, {"select_keys", title}});
  add({"Work", "Programming", "Version control"}, {{"regex", ": git |Pull requests|Issue #\\d+"}});
  add({"Work", "Programming", "Reference"},
      {{"regex", "cppreference|MDN|stackoverflow|How do I|Stack Overflow"}});
  add({"Work", "Meetings"}, {{"regex", "zoom|weekly sync|meeting minutes"}, {"ignore_case", true}});
  add({"Work", "Email"}, {{"regex", "Thunderbird|Inbox|Webmail|^Write: "}});
  add({"Work", "Chat"}, {{"regex", "Slack|general - Chat|dev - Chat"}});
  add({"Work", "Documents"}, {{"regex", "LibreOffice|Report draft|Design notes|Quarterly plan"}});
  add({"Work", "Notes"}, {{"regex", "Obsidian|Daily note|notes\\.md"}, {"ignore_case", true}});
  add({"Work", "Planning"}, {{"regex", "Calendar|roadmap|planning"}, {"ignore_case", true}});
  add({"Work", "Hourlight"}, {{"regex", "^Hourlight - |hourlight"}, {"select_keys", title}});
  add({"Work", "Research"}, {{"regex", "arxiv|Log-structured|Interval indexes|Wikipedia"}});
  add({"Work", "Remote"}, {{"regex", "ssh \\S+"}, {"select_keys", title}});
  add({"Media", "Music"}, {{"regex", "Spotify|Lo-fi|Focus Flow|Deep Work"}, {"ignore_case", true}});
  add({"Media", "Video"}, {{"regex", "YouTube|Netflix|Vimeo"}});
  add({"Media", "Graphics"}, {{"regex", "GIMP|Inkscape|Krita"}, {"select_keys", app}});
  add({"Comms", "Social"}, {{"regex", "Twitter|Mastodon|r/\\w+|Hacker News"}});
  add({"Personal", "Finance"},
      {{"regex", "Accounts overview|bank|invoice"}, {"ignore_case", true}});
  add({"Personal", "Shopping"}, {{"regex", "Your cart|Mechanical keyboard|shop"}});
  add({"Personal", "Travel"}, {{"regex", "Maps|Route to|Weather"}});
  add({"News"}, {{"regex", "\\bnews\\b"}, {"ignore_case", true}});
  add({"Files"}, {{"regex", "^Files$"}, {"select_keys", app}});
  add({"Languages"}, {{"regex", "Translate|Überblick|Zürich"}});
  add({"Packages"}, {{"regex", "crates\\.io|npm|Package Registry"}});
  // Needs a regex engine that knows Unicode properties. "Überblick lesen" matches; "Hello World"
  // does not, since the second word must be lowercase throughout.
  add({"Unicode words"}, {{"regex", "^\\p{Lu}\\p{Ll}+ \\p{Ll}+$"}, {"select_keys", title}});
  // Twenty rules that rarely or never match, as older rule sets collect them.
  const std::array<const char*, 20> rare = {
      "Blender", "Audacity", "Krita",    "Inkscape", "VirtualBox", "Wireshark",      "KeePass",
      "Signal",  "Telegram", "WhatsApp", "Skype",    "Jira",       "Confluence",     "Figma",
      "Notion",  "Trello",   "Asana",    "Steam",    "Discord",    "Weather Channel"};
  for (std::size_t i = 0; i < rare.size(); ++i) {
    // The partner name sits seven places on, wrapping at the end: i = 0 gives "Blender|Signal \d+"
    // and i = 13 gives "Figma|Blender \d+". Alternation binds weakest, so only the second name
    // needs a number after it.
    Json rule = {{"regex", std::string(rare[i]) + "|" + rare[(i + 7) % rare.size()] + " \\d+"}};
    // The two conditions mix the options: i = 0 sets only the keys, 1 only the case flag, 2
    // neither and 3 both.
    if (i % 2) rule["ignore_case"] = true;
    if (i % 3 == 0) rule["select_keys"] = Json::array({"app", "title"});
    add({"Other", rare[i]}, std::move(rule));
  }
  return classes;
}

std::string query_literal(const core::Json& value) {
  switch (value.type()) {
    case core::Json::value_t::string: {
      std::string out = "\"";
      for (char c : value.get_ref<const std::string&>()) {
        // Going byte by byte cannot split a character, as no byte of a multi-byte UTF-8 sequence
        // equals a quote.
        if (c == '"') out += '\\';
        out += c;
      }
      return out + "\"";
    }
    case core::Json::value_t::array: {
      std::string out = "[";
      // The opening bracket is already in the text, so a size above 1 means an element came
      // before. An empty array gives "[]".
      for (const auto& v : value) out += (out.size() > 1 ? ", " : "") + query_literal(v);
      return out + "]";
    }
    case core::Json::value_t::object: {
      std::string out = "{";
      for (const auto& [k, v] : value.items()) {
        out +=
            (out.size() > 1 ? ", " : "") + query_literal(core::Json(k)) + ": " + query_literal(v);
      }
      return out + "}";
    }
    default:
      return value.dump();
  }
}

}  // namespace hl::bench
