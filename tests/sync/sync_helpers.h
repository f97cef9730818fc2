// Helpers of the sync end-to-end tests: a real hl-server with sync switched on, and a view of
// every bucket of every device as one server answers it, to compare servers.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <httplib.h>

#include "core/json.h"
#include "tests/testing/server_fixture.h"

namespace hl::sync_e2e {

using core::Json;

// A server in its own per-user directories that syncs through `folder` every second.
class SyncedServer {
 public:
  explicit SyncedServer(std::filesystem::path folder);
  void start();
  // Stops the server with `signal` (SIGTERM: an orderly stop; SIGKILL: a crash); its exit status.
  int stop(int signal = 15);
  [[nodiscard]] httplib::Client& client() { return *client_; }
  [[nodiscard]] const std::string& device() const { return device_; }
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
  [[nodiscard]] Json status();
  [[nodiscard]] Json get(const std::string& path);
  // POST/DELETE answers: status code and body.
  std::pair<int, std::string> post(const std::string& path, const Json& body);
  std::pair<int, std::string> del(const std::string& path);

 private:
  testing::ServerHome home_;
  std::filesystem::path folder_;
  std::unique_ptr<testing::ServerProcess> process_;
  std::unique_ptr<httplib::Client> client_;
  std::string device_;
};

// Every bucket of every device as `server` answers it: (device, owner's bucket id) -> the
// metadata record without its id, last_updated, and the events' JSON text.
using DeviceView = std::map<std::pair<std::string, std::string>, std::string>;
[[nodiscard]] DeviceView view_of(SyncedServer& server);

// Waits until `done` holds (true) or `timeout` passes (false), checking every 100 ms.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace hl::sync_e2e
