#include "watchers/kde/focus.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/log.h"
#include "watchers/kde/activation.h"
#include "watchers/kde/script.h"
#include "watchers/kde/script_file.h"
#include "watchers/kde/scripting.h"

namespace hl::watch::kde {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const core::Logger& logger() {
  static const core::Logger log = core::get_logger("kde");
  return log;
}

constexpr const char* KWIN = "org.kde.KWin";
// The object the script calls back, on the watcher's own connection.
constexpr const char* OBJECT_PATH = "/org/hourlight/KWinFocus";
constexpr const char* INTERFACE = "org.hourlight.KWinFocus";
constexpr const char* METHOD = "Report";
// Watchers in one session (a normal one beside a --testing one) each own one of these names
// and load the script of the same number, so that none unloads another's script, while a
// watcher that starts again takes its number back and replaces its own stale script.
constexpr const char* SLOT_PREFIX = "org.hourlight.KWinFocus.slot";
constexpr int SLOTS = 8;
// How long an empty activation waits for the real one that KWin sends right after it.
constexpr auto EMPTY_GRACE = 400ms;
// After KWin came back: how long to keep trying at once, and the pause between two tries.
constexpr auto RELOAD_BURST = 2s;
constexpr auto RELOAD_PAUSE = 20ms;
// A script that has not reported this long after it was loaded failed inside KWin.
constexpr auto SILENCE_NOTICED = 10s;

class KWinFocus : public FocusSource {
 public:
  KWinFocus(dbus::Bus& bus, int slot, fs::path script_path)
      : bus_(bus),
        slot_(slot),
        script_name_("hourlight-focus-" + std::to_string(slot)),
        script_path_(std::move(script_path)),
        scripting_(bus.connection()),
        filter_(EMPTY_GRACE),
        alive_(std::make_shared<KWinFocus*>(this)) {}
  ~KWinFocus() override;

  // Exports the object the script reports to, loads the script and follows KWin's bus name.
  // Absent on success, else why not.
  std::optional<std::string> start();

  [[nodiscard]] std::string describe() const override {
    return "a KWin script loaded over D-Bus (KDE Plasma 5.27 and 6), script " + script_name_;
  }
  [[nodiscard]] bool ready() const override { return ready_; }
  [[nodiscard]] std::optional<WindowText> focused() override {
    const auto now = Clock::now();
    reload_if_due(now);
    return filter_.focused(now);
  }
  [[nodiscard]] bool take_changes() override {
    const auto now = Clock::now();
    reload_if_due(now);
    warn_if_silent(now);
    return filter_.take_changes(now);
  }

 private:
  // Writes the script with a fresh token and has KWin load and start it.
  std::optional<std::string> load();
  void on_report(const std::string& token, const std::string& app, const std::string& title);
  void on_kwin_owner(const std::string& owner);
  // After KWin came back: loads the script again once it is time to try.
  void reload_if_due(Clock::time_point now);
  // Says once when a loaded script has not reported for a while (it failed inside KWin).
  void warn_if_silent(Clock::time_point now);

