#include "watchers/wlroots/internal/toplevels.h"

#include <utility>

namespace hl::watch::wlroots {

void Toplevels::set_title(Id id, std::string title) {
  toplevels_[id].pending.text.title = std::move(title);
}

void Toplevels::set_app_id(Id id, std::string app_id) {
  toplevels_[id].pending.text.app = std::move(app_id);
}

void Toplevels::set_activated(Id id, bool activated) {
  State& pending = toplevels_[id].pending;
  if (activated && !pending.activated) pending.activated_order = ++activations_;
  pending.activated = activated;
}

template <typename Change>
void Toplevels::changing(Change change) {
  const std::optional<WindowText> before = focused();
  change();
  if (focused() != before) changed_ = true;
}

void Toplevels::done(Id id) {
  changing([&] {
    Toplevel& toplevel = toplevels_[id];
    toplevel.current = toplevel.pending;
  });
}

void Toplevels::closed(Id id) {
  changing([&] { toplevels_.erase(id); });
}

void Toplevels::clear() {
  changing([&] { toplevels_.clear(); });
}

std::optional<WindowText> Toplevels::focused() const {
  const State* focus = nullptr;
  for (const auto& [id, toplevel] : toplevels_) {
    const State& s = toplevel.current;
    if (s.activated && (focus == nullptr || s.activated_order > focus->activated_order)) focus = &s;
  }
  if (focus == nullptr) return std::nullopt;
  return focus->text;
}

bool Toplevels::take_changes() { return std::exchange(changed_, false); }

}  // namespace hl::watch::wlroots
