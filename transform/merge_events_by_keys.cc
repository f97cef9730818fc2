/*
 * Sums event durations per combination of values under the chosen keys. The values are encoded
 * into one composite string, which an index maps to a position in a growing list of groups; a
 * second map from data object address to position lets events sharing a data object skip the
 * encoding. After the walk, the groups become new events in order of first occurrence.
 */
#include "transform/merge_events_by_keys.h"

#include <unordered_map>

#include "core/errors.h"
#include "transform/internal/address_map.h"
#include "transform/internal/value_key.h"

namespace hl::transform {
namespace {

struct Group {
  core::Timestamp timestamp;
  core::Duration duration;
  core::Json data;
};

}  // namespace

core::EventList merge_events_by_keys(const core::EventList& events, const core::Json& keys) {
  if (!keys.is_array()) throw core::TypeError("keys must be a list, not " + core::kind_name(keys));
  // This comes before the checks on the elements and on `events`, so the result then shares its
  // events with the caller.
  if (keys.empty()) return events;
  if (events.empty()) return {};

  // Text keys name data keys; other scalars name none (no data key is a number).
  std::vector<const std::string*> names;
  names.reserve(keys.size());
  for (const auto& key : keys) {
    if (key.is_array() || key.is_object()) {
      throw core::TypeError("unhashable key of kind " + core::kind_name(key));
    }
    names.push_back(key.is_string() ? &key.get_ref<const std::string&>() : nullptr);
  }

  std::vector<Group> groups;
  // Maps to positions, not pointers, because `groups` may reallocate as it grows.
  std::unordered_map<std::string, std::size_t> index;
  // The group of each shared data object met so far: the key depends on the data alone.
  internal::AddressMap<std::size_t> group_of_data;
  std::string composite;
  for (const auto& event : events) {
    const core::Json& data = event->data();
    if (event->shares_data()) {
      if (const std::size_t* known = group_of_data.find(&data)) {
        groups[*known].duration += event->duration();
        continue;
      }
    }
    composite.clear();
    for (const std::string* name : names) {
      if (!name || !data.is_object()) continue;
      if (const auto it = data.find(*name); it != data.end()) {
        internal::append_value_key(*it, composite);
      }
    }
    // `groups.size()` is the position the new group takes when pushed below. With durations 2, 3
    // and 4 for values x, y and x, the third event finds position 0 and makes its duration 6.
    const auto [it, inserted] = index.try_emplace(composite, groups.size());
    // Reached only after the lookup above missed, which meets the map's rule that an inserted key
    // is not held yet.
    if (event->shares_data()) group_of_data.insert(&data, it->second);
    if (!inserted) {
      groups[it->second].duration += event->duration();
      continue;
    }
    // Only the listed keys are copied, and only from the event that opens the group.
    Group group{event->timestamp(), event->duration(), core::Json::object()};
    for (const std::string* name : names) {
      if (!name || !data.is_object()) continue;
      if (const auto found = data.find(*name); found != data.end()) {
        group.data[*name] = *found;
      }
    }
    groups.push_back(std::move(group));
  }

  core::EventList merged;
  merged.reserve(groups.size());
  for (auto& group : groups) {
    merged.push_back(core::make_event(group.timestamp, group.duration, std::move(group.data)));
  }
  return merged;
}

core::EventList merge_events_by_keys(const core::EventList& events,
                                     const std::vector<std::string>& keys) {
  return merge_events_by_keys(events, core::Json(keys));
}

}  // namespace hl::transform
