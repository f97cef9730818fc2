// The X11 session as the watcher reads it: the X connection as a channel of the loop, focus
// from _NET_ACTIVE_WINDOW (the window's WM_CLASS class as its app) and idle from
// MIT-SCREEN-SAVER.
//
//   Found<Session> x = Session::connect();
//   Found<FocusSource> focus = find_focus(*x.source);
//
// Not thread-safe: the loop's thread uses every object.
#pragma once

#include <memory>
#include <utility>

#include "watchers/common/source.h"
#include "watchers/x11/desktop.h"

namespace hl::watch::x11 {

class Session : public Channel {
 public:
  // Connects to DISPLAY. Never throws: without an X display, `why_not` says why.
  static Found<Session> connect();
  explicit Session(std::unique_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}

  [[nodiscard]] Desktop& desktop() { return *desktop_; }
  // True when events since the last call said that the focus or the focused window changed.
  [[nodiscard]] bool take_changes() { return std::exchange(changed_, false); }

  int prepare(short& events, std::chrono::milliseconds& timeout) override;
  void dispatch(short revents) override;
  [[nodiscard]] bool closed() const override { return desktop_->broken(); }
  [[nodiscard]] std::string name() const override;

 private:
  std::unique_ptr<Desktop> desktop_;
  bool changed_ = false;
};

// Focus of the X session. Keeps a reference to `session`. Never throws.
[[nodiscard]] Found<FocusSource> find_focus(Session& session);
// Idle of the X session, or why there is none (no MIT-SCREEN-SAVER). Never throws.
[[nodiscard]] Found<IdleSource> find_idle(Session& session);

}  // namespace hl::watch::x11
