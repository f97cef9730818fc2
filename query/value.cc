/*
 * Implements the handle that carries a query's values, the two shared containers behind it, and
 * the conversions between values, JSON and message text. An accessor checks the kind first and
 * then hands out the content; for a list or an object that is the shared container itself, so a
 * change reaches each holder. A list starts in general or event form, and asking it for events
 * switches a general one over for good. from_json and to_json work recursively, and expanded_size
 * predicts how much to_json would write.
 */
#include "query/value.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "core/errors.h"

namespace hl::query {
namespace {

// Marked noreturn so that the accessors below can go straight on to std::get after their check:
// kind() is the variant's index, so once the check has passed the matching alternative is certain
// to be held.
[[noreturn]] void wrong_kind(const char* expected, const Value& value) {
  throw core::TypeError(fmt::format("Expected {} but was {}", expected, kind_name(value)));
}

}  // namespace

Value::Value(ListPtr list) : v_(std::move(list)) {
  // The test looks at the member because the parameter has been moved from and is null by now.
  // Refusing null here lets depth(), truthy() and the JSON code dereference the pointer unchecked.
  if (!std::get<ListPtr>(v_)) throw std::invalid_argument("A list value needs a list");
}
Value::Value(ObjectPtr object) : v_(std::move(object)) {
  if (!std::get<ObjectPtr>(v_)) throw std::invalid_argument("An object value needs an object");
}
Value::Value(std::vector<Value> values) : v_(std::make_shared<List>(std::move(values))) {}
Value::Value(core::EventList events) : v_(std::make_shared<List>(std::move(events))) {}
Value::Value(core::EventPtr event) : v_(std::move(event)) {
  if (!std::get<core::EventPtr>(v_)) throw std::invalid_argument("An event value needs an event");
}

bool Value::as_bool() const {
  if (kind() != Kind::boolean) wrong_kind("bool", *this);
  return std::get<bool>(v_);
}
std::int64_t Value::as_integer() const {
  if (kind() == Kind::boolean) return std::get<bool>(v_) ? 1 : 0;
  if (kind() != Kind::integer) wrong_kind("int", *this);
  return std::get<std::int64_t>(v_);
}
double Value::as_real() const {
  if (kind() != Kind::real) wrong_kind("float", *this);
  return std::get<double>(v_);
}
const std::string& Value::as_text() const {
  if (kind() != Kind::text) wrong_kind("str", *this);
  return std::get<std::string>(v_);
}
List& Value::as_list() const { return *list_ptr(); }
const ListPtr& Value::list_ptr() const {
  if (kind() != Kind::list) wrong_kind("list", *this);
  return std::get<ListPtr>(v_);
}
Object& Value::as_object() const { return *object_ptr(); }
const ObjectPtr& Value::object_ptr() const {
  if (kind() != Kind::object) wrong_kind("dict", *this);
  return std::get<ObjectPtr>(v_);
}
const core::EventPtr& Value::as_event() const {
  if (kind() != Kind::event) wrong_kind("event", *this);
  return std::get<core::EventPtr>(v_);
}
core::Duration Value::as_duration() const {
  if (kind() != Kind::duration) wrong_kind("duration", *this);
  return std::get<core::Duration>(v_);
}

bool Value::truthy() const {
  switch (kind()) {
    case Kind::none:
      return false;
    case Kind::boolean:
      return std::get<bool>(v_);
    case Kind::integer:
      return std::get<std::int64_t>(v_) != 0;
    case Kind::real:
      return std::get<double>(v_) != 0.0;
    case Kind::text:
      return !std::get<std::string>(v_).empty();
    case Kind::list:
      return !std::get<ListPtr>(v_)->empty();
    case Kind::object:
      return !std::get<ObjectPtr>(v_)->empty();
    case Kind::event:
      return true;
    case Kind::duration:
      return std::get<core::Duration>(v_).count() != 0;
  }
  return false;
}

std::size_t Value::depth() const {
  if (kind() == Kind::list) return std::get<ListPtr>(v_)->depth();
  if (kind() == Kind::object) return std::get<ObjectPtr>(v_)->depth();
  return 0;
}

List::List(std::vector<Value> values) : items_(std::move(values)) {
  // Scalars and events have depth 0, so [1, 2] gets 1, while [1, [2]] gets 2 because the inner
  // list already reports 1. An empty list keeps the initial 1.
  for (const Value& v : std::get<0>(items_)) depth_ = std::max(depth_, v.depth() + 1);
}
List::List(core::EventList events) : items_(std::move(events)) {}

std::size_t List::size() const {
  return std::visit([](const auto& items) { return items.size(); }, items_);
}

Value List::at(std::size_t index) const {
  if (in_event_form()) return Value(std::get<1>(items_).at(index));
  return std::get<0>(items_).at(index);
}

// The new vector is filled completely before items_ is replaced, so an element that is not an
// event throws with the list still as it was. The switch of form affects each Value that shares
// this list.
const core::EventList& List::events() {
  if (in_event_form()) return std::get<1>(items_);
  const auto& values = std::get<0>(items_);
  core::EventList events;
  events.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i].is_event()) {
      throw core::ValueError(
          fmt::format("List element {} is not an event but {}", i, kind_name(values[i])));
    }
    events.push_back(values[i].as_event());
  }
  // This assignment destroys the general vector that `values` refers to, so nothing may read
  // `values` after it.
  items_ = std::move(events);
  depth_ = 1;
  return std::get<1>(items_);
}

