#include "watchers/x11/sources.h"

#include <poll.h>

#include <cstdlib>

namespace hl::watch::x11 {
namespace {

class Focus : public FocusSource {
 public:
  explicit Focus(Session& session) : session_(session) {}
  [[nodiscard]] std::string describe() const override {
    return "X11 (_NET_ACTIVE_WINDOW of the window manager)";
  }
  [[nodiscard]] bool ready() const override { return true; }
  [[nodiscard]] std::optional<WindowText> focused() override {
    Desktop& desktop = session_.desktop();
    const auto window = desktop.active_window();
    if (!window) return std::nullopt;
    desktop.follow(*window);
    WindowText text = desktop.read(*window);
    // Neither class nor title: the window is gone already (or never said what it is).
    if (text.app.empty() && text.title.empty()) return std::nullopt;
    return text;
  }
  [[nodiscard]] bool take_changes() override { return session_.take_changes(); }

 private:
  Session& session_;
};

class Idle : public IdleSource {
 public:
  explicit Idle(Session& session) : session_(session) {}
  [[nodiscard]] std::string describe() const override { return "X11 (MIT-SCREEN-SAVER)"; }
  [[nodiscard]] std::optional<core::Duration> idle(std::chrono::steady_clock::time_point) override {
    return session_.desktop().idle();
  }
  [[nodiscard]] bool take_changes() override { return false; }

 private:
  Session& session_;
};

}  // namespace

Found<Session> Session::connect() {
  try {
    return {std::make_unique<Session>(Desktop::connect()), {}};
  } catch (const NoDisplay& e) {
    return {nullptr, e.what()};
  }
}

int Session::prepare(short& events, std::chrono::milliseconds& timeout) {
  // Replies read while handling may have brought events along; xcb keeps them queued, where
  // poll() cannot see them.
  if (desktop_->take_changes()) changed_ = true;
  if (changed_) timeout = std::chrono::milliseconds(0);
  events = POLLIN;
  return desktop_->fd();
}

void Session::dispatch(short) {
  if (desktop_->take_changes()) changed_ = true;
}

std::string Session::name() const {
  const char* display = std::getenv("DISPLAY");
  return std::string("X display ") + (display != nullptr ? display : "");
}

Found<FocusSource> find_focus(Session& session) { return {std::make_unique<Focus>(session), {}}; }

Found<IdleSource> find_idle(Session& session) {
  if (!session.desktop().has_idle()) {
    return {nullptr, "the X server has no MIT-SCREEN-SAVER extension"};
  }
  return {std::make_unique<Idle>(session), {}};
}

}  // namespace hl::watch::x11