  dbus::Bus& bus_;
  const int slot_;
  const std::string script_name_;
  const fs::path script_path_;
  Scripting scripting_;
  ActivationFilter filter_;
  std::unique_ptr<sdbus::IObject> object_;
  std::string token_;
  int loads_ = 0;
  bool ready_ = false;
  std::optional<Clock::time_point> reload_at_;
  int reload_failures_ = 0;
  std::optional<Clock::time_point> loaded_at_;  // the script loaded and not heard from since
  // The owner-change callback lives as long as the bus; it reaches this object only while
  // this pointer is alive.
  std::shared_ptr<KWinFocus*> alive_;
};

KWinFocus::~KWinFocus() {
  alive_.reset();
  scripting_.unload(script_name_);
  std::error_code ignored;
  fs::remove(script_path_, ignored);
  try {
    bus_.connection().releaseName(SLOT_PREFIX + std::to_string(slot_));
  } catch (const sdbus::Error&) {
  }
}

std::optional<std::string> KWinFocus::start() {
  try {
    object_ = sdbus::createObject(bus_.connection(), OBJECT_PATH);
    object_->registerMethod(METHOD).onInterface(INTERFACE).implementedAs(
        [this](const std::string& token, const std::string& app, const std::string& title) {
          on_report(token, app, title);
        });
    object_->finishRegistration();
  } catch (const sdbus::Error& e) {
    return "could not export the object that the KWin script reports to: " + e.getMessage();
  }
  if (auto refused = load()) return refused;
  std::weak_ptr<KWinFocus*> alive = alive_;
  bus_.on_owner_change(KWIN, [alive](const std::string& owner) {
    if (auto self = alive.lock()) (*self)->on_kwin_owner(owner);
  });
  return std::nullopt;
}

std::optional<std::string> KWinFocus::load() {
  token_ = std::to_string(getpid()) + "-" + std::to_string(++loads_);
  const std::string text =
      focus_script({bus_.connection().getUniqueName(), OBJECT_PATH, INTERFACE, METHOD, token_});
  if (auto failed = write_private_file(script_path_, text)) return failed;
  auto refused = scripting_.load(script_path_.string(), script_name_);
  if (!refused) loaded_at_ = Clock::now();
  return refused;
}

void KWinFocus::warn_if_silent(Clock::time_point now) {
  if (!loaded_at_ || now - *loaded_at_ < SILENCE_NOTICED) return;
  loaded_at_.reset();
  HL_WARNING(logger(),
             "KWin loaded the focus script {} but it has not reported in {} s; KWin's own log "
             "says why (a script error)",
             script_path_.string(),
             std::chrono::duration_cast<std::chrono::seconds>(SILENCE_NOTICED).count());
}

void KWinFocus::on_report(const std::string& token, const std::string& app,
                          const std::string& title) {
  if (token != token_) {
    HL_DEBUG(logger(), "A report of an earlier KWin script ignored");
    return;
  }
  if (!ready_) HL_INFO(logger(), "The KWin script reports the active window");
  ready_ = true;
  loaded_at_.reset();
  std::optional<WindowText> window;
  if (!app.empty() || !title.empty()) window = WindowText{app, title};
  filter_.report(std::move(window), Clock::now());
}

void KWinFocus::on_kwin_owner(const std::string& owner) {
  filter_.forget();
  token_.clear();  // reports of the script KWin had are no longer this source's
  if (owner.empty()) {
    HL_INFO(logger(), "KWin left the session bus; the focus is unknown until it returns");
    reload_at_.reset();
    return;
  }
  HL_INFO(logger(), "KWin is back on the session bus; loading the focus script again");
  reload_at_ = Clock::now();
  reload_failures_ = 0;
}

void KWinFocus::reload_if_due(Clock::time_point now) {
  if (!reload_at_ || now < *reload_at_) return;
  // KWin takes its bus name a few milliseconds before its scripting answers, and nothing tells
  // when it does: right after KWin came back, tries are made in a short blocking burst, later
  // ones once per pass of the loop.
  const auto burst_end = reload_failures_ == 0 ? now + RELOAD_BURST : now;
  for (;;) {
    const auto refused = load();
    if (!refused) {
      reload_at_.reset();
      return;
    }
    ++reload_failures_;
    HL_DEBUG(logger(), "Loading the KWin script again failed: {}", *refused);
    if (Clock::now() >= burst_end) {
      if (burst_end > now) {
        HL_WARNING(logger(), "KWin refuses the script, trying again every 2 s: {}", *refused);
      }
      reload_at_ = Clock::now() + 2s;
      return;
    }
    std::this_thread::sleep_for(RELOAD_PAUSE);
  }
}

// Where the script goes: a folder only this user can read, in XDG_RUNTIME_DIR when there is
// one.
fs::path script_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return fs::path(runtime) / "hourlight";
  return fs::temp_directory_path() / ("hourlight-" + std::to_string(getuid()));
}

}  // namespace

Found<FocusSource> find_focus(dbus::Bus& bus) {
  if (!bus.has_owner(KWIN)) {
    return {nullptr, "KWin (the KDE Plasma compositor) is not on this session's D-Bus"};
  }
  // The first free number: another watcher of this session holds the others.
  int slot = 0;
  std::string last_error;
  for (; slot < SLOTS; ++slot) {
    try {
      bus.connection().requestName(SLOT_PREFIX + std::to_string(slot));
      break;
    } catch (const sdbus::Error& e) {
      last_error = e.getMessage();
    }
  }
  if (slot == SLOTS) {
    return {nullptr, "could not own a D-Bus name for the KWin script's reports (" +
                         std::string(SLOT_PREFIX) + "0 to " + std::to_string(SLOTS - 1) +
                         " are taken; " + last_error + ")"};
  }
  const fs::path folder = script_folder();
  if (auto failed = make_private_folder(folder)) {
    bus.connection().releaseName(SLOT_PREFIX + std::to_string(slot));
    return {nullptr, *failed};
  }
  auto source = std::make_unique<KWinFocus>(
      bus, slot, folder / ("kwin-focus-" + std::to_string(slot) + ".js"));
  if (auto failed = source->start()) return {nullptr, *failed};
  return {std::move(source), {}};
}

}  // namespace hl::watch::kde
