#include "watchers/wlroots/focus.h"

#include <wayland-client.h>

#include <set>

#include "core/log.h"
#include "watchers/wlroots/internal/toplevels.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace hl::watch::wlroots {
namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("wlroots");
  return log;
}

constexpr std::uint32_t MAX_VERSION = 3;
// After the compositor ended the protocol (while the global is still offered), how long to
// wait before asking again.
constexpr auto REBIND_AFTER = std::chrono::seconds(2);

Toplevels::Id id_of(zwlr_foreign_toplevel_handle_v1* handle) {
  return reinterpret_cast<Toplevels::Id>(handle);
}

class WlrFocus final : public FocusSource {
 public:
  explicit WlrFocus(wayland::Display& display) : display_(display) { bind(); }
  ~WlrFocus() override { release(true); }
  WlrFocus(const WlrFocus&) = delete;
  WlrFocus& operator=(const WlrFocus&) = delete;

  std::string describe() const override {
    return "wlr-foreign-toplevel-management (sway, Hyprland and other wlroots compositors)";
  }
  bool ready() const override { return ready_ && manager_ != nullptr && !display_.closed(); }
  std::optional<WindowText> focused() override {
    if (display_.closed() || manager_ == nullptr) return std::nullopt;
    return toplevels_.focused();
  }
  bool take_changes() override {
    if (manager_ == nullptr && !display_.closed() &&
        std::chrono::steady_clock::now() - finished_at_ >= REBIND_AFTER) {
      bind();
    }
    return toplevels_.take_changes();
  }

  // Called once the first answers to the bind arrived.
  void set_ready() { ready_ = true; }
  [[nodiscard]] bool bound() const { return manager_ != nullptr; }

 private:
  void bind();
  // Forgets every toplevel; with `stop`, also tells the compositor (when ending, not after its
  // "finished").
  void release(bool stop);

  static void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                          zwlr_foreign_toplevel_handle_v1* handle);
  static void on_finished(void* data, zwlr_foreign_toplevel_manager_v1*);
  static void on_title(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title) {
    static_cast<WlrFocus*>(data)->toplevels_.set_title(id_of(handle), title);
  }
  static void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* app_id) {
    static_cast<WlrFocus*>(data)->toplevels_.set_app_id(id_of(handle), app_id);
  }
  static void on_output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void on_state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* state);
  static void on_done(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    static_cast<WlrFocus*>(data)->toplevels_.done(id_of(handle));
  }
  static void on_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle);
  static void on_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {
  }

  wayland::Display& display_;
  zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
  std::set<zwlr_foreign_toplevel_handle_v1*> handles_;
  Toplevels toplevels_;
  std::chrono::steady_clock::time_point finished_at_;
  bool ready_ = false;
};

void WlrFocus::bind() {
  static constexpr zwlr_foreign_toplevel_manager_v1_listener LISTENER = {&on_toplevel,
                                                                         &on_finished};
  manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
      display_.bind(zwlr_foreign_toplevel_manager_v1_interface, MAX_VERSION));
  if (manager_ == nullptr) {
    finished_at_ = std::chrono::steady_clock::now();
    return;
  }
  zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &LISTENER, this);
  HL_DEBUG(logger(), "Bound zwlr_foreign_toplevel_manager_v1 version {}",
           zwlr_foreign_toplevel_manager_v1_get_version(manager_));
}

void WlrFocus::release(bool stop) {
  for (zwlr_foreign_toplevel_handle_v1* handle : handles_) {
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
  }
  handles_.clear();
  toplevels_.clear();
  if (manager_ != nullptr) {
    if (stop) zwlr_foreign_toplevel_manager_v1_stop(manager_);
    zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    manager_ = nullptr;
  }
}

void WlrFocus::on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                           zwlr_foreign_toplevel_handle_v1* handle) {
  static constexpr zwlr_foreign_toplevel_handle_v1_listener LISTENER = {
      &on_title, &on_app_id, &on_output, &on_output, &on_state, &on_done, &on_closed, &on_parent};
  auto* self = static_cast<WlrFocus*>(data);
  self->handles_.insert(handle);
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &LISTENER, self);
}

void WlrFocus::on_finished(void* data, zwlr_foreign_toplevel_manager_v1*) {
  auto* self = static_cast<WlrFocus*>(data);
  HL_INFO(logger(), "The compositor stopped reporting its windows; asking again shortly");
  self->release(false);
  self->finished_at_ = std::chrono::steady_clock::now();
}

void WlrFocus::on_state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* state) {
  bool activated = false;
  const auto* entries = static_cast<const std::uint32_t*>(state->data);
  for (std::size_t i = 0; i < state->size / sizeof(std::uint32_t); ++i) {
    if (entries[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) activated = true;
  }
  static_cast<WlrFocus*>(data)->toplevels_.set_activated(id_of(handle), activated);
}

void WlrFocus::on_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* self = static_cast<WlrFocus*>(data);
  self->toplevels_.closed(id_of(handle));
  self->handles_.erase(handle);
  zwlr_foreign_toplevel_handle_v1_destroy(handle);
}

}  // namespace

Found<FocusSource> find_focus(wayland::Display& display) {
  if (display.version_of(zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
    return {nullptr,
            "the compositor does not offer it (sway, Hyprland and other wlroots compositors do)"};
  }
  auto source = std::make_unique<WlrFocus>(display);
  if (!source->bound() || !display.roundtrip()) {
    return {nullptr, "the compositor closed the connection when asked for its windows"};
  }
  source->set_ready();
  return {std::move(source), {}};
}

}  // namespace hl::watch::wlroots