core::EventList List::take_events() {
  (void)events();  // into event form first
  core::EventList taken = std::move(std::get<1>(items_));
  // Any other holder of the list would see size 0 from here on. The list stays in event form, so a
  // later events() returns an empty vector.
  std::get<1>(items_).clear();
  return taken;
}

std::vector<Value> List::values() const {
  if (!in_event_form()) return std::get<0>(items_);
  const auto& events = std::get<1>(items_);
  return std::vector<Value>(events.begin(), events.end());
}

void Object::set(const std::string& key, Value value) {
  // The depth has to be read before `value` is moved into the entry below.
  depth_ = std::max(depth_, value.depth() + 1);
  // The size before insertion is the slot a new key will get; for a known key try_emplace leaves
  // the stored slot alone. Setting a, b and then a again thus rewrites slot 0 and keeps the order
  // a, b.
  auto [it, inserted] = index_.try_emplace(key, entries_.size());
  if (inserted) {
    entries_.emplace_back(key, std::move(value));
  } else {
    entries_[it->second].second = std::move(value);
  }
}

// The result points into entries_, so a later set() that adds a key may move the entries and leave
// it dangling; use it before changing the object.
const Value* Object::find(std::string_view key) const {
  auto it = index_.find(std::string(key));
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

std::string kind_name(Kind kind) {
  switch (kind) {
    case Kind::none:
      return "None";
    case Kind::boolean:
      return "bool";
    case Kind::integer:
      return "int";
    case Kind::real:
      return "float";
    case Kind::text:
      return "str";
    case Kind::list:
      return "list";
    case Kind::object:
      return "dict";
    case Kind::event:
      return "event";
    case Kind::duration:
      return "duration";
  }
  return "unknown";
}

std::string text_form(const Value& value) {
  switch (value.kind()) {
    case Kind::none:
      return "None";
    case Kind::boolean:
      return value.as_bool() ? "True" : "False";
    case Kind::text:
      return value.as_text();
    default:
      return core::dump_spaced(to_json(value));
  }
}

core::Json to_json(const Value& value) {
  switch (value.kind()) {
    case Kind::none:
      return nullptr;
    case Kind::boolean:
      return value.as_bool();
    case Kind::integer:
      return value.as_integer();
    case Kind::real:
      return value.as_real();
    case Kind::text:
      return value.as_text();
    case Kind::event:
      return value.as_event()->to_json_dict();
    case Kind::duration:
      return core::duration_to_seconds(value.as_duration());
    case Kind::list: {
      const List& list = value.as_list();
      core::Json out = core::Json::array();
      out.get_ref<core::Json::array_t&>().reserve(list.size());
      if (list.in_event_form()) {
        // Reading the event vector directly spares a temporary Value per event. It goes through
        // value.as_list() because events() is not const and `list` is.
        for (const core::EventPtr& e : value.as_list().events()) out.push_back(e->to_json_dict());
      } else {
        for (std::size_t i = 0; i < list.size(); ++i) out.push_back(to_json(list.at(i)));
      }
      return out;
    }
    case Kind::object: {
      core::Json out = core::Json::object();
      for (const auto& [key, v] : value.as_object()) out[key] = to_json(v);
      return out;
    }
  }
  return nullptr;
}

namespace {

// Counts one container and remembers the total under its address, so a container shared in many
// places is walked once but added for each place. With x = [1, 1], x counts 3 and [x, x] counts 1
// + 3 + 3 = 7. Without the memo, lists that each hold the previous list twice would double the
// work at every level. The addresses stay valid as keys because the outermost value keeps the
// nested containers alive.
std::size_t expanded_size_memo(const Value& value, std::size_t limit,
                               std::unordered_map<const void*, std::size_t>& memo) {
  if (value.kind() != Kind::list && value.kind() != Kind::object) return 1;
  const void* key = value.is_list() ? static_cast<const void*>(value.list_ptr().get())
                                    : static_cast<const void*>(value.object_ptr().get());
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  std::size_t total = 1;
  if (value.is_list()) {
    const List& list = value.as_list();
    if (list.in_event_form()) {
      total += list.size();
    } else {
      for (std::size_t i = 0; i < list.size() && total <= limit; ++i) {
        total += expanded_size_memo(list.at(i), limit, memo);
      }
    }
  } else {
    for (const auto& [k, v] : value.as_object()) {
      if (total > limit) break;
      total += expanded_size_memo(v, limit, memo);
    }
  }
  // A walk stops early only once the total is past the limit, so a remembered partial count also
  // reads as too large. With limit 5, a total of 7 is stored as 6, which keeps the sums of nested
  // totals small.
  total = std::min(total, limit + 1);
  memo.emplace(key, total);
  return total;
}

}  // namespace

std::size_t expanded_size(const Value& value, std::size_t limit) {
  std::unordered_map<const void*, std::size_t> memo;
  return expanded_size_memo(value, limit, memo);
}

Value from_json(const core::Json& json) {
  switch (json.type()) {
    case core::Json::value_t::null:
      return Value();
    case core::Json::value_t::boolean:
      return json.get<bool>();
    case core::Json::value_t::number_integer:
      return json.get<std::int64_t>();
    case core::Json::value_t::number_unsigned: {
      auto u = json.get<std::uint64_t>();
      // An int64 cannot hold the value, so it becomes a real and may be rounded:
      // 9223372036854775807 stays an integer, 9223372036854775808 turns into a double.
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return static_cast<double>(u);
      return static_cast<std::int64_t>(u);
    }
    case core::Json::value_t::number_float:
      return json.get<double>();
    case core::Json::value_t::string:
      return json.get<std::string>();
    case core::Json::value_t::array: {
      std::vector<Value> values;
      values.reserve(json.size());
      for (const auto& element : json) values.push_back(from_json(element));
      return values;
    }
    case core::Json::value_t::object: {
      auto object = std::make_shared<Object>();
      for (const auto& [key, v] : json.items()) object->set(key, from_json(v));
      return object;
    }
    default:
      throw core::TypeError("JSON value of kind " + core::kind_name(json) + " has no query value");
  }
}

}  // namespace hl::query
