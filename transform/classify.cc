#include "transform/classify.h"

#include "core/errors.h"
#include "transform/data_keys.h"
#include "transform/errors.h"
#include "transform/internal/data_change_cache.h"
#include "transform/internal/json_util.h"

namespace hl::transform {
namespace {

using internal::DataChangeCache;

// True when every text value among the data's values is valid UTF-8.
bool text_values_valid(const core::Json& data) {
  if (!data.is_object()) return true;
  for (const auto& [key, value] : data.items()) {
    if (value.is_string() && !is_valid_utf8(value.get_ref<const std::string&>())) return false;
  }
  return true;
}

std::size_t category_depth(const core::Json& category) {
  if (category.is_array() || category.is_object()) return category.size();
  if (category.is_string()) {
    return internal::utf8_characters(category.get_ref<const std::string&>()).size();
  }
  throw core::TypeError("A category must be a list of names, not " + core::kind_name(category));
}

}  // namespace

Rule::Rule(const core::Json& definition) {
  if (!definition.is_object()) {
    throw RuleError("A rule definition must be an object, not " + core::kind_name(definition));
  }
  if (const auto regex = definition.find("regex"); regex != definition.end()) {
    if (regex->is_string()) {
      const auto& pattern = regex->get_ref<const std::string&>();
      if (!pattern.empty()) {
        bool ignore_case = false;
        if (const auto ic = definition.find("ignore_case"); ic != definition.end()) {
          ignore_case = internal::truthy(*ic);
        }
        regex_.emplace(pattern, ignore_case);
      }
    } else if (internal::truthy(*regex)) {
      throw core::TypeError("A rule's regex must be text, not " + core::kind_name(*regex));
    }
  }
  const auto select = definition.find("select_keys");
  if (select == definition.end() || !internal::truthy(*select)) return;
  select_ = Select::listed_keys;
  if (select->is_string()) {
    // Text is gone through character by character, each character naming a key.
    select_keys_ = internal::utf8_characters(select->get_ref<const std::string&>());
  } else if (select->is_object()) {
    for (const auto& [key, value] : select->items()) select_keys_.push_back(key);
  } else if (select->is_array()) {
    for (const auto& key : *select) {
      if (key.is_array() || key.is_object()) {
        select_ = Select::unhashable_key;
        return;
      }
      if (key.is_string()) select_keys_.push_back(key.get<std::string>());
    }
  } else {
    select_ = Select::not_iterable;
  }
}

bool Rule::match(const core::Event& event) const { return match_impl(event, false); }

bool Rule::match_checked_text(const core::Event& event) const { return match_impl(event, true); }

bool Rule::match_impl(const core::Event& event, bool text_checked) const {
  if (select_ == Select::not_iterable) {
    throw core::TypeError("A rule's select_keys must be a list of keys");
  }
  if (select_ == Select::unhashable_key) {
    throw core::TypeError("A rule's select_keys must not hold a list or an object");
  }
  if (!regex_) return false;
  const core::Json& data = event.data();
  if (!data.is_object()) return false;
  const auto test = [&](const core::Json& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    return text_checked ? regex_->search_valid(text) : regex_->search(text);
  };
  if (select_ == Select::all_values) {
    for (const auto& [key, value] : data.items()) {
      if (test(value)) return true;
    }
    return false;
  }
  for (const auto& key : select_keys_) {
    if (const auto it = data.find(key); it != data.end() && test(*it)) return true;
  }
  return false;
}

const core::EventList& categorize(const core::EventList& events, const ClassList& classes) {
  const core::Json fallback = core::Json::array({FALLBACK_CATEGORY});
  // Depths of the categories of the right kinds, worked out once; a category of another kind
  // fails only when its rule matches, so its depth is asked for then.
  std::vector<std::optional<std::size_t>> depths;
  depths.reserve(classes.size());
  for (const auto& [category, rule] : classes) {
    const bool sized = category.is_array() || category.is_object() || category.is_string();
    depths.push_back(sized ? std::optional(category_depth(category)) : std::nullopt);
  }
  const auto best_category = [&](const core::Event& event) {
    const bool checked = text_values_valid(event.data());
    const core::Json* best = &fallback;
    std::size_t best_depth = 1;
    // Every rule is tested, even one whose category is too shallow to win: its search may fail
    // (a match limit), and that failure is the call's result.
    for (std::size_t i = 0; i < classes.size(); ++i) {
      const auto& [category, rule] = classes[i];
      if (!(checked ? rule.match_checked_text(event) : rule.match(event))) continue;
      const std::size_t depth = depths[i] ? *depths[i] : category_depth(category);
      if (depth >= best_depth) {
        best = &category;
        best_depth = depth;
      }
    }
    return best;
  };
  DataChangeCache changes;
  for (const auto& event : events) {
    changes.apply(*event, [&](core::Json& data) { data[KEY_CATEGORY] = *best_category(*event); });
  }
  return events;
}

const core::EventList& tag(const core::EventList& events, const ClassList& classes) {
  DataChangeCache changes;
  for (const auto& event : events) {
    changes.apply(*event, [&](core::Json& data) {
      const bool checked = text_values_valid(event->data());
      core::Json tags = core::Json::array();
      for (const auto& [name, rule] : classes) {
        if (checked ? rule.match_checked_text(*event) : rule.match(*event)) tags.push_back(name);
      }
      data[KEY_TAGS] = std::move(tags);
    });
  }
  return events;
}

}  // namespace hl::transform
