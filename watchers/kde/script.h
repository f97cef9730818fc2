// The KWin script that follows the active window: its text, made for one watcher's D-Bus object.
// The same text runs on Plasma 5.27 (workspace.clientActivated, activeClient) and Plasma 6
// (workspace.windowActivated, activeWindow): it looks at what the workspace offers when it
// starts. It reports the active window once at start, at each activation (also the empty one
// KWin sends before a real one), and when the active window's caption changes, with
//   callDBus(service, path, interface, method, token, app, title)
// where app is the window's resourceClass (the Wayland app_id; the WM_CLASS class, folded to
// lower case by KWin, for X11 windows), else its desktopFileName, and title its caption without
// the " <2>" that KWin adds when windows share a caption; both are "" for no window.
//
//   const std::string text = kde::focus_script({":1.42", "/org/hourlight/KWinFocus", ...});
#pragma once

#include <string>

namespace hl::watch::kde {

// Where the script sends its reports, and the token that marks them as this load's.
struct ScriptTarget {
  std::string service;    // a bus name: the watcher's unique name
  std::string path;       // the object the watcher exports
  std::string interface;  // its interface
  std::string method;     // a method taking three strings: token, app, title
  std::string token;      // passed back unchanged with every report
};

// The script's JavaScript text. Every string of `target` is quoted as a JavaScript string
// literal, whatever it holds. Never throws (but std::bad_alloc).
[[nodiscard]] std::string focus_script(const ScriptTarget& target);

// `text` as a JavaScript string literal in double quotes: quotes, backslashes, control
// characters and the line separators U+2028 and U+2029 escaped; other UTF-8 kept as it is.
[[nodiscard]] std::string js_string(const std::string& text);

}  // namespace hl::watch::kde
