#include "watchers/dbus/bus.h"

#include <poll.h>
#include <time.h>

#include "core/log.h"

namespace hl::watch::dbus {
namespace {

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("dbus");
  return log;
}

constexpr const char* BUS_NAME = "org.freedesktop.DBus";
constexpr const char* BUS_PATH = "/org/freedesktop/DBus";

std::chrono::microseconds monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::nanoseconds(ts.tv_nsec));
}

}  // namespace

Found<Bus> Bus::connect() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  try {
    return {std::make_unique<Bus>(sdbus::createSessionBusConnection()), {}};
  } catch (const sdbus::Error& e) {
    return {nullptr, std::string("no D-Bus session bus") +
                         (address == nullptr ? " (DBUS_SESSION_BUS_ADDRESS is not set)" : "") +
                         ": " + e.getMessage()};
  }
}

Bus::Bus(std::unique_ptr<sdbus::IConnection> connection) : connection_(std::move(connection)) {}

bool Bus::has_owner(const std::string& name) {
  try {
    auto proxy = sdbus::createProxy(*connection_, BUS_NAME, BUS_PATH);
    bool has = false;
    proxy->callMethod("NameHasOwner")
        .onInterface(BUS_NAME)
        .withTimeout(std::chrono::seconds(1))
        .withArguments(name)
        .storeResultsTo(has);
    return has;
  } catch (const sdbus::Error& e) {
    HL_DEBUG(logger(), "NameHasOwner({}) failed: {}", name, e.getMessage());
    return false;
  }
}

void Bus::on_owner_change(const std::string& name,
                          std::function<void(const std::string&)> on_change) {
  const std::string rule =
      "type='signal',sender='org.freedesktop.DBus',interface='"
      "org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
      name + "'";
  matches_.push_back(connection_->addMatch(rule, [on_change](sdbus::Message& message) {
    std::string changed, old_owner, new_owner;
    message >> changed >> old_owner >> new_owner;
    on_change(new_owner);
  }));
}

int Bus::prepare(short& events, std::chrono::milliseconds& timeout) {
  const auto data = connection_->getEventLoopPollData();
  events = data.events;
  if (data.timeout_usec != UINT64_MAX) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(data.getAbsoluteTimeout() - monotonic_now());
    timeout = std::max(std::chrono::milliseconds(0), std::min(timeout, left));
  }
  return data.fd;
}

void Bus::dispatch(short revents) {
  if ((revents & (POLLHUP | POLLERR)) != 0) closed_ = true;
  try {
    while (connection_->processPendingRequest()) {
    }
  } catch (const sdbus::Error& e) {
    HL_WARNING(logger(), "The session bus failed: {}", e.getMessage());
    closed_ = true;
  }
}

}  // namespace hl::watch::dbus
