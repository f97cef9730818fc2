#include "transform/simplify.h"

#include "core/errors.h"
#include "transform/errors.h"
#include "transform/internal/data_change_cache.h"
#include "transform/regex.h"

namespace hl::transform {
namespace {

const Regex& number_prefix() {
  static const Regex pattern(R"(^\([0-9]+\)\s*)", false);
  return pattern;
}

const Regex& frame_rate() {
  static const Regex pattern(R"(FPS:\s+[0-9\.]+)", false);
  return pattern;
}

const Regex& leading_dot() {
  static const Regex pattern("^(\u25CF|\\*)\\s*", false);
  return pattern;
}

// Tidies the text under `key` of one event's data.
void simplify_value(core::Json& data, const std::string& key) {
  const auto it = data.is_object() ? data.find(key) : data.end();
  if (it == data.end()) throw MissingKeyError("Event data have no key '" + key + "'");
  if (!it->is_string()) {
    throw core::TypeError("Expected text under '" + key + "', not " + core::kind_name(*it));
  }
  std::string text = number_prefix().replace(it->get_ref<const std::string&>(), "", false);
  if (key == "title" && data.contains("app")) {
    text = frame_rate().replace(text, "FPS: ...", true);
    text = leading_dot().replace(text, "", false);
  }
  *it = std::move(text);
}

}  // namespace

core::EventList simplify_string(const core::EventList& events, const std::string& key) {
  core::EventList copies = core::deep_copy(events);
  internal::DataChangeCache changes;
  for (const auto& event : copies) {
    changes.apply(*event, [&](core::Json& data) { simplify_value(data, key); });
  }
  return copies;
}

}  // namespace hl::transform
