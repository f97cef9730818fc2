// The D-Bus session bus as a channel of the watcher's event loop (sdbus-c++, served by the
// loop through getEventLoopPollData() and processPendingRequest(), never by a thread of its
// own), so that signals and asynchronous replies arrive on the loop's thread.
//
//   auto bus = dbus::Bus::connect();          // absent with the reason when there is none
//   auto proxy = sdbus::createProxy(bus->connection(), "org.gnome.Shell", "/org/gnome/Shell");
//
// Not thread-safe: the loop's thread uses it.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <memory>
#include <string>
#include <string_view>

#include "watchers/common/source.h"

namespace hl::watch::dbus {

class Bus : public Channel {
 public:
  // Connects to the session bus (DBUS_SESSION_BUS_ADDRESS). Never throws: without a bus,
  // `source` is empty and `why_not` says why.
  static Found<Bus> connect();
  explicit Bus(std::unique_ptr<sdbus::IConnection> connection);

  [[nodiscard]] sdbus::IConnection& connection() { return *connection_; }
  // True when `name` has an owner on the bus now (a blocking call of at most a second).
  [[nodiscard]] bool has_owner(const std::string& name);
  // Calls `on_change(new_owner)` whenever the owner of `name` changes (empty: it went away).
  void on_owner_change(const std::string& name, std::function<void(const std::string&)> on_change);

  int prepare(short& events, std::chrono::milliseconds& timeout) override;
  void dispatch(short revents) override;
  [[nodiscard]] bool closed() const override { return closed_; }
  [[nodiscard]] std::string name() const override { return "D-Bus session bus"; }

 private:
  std::unique_ptr<sdbus::IConnection> connection_;
  std::vector<sdbus::Slot> matches_;
  bool closed_ = false;
};

}  // namespace hl::watch::dbus
