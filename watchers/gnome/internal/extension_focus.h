// The focus source that reads the companion extension: Get once whenever the extension's bus
// name gains an owner, then its Changed signal. Follows the name's owner for as long as it
// lives, so an extension that is disabled and enabled again (or that GNOME Shell starts later)
// is read again without a new probe; meanwhile focused() is absent.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <memory>
#include <optional>
#include <string>

#include "watchers/common/source.h"
#include "watchers/dbus/bus.h"

namespace hl::watch::gnome {

class ExtensionFocus : public FocusSource {
 public:
  // Subscribes to the extension's signal and to its name's owner on `bus` (kept by
  // reference; it must outlive the source), then asks for the focus when the name has an
  // owner now. Throws sdbus::Error when the bus refuses the subscriptions.
  explicit ExtensionFocus(dbus::Bus& bus);

  [[nodiscard]] std::string describe() const override;
  [[nodiscard]] bool ready() const override { return state_->ready; }
  [[nodiscard]] std::optional<WindowText> focused() override;
  [[nodiscard]] bool take_changes() override;
  // True while the extension's name has an owner, as far as the bus has told.
  [[nodiscard]] bool online() const { return state_->online; }

 private:
  // What the bus callbacks update; they hold it weakly, since the bus keeps its owner
  // callbacks for as long as it lives.
  struct State {
    bool online = false;
    bool ready = false;
    bool changed = false;
    std::optional<WindowText> window;
    unsigned generation = 0;  // counts owner changes; a late Get reply of an older one is dropped
    std::unique_ptr<sdbus::IProxy> proxy;
  };
  static void on_owner(State& state, const std::string& owner);
  static void on_window(State& state, std::string app, std::string title);
  // Calls Get without waiting; the reply arrives on the bus's loop.
  static void ask(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  sdbus::Slot changed_match_;
};

}  // namespace hl::watch::gnome
