// What the watcher reads a desktop through: a focus source (the focused window's app and
// title) and an idle source (the time since the last keyboard or pointer input), each found by
// probing the session (watchers/desktop/probe.h), and the connections they use, which the
// watcher's one event loop waits on.
//
//   Channel& wayland = ...;              // loop: prepare() → poll() → dispatch()
//   if (focus.take_changes()) { auto w = focus.focused(); ... }
//   if (auto idle = idle_source.idle()) afk.update(now, *idle);
//
// Not thread-safe: the loop's thread uses every object.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/time.h"

namespace hl::watch {

// A connection the loop waits on (the X server, a Wayland display, the D-Bus session bus).
class Channel {
 public:
  virtual ~Channel() = default;
  // Before each wait: sends what is queued and says what to wait for. May lower `timeout` (the
  // loop's wait) when the connection needs to be served sooner (a D-Bus call's time-out).
  [[nodiscard]] virtual int prepare(short& events, std::chrono::milliseconds& timeout) = 0;
  // After each wait, with what poll() saw on the descriptor (0 when it saw nothing): reads and
  // handles what arrived, and what an earlier read left queued.
  virtual void dispatch(short revents) = 0;
  // True once the connection is gone for good (the compositor or X server went away).
  [[nodiscard]] virtual bool closed() const = 0;
  // A short name for logs ("Wayland display wayland-1").
  [[nodiscard]] virtual std::string name() const = 0;
};

struct WindowText {
  std::string app;    // the Wayland app_id or the class part of WM_CLASS, UTF-8
  std::string title;  // UTF-8
  bool operator==(const WindowText&) const = default;
};

class FocusSource {
 public:
  virtual ~FocusSource() = default;
  // What it reads, in plain words, for --check and the log ("wlr-foreign-toplevel-management
  // (sway, Hyprland and other wlroots compositors)").
  [[nodiscard]] virtual std::string describe() const = 0;
  // True once it has learnt the focus at least once (a KWin script reports when it starts);
  // --check waits for it.
  [[nodiscard]] virtual bool ready() const = 0;
  // The focused window now; absent when no window has the focus or the focus is not known
  // (the compositor or extension is restarting).
  [[nodiscard]] virtual std::optional<WindowText> focused() = 0;
  // True when the focus, or the focused window's app or title, may have changed since the last
  // call; the watcher then reads focused() again.
  [[nodiscard]] virtual bool take_changes() = 0;
};

class IdleSource {
 public:
  virtual ~IdleSource() = default;
  // What it reads, in plain words ("ext-idle-notify-v1").
  [[nodiscard]] virtual std::string describe() const = 0;
  // The time since the last input at `now` (the steady clock), to within a second; absent
  // while it cannot be known (the compositor restarting). A source that learns of idleness by
  // notification reports zero while the person is active, so an idle inhibitor (a video
  // playing) counts as present.
  [[nodiscard]] virtual std::optional<core::Duration> idle(
      std::chrono::steady_clock::time_point now) = 0;
  // True when a notification changed the idle state since the last call (input after an idle
  // spell): the watcher reads idle() at once instead of at the next poll.
  [[nodiscard]] virtual bool take_changes() = 0;
};

// What probing a session for one kind of source gives: the source, or why there is none, in
// plain words for --check and the log ("the compositor offers no ext-idle-notify-v1 or
// org_kde_kwin_idle"; for GNOME without the extension enabled, what the person must do).
template <class Source>
struct Found {
  std::unique_ptr<Source> source;
  std::string why_not;  // empty when `source` is set
};

}  // namespace hl::watch
