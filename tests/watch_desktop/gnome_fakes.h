// Stand-ins for the GNOME source tests (gnome_source_test.cc): a private dbus-daemon, the
// companion extension run under gjs with stand-ins for the Shell's global.display and windows,
// and GNOME Shell's extension interface, the notification service and Mutter's idle monitor
// served in-process on a thread of their own. Header-only: the unit test is one source file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "tests/testing/server_fixture.h"
#include "tests/testing/testing.h"
#include "tests/watch_desktop/gnome_scripts.h"
#include "watchers/dbus/bus.h"
#include "watchers/gnome/extension.h"

namespace hl::watch::gnome::testing_support {
namespace scripts = hl::watch::testing::gnome_scripts;

// The build tree's copy of extension variant "43" or "45" (this program runs from <build>/bin).
inline std::filesystem::path extension_dir(const std::string& variant) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() /
         "gnome-shell-extension" / variant / EXTENSION_UUID;
}

// Serves `bus` as the watcher's loop does until `done()` holds (true) or `timeout` passes.
template <typename F>
bool pump(dbus::Bus& bus, F done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    short events = 0;
    std::chrono::milliseconds wait(50);
    const int fd = bus.prepare(events, wait);
    pollfd p{fd, events, 0};
    ::poll(&p, 1, static_cast<int>(wait.count()));
    bus.dispatch(p.revents);
  }
  return true;
}

