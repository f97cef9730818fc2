#include "watchers/x11/desktop.h"

#include <xcb/screensaver.h>

#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "watchers/common/text.h"

namespace hl::watch::x11 {
namespace {

constexpr std::uint32_t MAX_PROPERTY_WORDS = 4096;  // 16 KiB of text

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> own(T* reply) {
  return Reply<T>(reply, &std::free);
}

bool is_set(const char* text) { return text != nullptr && *text != '\0'; }

}  // namespace

std::unique_ptr<Desktop> Desktop::connect() {
  const char* display = std::getenv("DISPLAY");
  if (!is_set(display)) throw NoDisplay("no X display (DISPLAY is not set)");
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(display, &screen);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    throw NoDisplay(fmt::format("cannot open the X display {}", display));
  }
  return std::unique_ptr<Desktop>(new Desktop(connection, screen));
}

Desktop::Desktop(xcb_connection_t* connection, int screen)
    : connection_(connection), screen_(screen) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screen_ && it.rem > 0; ++i) xcb_screen_next(&it);
  root_ = it.data->root;

  xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(connection_, &ewmh_);
  xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr);
  const char* name = "COMPOUND_TEXT";
  auto atom = own(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
  if (atom) compound_text_ = atom->atom;

  const xcb_query_extension_reply_t* screensaver =
      xcb_get_extension_data(connection_, &xcb_screensaver_id);
  has_screensaver_ = screensaver != nullptr && screensaver->present != 0;

  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
}

Desktop::~Desktop() {
  xcb_ewmh_connection_wipe(&ewmh_);
  xcb_disconnect(connection_);
}

int Desktop::fd() const { return xcb_get_file_descriptor(connection_); }

bool Desktop::broken() const { return xcb_connection_has_error(connection_) != 0; }

std::optional<xcb_window_t> Desktop::active_window() {
  xcb_window_t window = 0;
  if (xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, screen_), &window,
                                       nullptr) == 0 ||
      window == XCB_NONE) {
    return std::nullopt;
  }
  return window;
}

std::optional<std::pair<xcb_atom_t, std::string>> Desktop::property(xcb_window_t window,
                                                                    xcb_atom_t name,
                                                                    xcb_atom_t type) {
  auto reply = own(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, name, type, 0, MAX_PROPERTY_WORDS),
      nullptr));
  if (!reply || reply->type == XCB_NONE || reply->format != 8) return std::nullopt;
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return std::pair{
      reply->type,
      std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())))};
}

WindowText Desktop::read(xcb_window_t window) {
  WindowText text;
  if (auto cls = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
    // "instance\0class\0": the class is the second string.
    const std::string& value = cls->second;
    const std::size_t nul = value.find('\0');
    text.app =
        decode_text(TextEncoding::latin1, nul == std::string::npos ? value : value.substr(nul + 1));
  }
  if (auto name = property(window, ewmh_._NET_WM_NAME, ewmh_.UTF8_STRING);
      name && !name->second.empty()) {
    text.title = decode_text(TextEncoding::utf8, name->second);
  } else if (auto old = property(window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY)) {
    const TextEncoding encoding = old->first == XCB_ATOM_STRING  ? TextEncoding::latin1
                                  : old->first == compound_text_ ? TextEncoding::compound_text
                                                                 : TextEncoding::utf8;
    text.title = decode_text(encoding, old->second);
  }
  return text;
}

std::optional<core::Duration> Desktop::idle() {
  if (!has_screensaver_) return std::nullopt;
  auto info = own(xcb_screensaver_query_info_reply(
      connection_, xcb_screensaver_query_info(connection_, root_), nullptr));
  if (!info) return std::nullopt;
  return std::chrono::milliseconds(info->ms_since_user_input);
}

void Desktop::follow(xcb_window_t window) {
  if (window == followed_) return;
  if (followed_ != 0) {
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection_, followed_, XCB_CW_EVENT_MASK, &none);
  }
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
  followed_ = window;
}

bool Desktop::take_changes() {
  bool changed = false;
  while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
    auto event = own(raw);
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;  // errors of gone windows
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
    if (notify->window == root_) {
      changed = changed || notify->atom == ewmh_._NET_ACTIVE_WINDOW;
    } else if (notify->window == followed_) {
      changed = changed || notify->atom == ewmh_._NET_WM_NAME || notify->atom == XCB_ATOM_WM_NAME ||
                notify->atom == XCB_ATOM_WM_CLASS;
    }
  }
  return changed;
}

}  // namespace hl::watch::x11
