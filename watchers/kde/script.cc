#include "watchers/kde/script.h"

#include <cstdio>
#include <string_view>
#include <utility>

namespace hl::watch::kde {
namespace {

// The script, with @NAME@ marks for the target's strings. Reports go through report(), which
// never throws: a window being destroyed may refuse to be read or disconnected.
constexpr const char* SCRIPT =
    R"js(// Hourlight: reports the active window and its caption to the watcher over D-Bus.
(function () {
  var service = @SERVICE@, path = @PATH@, iface = @INTERFACE@, method = @METHOD@;
  var token = @TOKEN@;
  var plasma6 = workspace.windowActivated !== undefined;
  var activated = plasma6 ? workspace.windowActivated : workspace.clientActivated;
  var current = null;

  function text(value) {
    return value === undefined || value === null ? "" : String(value);
  }
  // KWin numbers the windows that share a caption ("title <2>"); the window's own title is
  // without the number, when another window shows that title.
  function ownTitle(window) {
    var caption = text(window.caption);
    var numbered = /^(.*?)\u200e? <[0-9]+>\u200e?$/.exec(caption);
    if (!numbered) return caption;
    var list = plasma6 ? workspace.windowList() : workspace.clientList();
    for (var i = 0; i < list.length; i++) {
      if (list[i] === window) continue;
      var other = text(list[i].caption);
      if (other === numbered[1] || other.indexOf(numbered[1] + " <") === 0) return numbered[1];
    }
    return caption;
  }
  function report() {
    var app = "", title = "";
    try {
      if (current) {
        app = text(current.resourceClass) || text(current.desktopFileName);
        title = ownTitle(current);
      }
    } catch (e) {
      app = "";
      title = "";
    }
    callDBus(service, path, iface, method, token, app, title);
  }
  function follow(window) {
    if (current) {
      try {
        current.captionChanged.disconnect(report);
      } catch (e) {
      }
    }
    current = window ? window : null;
    if (current) current.captionChanged.connect(report);
    report();
  }

  activated.connect(follow);
  follow(plasma6 ? workspace.activeWindow : workspace.activeClient);
})();
)js";

}  // namespace

std::string js_string(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c == 0xe2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xa8' || text[i + 2] == '\xa9')) {
      out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string focus_script(const ScriptTarget& target) {
  const std::pair<std::string_view, const std::string*> marks[] = {
      {"@SERVICE@", &target.service},
      {"@PATH@", &target.path},
      {"@INTERFACE@", &target.interface},
      {"@METHOD@", &target.method},
      {"@TOKEN@", &target.token}};
  // One pass over the template, so that a value holding a mark is never replaced again.
  const std::string_view script = SCRIPT;
  std::string text;
  for (std::size_t i = 0; i < script.size();) {
    bool replaced = false;
    for (const auto& [mark, value] : marks) {
      if (script.substr(i, mark.size()) == mark) {
        text += js_string(*value);
        i += mark.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) text += script[i++];
  }
  return text;
}

}  // namespace hl::watch::kde
