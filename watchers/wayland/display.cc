#include "watchers/wayland/display.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/log.h"

namespace hl::watch::wayland {
namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("wayland");
  return log;
}

bool is_set(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

Found<Display> Display::connect() {
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  if (!is_set(socket))
    return {nullptr, "WAYLAND_DISPLAY is not set, so this is no Wayland session"};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!is_set(runtime) && socket[0] != '/') {
    return {nullptr, "XDG_RUNTIME_DIR is not set, so the Wayland display cannot be found"};
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    const std::string path = socket[0] == '/' ? socket : std::string(runtime) + "/" + socket;
    return {nullptr,
            "cannot connect to the Wayland compositor at " + path + ": " + std::strerror(errno)};
  }
  std::unique_ptr<Display> connected(new Display(display, socket));
  if (!connected->roundtrip()) {
    return {nullptr,
            "the Wayland compositor at " + std::string(socket) + " closed the connection at once"};
  }
  return {std::move(connected), {}};
}

Display::Display(wl_display* display, std::string socket)
    : display_(display), socket_(std::move(socket)) {
  static constexpr wl_registry_listener LISTENER = {&Display::on_global,
                                                    &Display::on_global_remove};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &LISTENER, this);
}

Display::~Display() {
  if (reading_) wl_display_cancel_read(display_);
  wl_registry_destroy(registry_);
  wl_display_flush(display_);  // what the sources said on leaving (stop, destroy)
  wl_display_disconnect(display_);
}

void Display::on_global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                        std::uint32_t version) {
  auto* self = static_cast<Display*>(data);
  self->globals_.push_back({name, interface, version});
}

void Display::on_global_remove(void* data, wl_registry*, std::uint32_t name) {
  auto& globals = static_cast<Display*>(data)->globals_;
  std::erase_if(globals, [name](const Global& g) { return g.name == name; });
}

unsigned Display::version_of(std::string_view interface) const {
  for (const Global& g : globals_) {
    if (g.interface == interface) return g.version;
  }
  return 0;
}

void* Display::bind(const wl_interface& interface, std::uint32_t max_version) {
  for (const Global& g : globals_) {
    if (g.interface == interface.name) {
      return wl_registry_bind(registry_, g.name, &interface, std::min(g.version, max_version));
    }
  }
  return nullptr;
}

bool Display::roundtrip() {
  if (closed_) return false;
  if (reading_) {
    wl_display_cancel_read(display_);
    reading_ = false;
  }
  if (wl_display_roundtrip(display_) < 0) check_error("a roundtrip");
  return !closed_;
}

int Display::prepare(short& events, std::chrono::milliseconds& timeout) {
  events = 0;
  if (closed_) return -1;
  // A read announced by an earlier prepare() that no dispatch() followed would hold up every
  // later read: give it back first.
  if (reading_) {
    wl_display_cancel_read(display_);
    reading_ = false;
  }
  // Events already queued (read during a roundtrip) must be dispatched before a read can be
  // announced; the loop then looks at the sources at once instead of after the wait.
  while (wl_display_prepare_read(display_) != 0) {
    const int dispatched = wl_display_dispatch_pending(display_);
    if (dispatched < 0) {
      check_error("dispatching events");
      return -1;
    }
    if (dispatched > 0) timeout = std::chrono::milliseconds(0);
  }
  reading_ = true;
  events = POLLIN;
  if (wl_display_flush(display_) < 0) {
    if (errno == EAGAIN) {
      events |= POLLOUT;  // the socket is full: flush again once it takes more
    } else {
      wl_display_cancel_read(display_);
      reading_ = false;
      check_error("sending requests");
      if (!closed_) {
        HL_WARNING(logger(), "The Wayland display {} failed: {}", socket_, std::strerror(errno));
        closed_ = true;
      }
      return -1;
    }
  }
  return wl_display_get_fd(display_);
}

void Display::dispatch(short revents) {
  if (closed_) return;
  if (reading_) {
    reading_ = false;
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (wl_display_read_events(display_) < 0) check_error("reading events");
    } else {
      wl_display_cancel_read(display_);
    }
  }
  if (!closed_ && wl_display_dispatch_pending(display_) < 0) check_error("dispatching events");
  if (!closed_ && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    HL_INFO(logger(), "The Wayland compositor at {} closed the connection", socket_);
    closed_ = true;
  }
}

void Display::check_error(const char* when) {
  const int error = wl_display_get_error(display_);
  if (error == 0 || closed_) return;
  closed_ = true;
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &id);
    HL_WARNING(logger(), "The Wayland compositor at {} reported protocol error {} on {}@{} ({})",
               socket_, code, interface != nullptr ? interface->name : "?", id, when);
  } else {
    HL_INFO(logger(), "The Wayland connection to {} ended while {}: {}", socket_, when,
            std::strerror(error));
  }
}

std::string Display::name() const { return "Wayland display " + socket_; }

}  // namespace hl::watch::wayland
