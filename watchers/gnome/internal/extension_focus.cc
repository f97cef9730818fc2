#include "watchers/gnome/internal/extension_focus.h"

#include <chrono>
#include <utility>

#include "core/log.h"
#include "watchers/gnome/extension.h"

namespace hl::watch::gnome {
namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("gnome");
  return log;
}

}  // namespace

ExtensionFocus::ExtensionFocus(dbus::Bus& bus) : state_(std::make_shared<State>()) {
  state_->proxy = sdbus::createProxy(bus.connection(), FOCUS_BUS_NAME, FOCUS_PATH);
  const std::weak_ptr<State> weak = state_;
  // The bus delivers a signal whose rule names a well-known sender only while the sender owns
  // that name, so one subscription serves every owner the name will have.
  const std::string rule = std::string("type='signal',sender='") + FOCUS_BUS_NAME + "',path='" +
                           FOCUS_PATH + "',interface='" + FOCUS_INTERFACE + "',member='Changed'";
  changed_match_ = bus.connection().addMatch(rule, [weak](sdbus::Message& message) {
    const auto state = weak.lock();
    if (!state) return;
    std::string app, title;
    try {
      message >> app >> title;
    } catch (const sdbus::Error& e) {
      HL_DEBUG(logger(), "A Changed signal without (app, title): {}", e.getMessage());
      return;
    }
    on_window(*state, std::move(app), std::move(title));
  });
  bus.on_owner_change(FOCUS_BUS_NAME, [weak](const std::string& owner) {
    const auto state = weak.lock();
    if (!state) return;
    on_owner(*state, owner);
    if (state->online) ask(state);
  });
  // After subscribing, so that an owner that comes in between is seen either way.
  if (bus.has_owner(FOCUS_BUS_NAME)) {
    state_->online = true;
    ask(state_);
  }
}

std::string ExtensionFocus::describe() const {
  return std::string("the Hourlight GNOME Shell extension (") + EXTENSION_UUID + ")";
}

std::optional<WindowText> ExtensionFocus::focused() {
  if (!state_->online) return std::nullopt;
  return state_->window;
}

bool ExtensionFocus::take_changes() { return std::exchange(state_->changed, false); }

void ExtensionFocus::on_owner(State& state, const std::string& owner) {
  ++state.generation;
  state.online = !owner.empty();
  state.window.reset();
  state.changed = true;
  HL_INFO(logger(), "The GNOME Shell extension {}", owner.empty() ? "went away" : "is running");
}

void ExtensionFocus::on_window(State& state, std::string app, std::string title) {
  // A signal comes only from the name's owner: it is there, whatever the bus said before.
  state.online = true;
  state.ready = true;
  state.changed = true;
  if (app.empty() && title.empty()) {
    state.window.reset();
  } else {
    state.window = WindowText{std::move(app), std::move(title)};
  }
}

void ExtensionFocus::ask(const std::shared_ptr<State>& state) {
  const std::weak_ptr<State> weak = state;
  const unsigned generation = state->generation;
  try {
    state->proxy->callMethodAsync("Get")
        .onInterface(FOCUS_INTERFACE)
        .withTimeout(std::chrono::seconds(1))
        .uponReplyInvoke(
            [weak, generation](const sdbus::Error* error, std::string app, std::string title) {
              const auto state = weak.lock();
              if (!state || state->generation != generation) return;
              if (error != nullptr) {
                HL_DEBUG(logger(), "The extension's Get failed: {}", error->getMessage());
                return;
              }
              on_window(*state, std::move(app), std::move(title));
            });
  } catch (const sdbus::Error& e) {
    HL_DEBUG(logger(), "Could not ask the extension for the focus: {}", e.getMessage());
  }
}

}  // namespace hl::watch::gnome