// Sets an environment variable for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A dbus-daemon of the test's own, without service activation, ended with the object.
class PrivateBus {
 public:
  PrivateBus() {
    const auto config = dir_.path() / "bus.conf";
    std::ofstream(config) << scripts::bus_config(dir_.path().string());
    pid_ = hl::testing::spawn({"/usr/bin/dbus-daemon", "--nofork", "--print-address=1",
                               "--config-file=" + config.string()},
                              {}, dir_.path() / "out", dir_.path() / "err");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (address_.find('\n') == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("dbus-daemon did not start: " +
                                 hl::testing::read_file(dir_.path() / "err"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      address_ = hl::testing::read_file(dir_.path() / "out");
    }
    address_.resize(address_.find('\n'));
  }
  ~PrivateBus() {
    kill(pid_, SIGTERM);
    hl::testing::wait_for_exit(pid_, std::chrono::seconds(5));
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  [[nodiscard]] const std::string& address() const { return address_; }

 private:
  hl::testing::TempDir dir_;
  pid_t pid_ = -1;
  std::string address_;
};

// A variant of the extension under gjs with stand-ins for the Shell (gnome_scripts::DRIVER_JS
// says which commands it takes), ended with the object.
class ExtensionDriver {
 public:
  // Starts the driver for variant "43" or "45" on the bus at `address`. Throws
  // std::runtime_error when gjs or the built extension is missing.
  ExtensionDriver(const std::string& address, const std::string& variant) {
    namespace fs = std::filesystem;
    const fs::path built = extension_dir(variant);
    const fs::path dir = dir_.path() / "extension";
    fs::create_directories(dir);
    fs::copy(built, dir, fs::copy_options::recursive);
    std::ofstream(dir_.path() / "shell-extension.js") << scripts::SHELL_EXTENSION_JS;
    std::ofstream(dir_.path() / "driver.js") << scripts::DRIVER_JS;
    // The one line the Shell would resolve from its own resources.
    std::string script = hl::testing::read_file(dir / "extension.js");
    const std::string shell_import = "resource:///org/gnome/shell/extensions/extension.js";
    if (const auto at = script.find(shell_import); at != std::string::npos) {
      script.replace(at, shell_import.size(),
                     "file://" + (dir_.path() / "shell-extension.js").string());
      std::ofstream(dir / "extension.js") << script;
    }
    const fs::path fifo = dir_.path() / "commands";
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Read and write, so that opening does not wait for the reader.
    fd_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    pid_ = hl::testing::spawn({"/usr/bin/gjs", "-m", (dir_.path() / "driver.js").string(),
                               dir.string(), variant, fifo.string()},
                              {{"DBUS_SESSION_BUS_ADDRESS", address}}, dir_.path() / "out",
                              dir_.path() / "err");
  }
  ~ExtensionDriver() {
    send("quit");
    hl::testing::wait_for_exit(pid_, std::chrono::seconds(5));
    close(fd_);
  }
  ExtensionDriver(const ExtensionDriver&) = delete;
  ExtensionDriver& operator=(const ExtensionDriver&) = delete;

  // Sends `command` and waits until the driver has carried it out; throws when it does not.
  void run(const std::string& command) {
    send(command);
    ++done_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const std::string out = hl::testing::read_file(dir_.path() / "out");
      int done = 0;
      for (auto at = out.find("done "); at != std::string::npos; at = out.find("done ", at + 1)) {
        ++done;
      }
      if (done >= done_) return;
      if (!errors().empty() || std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the extension driver did not carry out " + command + ": " +
                                 errors());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  [[nodiscard]] std::string errors() const { return hl::testing::read_file(dir_.path() / "err"); }

 private:
  void send(const std::string& command) {
    const std::string line = command + "\n";
    if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      throw std::runtime_error("could not write to the extension driver");
    }
  }

  hl::testing::TempDir dir_;
  int fd_ = -1;
  pid_t pid_ = -1;
  int done_ = 0;
};

// GNOME Shell's extension interface (GetExtensionInfo, EnableExtension, ShellVersion 43.9),
// org.freedesktop.Notifications and Mutter's idle monitor, as `setup` says, served on a
// connection and a thread of their own.
class FakeGnome {
 public:
  struct Setup {
    bool shell = true;           // org.gnome.Shell is there
    std::optional<int> state;    // the extension's state; absent: the Shell does not know it
    std::string error;           // its error, in state 3
    bool enable_starts = false;  // EnableExtension brings the extension's name up
    std::optional<std::uint64_t> idle_ms;  // org.gnome.Mutter.IdleMonitor answers this
  };

  FakeGnome(std::string address, Setup setup)
      : address_(std::move(address)),
        setup_(std::move(setup)),
        idle_ms_(setup_.idle_ms.value_or(0)),
        connection_(sdbus::createSessionBusConnectionWithAddress(address_)) {
    notifications_ = sdbus::createObject(*connection_, "/org/freedesktop/Notifications");
    notifications_->registerMethod("Notify")
        .onInterface("org.freedesktop.Notifications")
        .implementedAs([this](const std::string& app, const uint32_t&, const std::string&,
                              const std::string& summary, const std::string& body,
                              const std::vector<std::string>&,
                              const std::map<std::string, sdbus::Variant>&,
                              const int32_t&) -> uint32_t {
          std::scoped_lock lock(recorded_mutex_);
          notes_.push_back(app + "\n" + summary + "\n" + body);
          return static_cast<uint32_t>(notes_.size());
        });
    notifications_->finishRegistration();
    connection_->requestName("org.freedesktop.Notifications");
    if (setup_.shell) serve_shell();
    if (setup_.idle_ms) {
      idle_ = sdbus::createObject(*connection_, "/org/gnome/Mutter/IdleMonitor/Core");
      idle_->registerMethod("GetIdletime")
          .onInterface("org.gnome.Mutter.IdleMonitor")
          .implementedAs([this]() -> std::uint64_t { return idle_ms_.load(); });
      idle_->finishRegistration();
      connection_->requestName("org.gnome.Mutter.IdleMonitor");
    }
    connection_->enterEventLoopAsync();
  }
  ~FakeGnome() { connection_->leaveEventLoop(); }
  FakeGnome(const FakeGnome&) = delete;
  FakeGnome& operator=(const FakeGnome&) = delete;

  [[nodiscard]] std::vector<std::string> notifications() const {
    std::scoped_lock lock(recorded_mutex_);
    return notes_;
  }
  [[nodiscard]] int enables() const {
    std::scoped_lock lock(recorded_mutex_);
    return enables_;
  }
  void set_idle(std::chrono::milliseconds idle) { idle_ms_ = idle.count(); }

 private:
  void serve_shell() {
    shell_ = sdbus::createObject(*connection_, "/org/gnome/Shell");
    shell_->registerMethod("GetExtensionInfo")
        .onInterface("org.gnome.Shell.Extensions")
        .implementedAs([this](const std::string& uuid) {
          std::scoped_lock lock(recorded_mutex_);
          std::map<std::string, sdbus::Variant> info;
          if (uuid != EXTENSION_UUID || !setup_.state) return info;
          info["uuid"] = sdbus::Variant(uuid);
          info["state"] = sdbus::Variant(static_cast<double>(*setup_.state));
          info["error"] = sdbus::Variant(setup_.error);
          return info;
        });
    shell_->registerMethod("EnableExtension")
        .onInterface("org.gnome.Shell.Extensions")
        .implementedAs([this](const std::string& uuid) {
          std::scoped_lock lock(recorded_mutex_);
          ++enables_;
          if (uuid != EXTENSION_UUID || !setup_.state) return false;
          if (setup_.enable_starts) {
            setup_.state = 1;
            // Made on this thread, the loop's: it only has to hold the name.
            extension_ = sdbus::createSessionBusConnectionWithAddress(address_);
            extension_->requestName(FOCUS_BUS_NAME);
          }
          return true;
        });
    shell_->registerProperty("ShellVersion").onInterface("org.gnome.Shell").withGetter([] {
      return std::string("43.9");
    });
    shell_->finishRegistration();
    connection_->requestName("org.gnome.Shell");
  }

  const std::string address_;
  mutable std::mutex recorded_mutex_;  // guards setup_.state, notes_, enables_, extension_
  Setup setup_;
  std::vector<std::string> notes_;
  int enables_ = 0;
  std::atomic<std::uint64_t> idle_ms_;
  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> notifications_, shell_, idle_;
  std::unique_ptr<sdbus::IConnection> extension_;
};

}  // namespace hl::watch::gnome::testing_support
