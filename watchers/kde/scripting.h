// KWin's scripting over D-Bus (org.kde.KWin /Scripting org.kde.kwin.Scripting), as the focus
// source uses it: a script loaded under a name of its own and started, or unloaded. Each call
// blocks for at most a second.
//
//   Scripting scripting(bus.connection());
//   if (auto refused = scripting.load(path, "hourlight-focus-0")) log(*refused);
//
// Not thread-safe: the loop's thread uses it.
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <memory>
#include <optional>
#include <string>

namespace hl::watch::kde {

class Scripting {
 public:
  // Keeps a reference to `connection`.
  explicit Scripting(sdbus::IConnection& connection);

  // Unloads a script already loaded as `name` (a stale one: a name loads once), loads the file
  // at `path` as `name` and starts it. Absent on success, else KWin's answer in plain words.
  // Never throws.
  [[nodiscard]] std::optional<std::string> load(const std::string& path, const std::string& name);
  // Unloads the script `name`; false when KWin did not answer or had none. Never throws.
  bool unload(const std::string& name);

 private:
  std::unique_ptr<sdbus::IProxy> proxy_;
};

}  // namespace hl::watch::kde
