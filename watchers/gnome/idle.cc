#include "watchers/gnome/idle.h"

#include <cstdint>

#include "core/log.h"

namespace hl::watch::gnome {
namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("gnome");
  return log;
}

constexpr const char* IDLE_NAME = "org.gnome.Mutter.IdleMonitor";
constexpr const char* IDLE_PATH = "/org/gnome/Mutter/IdleMonitor/Core";
// Mutter answers within milliseconds; a slower answer is skipped rather than holding the loop.
constexpr auto CALL_TIMEOUT = std::chrono::milliseconds(500);

// Reads Mutter's idle time (GetIdletime, milliseconds since the last input) on each call.
class MutterIdle : public IdleSource {
 public:
  explicit MutterIdle(dbus::Bus& bus)
      : proxy_(sdbus::createProxy(bus.connection(), IDLE_NAME, IDLE_PATH)) {}

  [[nodiscard]] std::string describe() const override {
    return "org.gnome.Mutter.IdleMonitor (GNOME Shell)";
  }
  [[nodiscard]] std::optional<core::Duration> idle(std::chrono::steady_clock::time_point) override {
    try {
      std::uint64_t ms = 0;
      proxy_->callMethod("GetIdletime")
          .onInterface(IDLE_NAME)
          .withTimeout(CALL_TIMEOUT)
          .storeResultsTo(ms);
      return std::chrono::milliseconds(ms);
    } catch (const sdbus::Error& e) {
      HL_DEBUG(logger(), "GetIdletime failed: {}", e.getMessage());
      return std::nullopt;
    }
  }
  [[nodiscard]] bool take_changes() override { return false; }

 private:
  std::unique_ptr<sdbus::IProxy> proxy_;
};

}  // namespace

Found<IdleSource> find_idle(dbus::Bus& bus) {
  if (!bus.has_owner(IDLE_NAME)) {
    return {nullptr,
            "Mutter's idle monitor is not on the session bus (this is not a GNOME "
            "session)"};
  }
  try {
    auto source = std::make_unique<MutterIdle>(bus);
    if (!source->idle(std::chrono::steady_clock::now())) {
      return {nullptr, "Mutter's idle monitor does not answer GetIdletime"};
    }
    return {std::move(source), {}};
  } catch (const sdbus::Error& e) {
    return {nullptr, "Mutter's idle monitor cannot be read: " + e.getMessage()};
  }
}

}  // namespace hl::watch::gnome
