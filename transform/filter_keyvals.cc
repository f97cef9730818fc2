#include "transform/filter_keyvals.h"

#include <algorithm>

#include "core/data_equal.h"
#include "core/errors.h"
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

}  // namespace

core::EventList filter_keyvals(const core::EventList& events, const std::string& key,
                               const core::Json& vals, bool exclude) {
  if (!vals.is_array()) throw core::TypeError("vals must be a list, not " + core::kind_name(vals));
  core::EventList result;
  for (const auto& event : events) {
    const core::Json* value = find_value(*event, key);
    const bool passes = value && std::any_of(vals.begin(), vals.end(), [&](const core::Json& v) {
                          return core::data_equal(*value, v);
                        });
    if (passes != exclude) result.push_back(event);
  }
  return result;
}

core::EventList filter_keyvals_regex(const core::EventList& events, const std::string& key,
                                     std::string_view regex) {
  const Regex pattern(regex, /*ignore_case=*/false);
  core::EventList result;
  for (const auto& event : events) {
    const core::Json* value = find_value(*event, key);
    if (!value) continue;
    if (!value->is_string()) {
      throw core::TypeError("filter_keyvals_regex expects text under '" + key + "', not " +
                            core::kind_name(*value));
    }
    if (pattern.search(value->get_ref<const std::string&>())) result.push_back(event);
  }
  return result;
}

}  // namespace hl::transform
