#include "watchers/common/window.h"

namespace hl::watch {

std::vector<DataBeat> WindowTracker::change(core::Timestamp now, std::optional<core::Json> data) {
  if (!data) {
    if (current_ && !left_at_) left_at_ = now;
    return {};
  }
  left_at_.reset();
  if (data == current_) return {};
  std::vector<DataBeat> beats;
  if (current_) beats.push_back({now, *current_});
  beats.push_back({now, *data});
  current_ = std::move(data);
  return beats;
}

std::vector<DataBeat> WindowTracker::tick(core::Timestamp now) {
  if (!current_) return {};
  if (left_at_) {
    std::vector<DataBeat> beats = {{*left_at_, *current_}};
    forget();
    return beats;
  }
  return {{now, *current_}};
}

}  // namespace hl::watch
