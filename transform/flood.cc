#include "transform/flood.h"

#include <algorithm>

#include "core/data_equal.h"
#include "core/log.h"
#include "transform/internal/periods.h"

namespace hl::transform {
namespace {

const core::Logger& flood_log() {
  static const core::Logger log = core::get_logger("transform.flood");
  return log;
}

// Seconds as a signed decimal with a fraction part: -0.5, -2.0.
std::string seconds_text(core::Duration d) {
  return core::Json(core::duration_to_seconds(d)).dump();
}

}  // namespace

core::EventList flood(const core::EventList& events, core::Duration pulsetime) {
  return flood(core::deep_copy(events), pulsetime);
}

core::EventList flood(core::EventList&& events, core::Duration pulsetime) {
  core::EventList copies = std::move(events);
  internal::own_and_sort_by_timestamp(copies);

  const core::Duration zero{0};
  bool warned_merged = false;
  bool warned_unmerged = false;
  // Events left without positive duration go. An event is final once the walk has passed it (a
  // step changes only the pair it looks at), so the kept ones move to the front as the walk goes.
  std::size_t kept = 0;
  const auto settle = [&](std::size_t i) {
    if (copies[i]->duration() <= zero) return;
    if (kept != i) copies[kept] = std::move(copies[i]);
    ++kept;
  };
  for (std::size_t i = 0; i + 1 < copies.size(); settle(i), ++i) {
    core::Event& e1 = *copies[i];
    core::Event& e2 = *copies[i + 1];
    const core::Duration gap = e2.timestamp() - e1.end();
    if (gap == zero) continue;
    const bool same_data = core::data_equal(e1.data(), e2.data());

    if (gap < zero && same_data) {
      const core::Timestamp start = std::min(e1.timestamp(), e2.timestamp());
      const core::Timestamp end = std::max(e1.end(), e2.end());
      e1.set_timestamp(start);
      e1.set_duration(end - e1.timestamp());
      e2.set_timestamp(end);
      e2.set_duration(zero);
      if (!warned_merged) {
        HL_WARNING(flood_log(),
                   "Gap was of negative duration but could be safely merged ({}s). This message "
                   "will only show once per batch.",
                   seconds_text(gap));
        warned_merged = true;
      }
    } else if (gap < -FLOOD_NEGATIVE_GAP_TRIM) {
      if (!warned_unmerged) {
        HL_WARNING(flood_log(),
                   "Gap was of negative duration and could NOT be safely merged ({}s). This "
                   "warning will only show once per batch.",
                   seconds_text(gap));
        warned_unmerged = true;
      }
    } else if (gap > -FLOOD_NEGATIVE_GAP_TRIM && gap <= pulsetime) {
      const core::Timestamp e2_end = e2.end();
      if (e1.duration() >= e2.duration()) {
        if (same_data) {
          e1.set_duration(e2_end - e1.timestamp());
          e2.set_timestamp(e2_end);
          e2.set_duration(zero);
        } else {
          e1.set_duration(e2.timestamp() - e1.timestamp());
        }
      } else {
        if (same_data) {
          e2.set_timestamp(e1.timestamp());
          e2.set_duration(e2_end - e2.timestamp());
          e1.set_duration(zero);
        } else {
          e2.set_timestamp(e1.end());
          e2.set_duration(e2_end - e2.timestamp());
        }
      }
    }
  }

  if (!copies.empty()) settle(copies.size() - 1);
  copies.resize(kept);
  return copies;
}

}  // namespace hl::transform
