#include "query/transform_functions.h"

#include <optional>

#include "core/errors.h"
#include "transform/chunk_events_by_key.h"
#include "transform/classify.h"
#include "transform/errors.h"
#include "transform/filter_keyvals.h"
#include "transform/filter_period_intersect.h"
#include "transform/flood.h"
#include "transform/merge_events_by_keys.h"
#include "transform/simplify.h"
#include "transform/sort_by.h"
#include "transform/split_url_events.h"
#include "transform/union_no_overlap.h"

namespace hl::query {
namespace {

// The argument's elements as events; core::ValueError for an element that is not an event.
const core::EventList& events_arg(const Call& call, std::size_t index) {
  return call.args[index].as_list().events();
}

// The argument's events for a transform that may then change them in place, when the argument
// holds the only reference to its list (a function's result passed straight on, or a variable's
// value handed over by its statement, see hand_over_target): the events are moved out of that
// list, which nothing can reach afterwards. Otherwise nothing.
std::optional<core::EventList> sole_events(Call& call, std::size_t index) {
  const Value& arg = call.args[index];
  if (arg.list_ptr().use_count() != 1) return std::nullopt;
  return arg.as_list().take_events();
}

// A list argument as a JSON array (events in their JSON object form).
core::Json json_list_arg(const Call& call, std::size_t index) { return to_json(call.args[index]); }

// Builds the (name, Rule) pairs of categorize or tag from the query's class list.
transform::ClassList build_classes(const Value& classes) {
  transform::ClassList built;
  const List& entries = classes.as_list();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Value entry = entries.at(i);
    switch (entry.kind()) {
      case Kind::list:
        break;
      case Kind::text:
      case Kind::object:
        throw transform::RuleError("A class must be a list of a name and a rule definition, not " +
                                   kind_name(entry));
      default:
        // A number or a boolean cannot be taken apart at all.
        throw core::TypeError("A class must be a list of a name and a rule definition, not " +
                              kind_name(entry));
    }
    const List& pair = entry.as_list();
    if (pair.size() != 2) {
      throw transform::RuleError("A class must hold exactly two values, a name and a rule, not " +
                                 std::to_string(pair.size()));
    }
    const Value definition = pair.at(1);
    if (!definition.is_object()) {
      throw transform::RuleError("A rule definition must be an object, not " +
                                 kind_name(definition));
    }
    built.emplace_back(to_json(pair.at(0)), transform::Rule(to_json(definition)));
  }
  return built;
}

// categorize or tag (`apply`) with the call's class list, built before any event changes: a new
// list of the same events; a list handed over becomes that list without a copy.
Value classify(Call& call, const core::EventList& (*apply)(const core::EventList&,
                                                           const transform::ClassList&)) {
  const transform::ClassList classes = build_classes(call.args[1]);
  if (auto owned = sole_events(call, 0)) {
    (void)apply(*owned, classes);
    return std::move(*owned);
  }
  return apply(events_arg(call, 0), classes);
}

// limit_events and concat only rearrange lists: their elements may be of any kind.
Value limit_any(List& list, std::int64_t count) {
  if (list.in_event_form()) return transform::limit_events(list.events(), count);
  const auto size = static_cast<std::int64_t>(list.size());
  const std::int64_t end =
      count >= 0 ? std::min(count, size) : std::max<std::int64_t>(size + count, 0);
  std::vector<Value> values = list.values();
  values.resize(static_cast<std::size_t>(end));
  return values;
}

Value concat_any(List& first, List& second) {
  if (first.in_event_form() && second.in_event_form()) {
    return transform::concat(first.events(), second.events());
  }
  std::vector<Value> values = first.values();
  std::vector<Value> more = second.values();
  values.insert(values.end(), more.begin(), more.end());
  return values;
}

}  // namespace

void register_transform_functions(Registry& registry) {
  const auto events = [](const char* name) { return Param::list(name); };

  registry.add("filter_keyvals", {events("events"), Param::text("key"), Param::list("vals")},
               [](Call& call) -> Value {
                 return transform::filter_keyvals(events_arg(call, 0), call.args[1].as_text(),
                                                  json_list_arg(call, 2), false);
               });
  registry.add("exclude_keyvals", {events("events"), Param::text("key"), Param::list("vals")},
               [](Call& call) -> Value {
                 return transform::filter_keyvals(events_arg(call, 0), call.args[1].as_text(),
                                                  json_list_arg(call, 2), true);
               });
  registry.add("filter_keyvals_regex", {events("events"), Param::text("key"), Param::text("regex")},
               [](Call& call) -> Value {
                 return transform::filter_keyvals_regex(events_arg(call, 0), call.args[1].as_text(),
                                                        call.args[2].as_text());
               });
  registry.add(
      "filter_period_intersect", {events("events"), events("filterevents")},
      [](Call& call) -> Value {
        if (auto owned = sole_events(call, 0)) {
          return transform::filter_period_intersect(std::move(*owned), events_arg(call, 1));
        }
        return transform::filter_period_intersect(events_arg(call, 0), events_arg(call, 1));
      });
  registry.add("period_union", {events("events1"), events("events2")}, [](Call& call) -> Value {
    return transform::period_union(events_arg(call, 0), events_arg(call, 1));
  });
  registry.add("limit_events", {events("events"), Param::integer("count")},
               [](Call& call) -> Value {
                 return limit_any(call.args[0].as_list(), call.args[1].as_integer());
               });
  registry.add(
      "merge_events_by_keys", {events("events"), Param::list("keys")}, [](Call& call) -> Value {
        if (call.args[1].as_list().empty()) return call.args[0];  // the very same list
        return transform::merge_events_by_keys(events_arg(call, 0), json_list_arg(call, 1));
      });
  registry.add("chunk_events_by_key", {events("events"), Param::text("key")},
               [](Call& call) -> Value {
                 return transform::chunk_events_by_key(events_arg(call, 0), call.args[1].as_text());
               });
  registry.add("sort_by_timestamp", {events("events")}, [](Call& call) -> Value {
    return transform::sort_by_timestamp(events_arg(call, 0));
  });
  registry.add("sort_by_duration", {events("events")}, [](Call& call) -> Value {
    return transform::sort_by_duration(events_arg(call, 0));
  });
  registry.add("sum_durations", {events("events")},
               [](Call& call) -> Value { return transform::sum_durations(events_arg(call, 0)); });
  registry.add("concat", {events("events1"), events("events2")}, [](Call& call) -> Value {
    return concat_any(call.args[0].as_list(), call.args[1].as_list());
  });
  registry.add("union_no_overlap", {events("events1"), events("events2")}, [](Call& call) -> Value {
    return transform::union_no_overlap(events_arg(call, 0), events_arg(call, 1));
  });
  registry.add("flood", {events("events")}, [](Call& call) -> Value {
    if (auto owned = sole_events(call, 0)) return transform::flood(std::move(*owned));
    return transform::flood(events_arg(call, 0));
  });
  registry.add("split_url_events", {events("events")}, [](Call& call) -> Value {
    (void)transform::split_url_events(events_arg(call, 0));
    return call.args[0];  // the caller's list itself
  });
  registry.add("simplify_window_titles", {events("events"), Param::text("key")},
               [](Call& call) -> Value {
                 return transform::simplify_string(events_arg(call, 0), call.args[1].as_text());
               });
  registry.add("categorize", {events("events"), Param::list("classes")},
               [](Call& call) -> Value { return classify(call, transform::categorize); });
  registry.add("tag", {events("events"), Param::list("classes")},
               [](Call& call) -> Value { return classify(call, transform::tag); });
}

}  // namespace hl::query
