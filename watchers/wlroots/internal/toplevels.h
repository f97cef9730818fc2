// What wlr-foreign-toplevel-management says about the open toplevels, kept per toplevel:
// app_id, title and whether it is activated. Each toplevel's events take effect together at its
// "done"; "closed" removes it; "finished" (the compositor stops the protocol) forgets them all.
// The focused window is the activated toplevel (the one activated last, should a compositor
// with several seats activate more than one).
//
//   Toplevels toplevels;
//   toplevels.set_app_id(id, "firefox");
//   toplevels.set_title(id, "Hourlight");
//   toplevels.set_activated(id, true);
//   toplevels.done(id);                  // focused() is {"firefox", "Hourlight"} now
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "watchers/common/source.h"

namespace hl::watch::wlroots {

class Toplevels {
 public:
  using Id = std::uintptr_t;

  // Pending changes of toplevel `id` (created on first mention); they take effect at done(id).
  void set_title(Id id, std::string title);
  void set_app_id(Id id, std::string app_id);
  void set_activated(Id id, bool activated);
  // Applies the pending changes of `id`.
  void done(Id id);
  // Toplevel `id` is gone.
  void closed(Id id);
  // Every toplevel is forgotten (the compositor ended the protocol).
  void clear();

  // The focused window's app and title, absent when no toplevel is activated.
  [[nodiscard]] std::optional<WindowText> focused() const;
  // True once after the focused window, its app or its title changed.
  [[nodiscard]] bool take_changes();
  [[nodiscard]] std::size_t size() const { return toplevels_.size(); }

 private:
  struct State {
    WindowText text;
    bool activated = false;
    std::uint64_t activated_order = 0;  // when it was last activated, for several at once
  };
  struct Toplevel {
    State current;
    State pending;
  };
  // Runs `change` and notes whether focused() answers differently afterwards.
  template <typename Change>
  void changing(Change change);

  std::map<Id, Toplevel> toplevels_;
  std::uint64_t activations_ = 0;
  bool changed_ = false;
};

}  // namespace hl::watch::wlroots
