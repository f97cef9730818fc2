// The idle sources of a Wayland display: ext-idle-notify-v1 and org_kde_kwin_idle. Both ask for
// a notification after `resolution` without input and keep an IdleState from its events.
#include <wayland-client.h>

#include <algorithm>

#include "core/log.h"
#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "watchers/wayland/display.h"
#include "watchers/wayland/internal/idle_state.h"

namespace hl::watch::wayland {
namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("wayland");
  return log;
}

std::uint32_t timeout_ms(core::Duration resolution) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(resolution).count();
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 1, INT32_MAX));
}

// What both protocols share: the seat, the state, the answers to the loop.
class NotifiedIdle : public IdleSource {
 public:
  NotifiedIdle(Display& display, wl_seat* seat, core::Duration resolution)
      : display_(display), seat_(seat), state_(resolution) {}
  ~NotifiedIdle() override { wl_seat_destroy(seat_); }

  std::optional<core::Duration> idle(std::chrono::steady_clock::time_point now) override {
    if (display_.closed()) return std::nullopt;
    return state_.idle(now);
  }
  bool take_changes() override { return state_.take_changes(); }

 protected:
  void on_idled() {
    HL_DEBUG(logger(), "idled");
    state_.idled(std::chrono::steady_clock::now());
  }
  void on_resumed() {
    HL_DEBUG(logger(), "resumed");
    state_.resumed();
  }

  Display& display_;
  wl_seat* const seat_;

 private:
  IdleState state_;
};

class ExtIdle final : public NotifiedIdle {
 public:
  ExtIdle(Display& display, wl_seat* seat, ext_idle_notifier_v1* notifier,
          core::Duration resolution)
      : NotifiedIdle(display, seat, resolution), notifier_(notifier) {
    static constexpr ext_idle_notification_v1_listener LISTENER = {
        [](void* self, ext_idle_notification_v1*) { static_cast<ExtIdle*>(self)->on_idled(); },
        [](void* self, ext_idle_notification_v1*) { static_cast<ExtIdle*>(self)->on_resumed(); }};
    notification_ =
        ext_idle_notifier_v1_get_idle_notification(notifier_, timeout_ms(resolution), seat);
    ext_idle_notification_v1_add_listener(notification_, &LISTENER, this);
  }
  ~ExtIdle() override {
    ext_idle_notification_v1_destroy(notification_);
    ext_idle_notifier_v1_destroy(notifier_);
  }
  std::string describe() const override {
    return "ext-idle-notify-v1 (the Wayland compositor's idle notification)";
  }

 private:
  ext_idle_notifier_v1* const notifier_;
  ext_idle_notification_v1* notification_ = nullptr;
};

class KdeIdle final : public NotifiedIdle {
 public:
  KdeIdle(Display& display, wl_seat* seat, org_kde_kwin_idle* idle, core::Duration resolution)
      : NotifiedIdle(display, seat, resolution), idle_(idle) {
    static constexpr org_kde_kwin_idle_timeout_listener LISTENER = {
        [](void* self, org_kde_kwin_idle_timeout*) { static_cast<KdeIdle*>(self)->on_idled(); },
        [](void* self, org_kde_kwin_idle_timeout*) { static_cast<KdeIdle*>(self)->on_resumed(); }};
    timeout_ = org_kde_kwin_idle_get_idle_timeout(idle_, seat, timeout_ms(resolution));
    org_kde_kwin_idle_timeout_add_listener(timeout_, &LISTENER, this);
  }
  ~KdeIdle() override {
    org_kde_kwin_idle_timeout_release(timeout_);
    org_kde_kwin_idle_destroy(idle_);
  }
  std::string describe() const override {
    return "org_kde_kwin_idle (the idle notification of KWin and sway)";
  }

 private:
  org_kde_kwin_idle* const idle_;
  org_kde_kwin_idle_timeout* timeout_ = nullptr;
};

}  // namespace

Found<IdleSource> find_idle(Display& display, core::Duration resolution) {
  const bool has_ext = display.version_of(ext_idle_notifier_v1_interface.name) > 0;
  const bool has_kde = display.version_of(org_kde_kwin_idle_interface.name) > 0;
  if (!has_ext && !has_kde) {
    return {nullptr, "the compositor offers neither (KWin, sway and other wlroots compositors do)"};
  }
  auto* seat = static_cast<wl_seat*>(display.bind(wl_seat_interface, 1));
  if (seat == nullptr) {
    return {nullptr, "the compositor offers no seat (wl_seat), so there is no input to watch"};
  }
  std::unique_ptr<IdleSource> source;
  if (has_ext) {
    if (auto* notifier =
            static_cast<ext_idle_notifier_v1*>(display.bind(ext_idle_notifier_v1_interface, 1))) {
      source = std::make_unique<ExtIdle>(display, seat, notifier, resolution);
    }
  } else if (auto* idle =
                 static_cast<org_kde_kwin_idle*>(display.bind(org_kde_kwin_idle_interface, 1))) {
    source = std::make_unique<KdeIdle>(display, seat, idle, resolution);
  }
  if (!source) {
    wl_seat_destroy(seat);
    return {nullptr, "the compositor withdrew its idle notification"};
  }
  if (!display.roundtrip()) {
    return {nullptr, "the compositor closed the connection when asked for idle notifications"};
  }
  return {std::move(source), {}};
}

}  // namespace hl::watch::wayland
