#include "watchers/kde/scripting.h"

#include <chrono>

namespace hl::watch::kde {
namespace {

constexpr const char* KWIN = "org.kde.KWin";
constexpr const char* SCRIPTING_PATH = "/Scripting";
constexpr const char* SCRIPTING = "org.kde.kwin.Scripting";
constexpr auto CALL_TIMEOUT = std::chrono::seconds(1);

}  // namespace

Scripting::Scripting(sdbus::IConnection& connection)
    : proxy_(sdbus::createProxy(connection, KWIN, SCRIPTING_PATH)) {}

std::optional<std::string> Scripting::load(const std::string& path, const std::string& name) {
  std::string step = "isScriptLoaded";
  try {
    bool loaded = false;
    proxy_->callMethod("isScriptLoaded")
        .onInterface(SCRIPTING)
        .withTimeout(CALL_TIMEOUT)
        .withArguments(name)
        .storeResultsTo(loaded);
    if (loaded) {
      step = "unloadScript";
      bool unloaded = false;
      proxy_->callMethod("unloadScript")
          .onInterface(SCRIPTING)
          .withTimeout(CALL_TIMEOUT)
          .withArguments(name)
          .storeResultsTo(unloaded);
    }
    step = "loadScript";
    int32_t id = -1;
    proxy_->callMethod("loadScript")
        .onInterface(SCRIPTING)
        .withTimeout(CALL_TIMEOUT)
        .withArguments(path, name)
        .storeResultsTo(id);
    if (id < 0) {
      return "KWin refused to load the script " + path + " (loadScript answered " +
             std::to_string(id) + ")";
    }
    step = "start";
    proxy_->callMethod("start").onInterface(SCRIPTING).withTimeout(CALL_TIMEOUT).storeResultsTo();
    return std::nullopt;
  } catch (const sdbus::Error& e) {
    return "KWin refused the script (" + step + " failed: " + e.getName() + ": " + e.getMessage() +
           ")";
  }
}

bool Scripting::unload(const std::string& name) {
  try {
    bool unloaded = false;
    proxy_->callMethod("unloadScript")
        .onInterface(SCRIPTING)
        .withTimeout(CALL_TIMEOUT)
        .withArguments(name)
        .storeResultsTo(unloaded);
    return unloaded;
  } catch (const sdbus::Error&) {
    return false;
  }
}

}  // namespace hl::watch::kde
