// What the currentwindow bucket receives as the focus moves: a heartbeat when the focused
// window's data change (the previous window's heartbeat first, closing it at that moment) and
// one on every poll tick in between. No focused window (the 0x0 that window managers set for a
// moment between switches) is held back: when a window follows before the next tick, the switch
// goes straight from the previous window to it; when the next tick still finds none, the
// previous window is closed where the focus left it and nothing is sent until a window has the
// focus again.
//
//   WindowTracker windows;
//   send(windows.change(now, privacy.window_data(app, title)));  // on a property change
//   send(windows.tick(now));                                     // every poll interval
#pragma once

#include <optional>
#include <vector>

#include "core/json.h"
#include "core/time.h"

namespace hl::watch {

struct DataBeat {
  core::Timestamp timestamp;
  core::Json data;
  bool operator==(const DataBeat&) const = default;
};

class WindowTracker {
 public:
  // The focused window's data are now `data` (absent: no focused window). Returns nothing when
  // they did not change or no window has the focus; else the previous data at `now` (when there
  // were some) and then the new data at `now`.
  [[nodiscard]] std::vector<DataBeat> change(core::Timestamp now, std::optional<core::Json> data);
  // The current data at `now`; nothing without a focused window, except the previous window's
  // data at the moment the focus left it, the first time.
  [[nodiscard]] std::vector<DataBeat> tick(core::Timestamp now);
  // Forgets the current window without sending anything (recording paused).
  void forget() {
    current_.reset();
    left_at_.reset();
  }

 private:
  std::optional<core::Json> current_;       // the focused window's data, or the last one's
  std::optional<core::Timestamp> left_at_;  // when no window has had the focus since
};

}  // namespace hl::watch
