#include "transform/filter_keyvals.h"

#include <algorithm>

#include "core/data_equal.h"
#include "core/errors.h"
#include "transform/internal/address_map.h"
#include "transform/regex.h"

namespace hl::transform {
namespace {

// The value under `key`, or nullptr when the data lack it.
const core::Json* find_value(const core::Event& event, const std::string& key) {
  const core::Json& data = event.data();
  if (!data.is_object()) return nullptr;
  const auto it = data.find(key);
  return it == data.end() ? nullptr : &*it;
}

// The events that pass `test`, in order. The test runs once per shared data object (events read
// from storage share their data): the events holding the same object share its answer. An
// event's own data is tested on its own. What `test` throws passes through.
template <typename Test>
core::EventList keep_passing(const core::EventList& events, Test&& test) {
  internal::AddressMap<bool> answered;
  core::EventList result;
  for (const auto& event : events) {
    bool passes;
    if (!event->shares_data()) {
      passes = test(*event);
    } else if (const bool* known = answered.find(&event->raw_data())) {
      passes = *known;
    } else {
      passes = test(*event);
      answered.insert(&event->raw_data(), passes);
    }
    if (passes) result.push_back(event);
  }
  return result;
}

}  // namespace

core::EventList filter_keyvals(const core::EventList& events, const std::string& key,
                               const core::Json& vals, bool exclude) {
  if (!vals.is_array()) throw core::TypeError("vals must be a list, not " + core::kind_name(vals));
  return keep_passing(events, [&](const core::Event& event) {
    const core::Json* value = find_value(event, key);
    const bool found = value && std::any_of(vals.begin(), vals.end(), [&](const core::Json& v) {
                         return core::data_equal(*value, v);
                       });
    return found != exclude;
  });
}

core::EventList filter_keyvals_regex(const core::EventList& events, const std::string& key,
                                     std::string_view regex) {
  const Regex pattern(regex, /*ignore_case=*/false);
  return keep_passing(events, [&](const core::Event& event) {
    const core::Json* value = find_value(event, key);
    if (!value) return false;
    if (!value->is_string()) {
      throw core::TypeError("filter_keyvals_regex expects text under '" + key + "', not " +
                            core::kind_name(*value));
    }
    return pattern.search(value->get_ref<const std::string&>());
  });
}

}  // namespace hl::transform
