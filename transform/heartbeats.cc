#include "transform/heartbeats.h"

#include "core/data_equal.h"
#include "core/log.h"

namespace hl::transform {

core::EventPtr heartbeat_merge(const core::EventPtr& last_event, const core::Event& heartbeat,
                               core::Duration pulsetime) {
  if (!core::data_equal(last_event->data(), heartbeat.data())) return nullptr;
  const core::Timestamp window_end = last_event->end() + pulsetime;
  if (heartbeat.timestamp() < last_event->timestamp() || heartbeat.timestamp() > window_end) {
    return nullptr;
  }
  const core::Duration merged =
      (heartbeat.timestamp() - last_event->timestamp()) + heartbeat.duration();
  if (last_event->duration() < core::Duration{0}) {
    static const core::Logger log = core::get_logger("transform.heartbeats");
    HL_WARNING(log, "Merging heartbeats would result in a negative duration, refusing to merge.");
    return nullptr;
  }
  last_event->set_duration(std::max(last_event->duration(), merged));
  return last_event;
}

core::EventList heartbeat_reduce(core::EventList& events, core::Duration pulsetime) {
  core::EventList reduced;
  if (events.empty()) return reduced;
  reduced.push_back(events.front());
  events.erase(events.begin());
  for (const auto& heartbeat : events) {
    if (!heartbeat_merge(reduced.back(), *heartbeat, pulsetime)) reduced.push_back(heartbeat);
  }
  return reduced;
}

}  // namespace hl::transform
