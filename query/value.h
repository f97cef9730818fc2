// The values a query works with: none, boolean, integer, real, text, list, object, event and
// duration. A Value is a small handle: copying it never copies a list, an object or an event.
// Lists and objects are shared containers (shared_ptr), so `b = a` in a query, or passing `a`
// to a function, hands over the very same list; events are core::EventPtr, so a function that
// changes events in place changes them for every variable that holds them.
//
// A List holds either general values or an event list (core::EventList). Building a Value from
// an EventList and reading it back with events() moves or returns the vector as it is, with no
// per-event work, so query functions run at the speed of the transforms they wrap:
//
//   Value v = core::EventList{...};              // a list in event form, no copy of the events
//   const core::EventList& events = v.as_list().events();   // the same vector, no copy
//   Value n = v.as_list().size() > 0 ? Value(std::int64_t{1}) : Value(false);
//
// Values are not thread-safe: a query's values belong to the thread that runs it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/models.h"
#include "core/time.h"

namespace hl::query {

class List;
class Object;
using ListPtr = std::shared_ptr<List>;
using ObjectPtr = std::shared_ptr<Object>;

enum class Kind { none, boolean, integer, real, text, list, object, event, duration };

class Value {
 public:
  Value() = default;  // none
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(std::int64_t{i}) {}
  Value(std::int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  template <typename T>
  Value(T*) = delete;                // no silent pointer-to-bool conversion
  Value(ListPtr list);               // throws std::invalid_argument for nullptr
  Value(ObjectPtr object);           // throws std::invalid_argument for nullptr
  Value(std::vector<Value> values);  // a new list of general values
  Value(core::EventList events);     // a new list in event form (the vector is moved, not copied)
  Value(core::EventPtr event);       // throws std::invalid_argument for nullptr
  Value(core::Duration duration) : v_(duration) {}

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(v_.index()); }
  [[nodiscard]] bool is_list() const { return kind() == Kind::list; }
  [[nodiscard]] bool is_text() const { return kind() == Kind::text; }
  [[nodiscard]] bool is_object() const { return kind() == Kind::object; }
  [[nodiscard]] bool is_event() const { return kind() == Kind::event; }
  // An integer, or a boolean (which counts as the integer 1 or 0).
  [[nodiscard]] bool is_integer() const {
    return kind() == Kind::integer || kind() == Kind::boolean;
  }

  // Accessors: each throws core::TypeError naming the expected and the actual kind when the
  // value is of another kind (a query function that uses them on a wrong argument thus fails
  // with "Tried to call function {} with invalid amount of arguments").
  [[nodiscard]] bool as_bool() const;
  [[nodiscard]] std::int64_t as_integer() const;  // a boolean reads as 1 or 0
  [[nodiscard]] double as_real() const;           // a real only
  [[nodiscard]] const std::string& as_text() const;
  [[nodiscard]] List& as_list() const;  // the shared list itself
  [[nodiscard]] const ListPtr& list_ptr() const;
  [[nodiscard]] Object& as_object() const;  // the shared object itself
  [[nodiscard]] const ObjectPtr& object_ptr() const;
  [[nodiscard]] const core::EventPtr& as_event() const;
  [[nodiscard]] core::Duration as_duration() const;

  // Truth as a query user expects it: none, false, 0, 0.0, "", an empty list or object and a
  // zero duration are false; everything else is true.
  [[nodiscard]] bool truthy() const;
  // Nesting depth: 0 for a scalar, 1 + the deepest element for a list or an object.
  [[nodiscard]] std::size_t depth() const;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, ListPtr, ObjectPtr,
               core::EventPtr, core::Duration>
      v_;
};

// A list of values, shared by every Value that holds it. Held either as general values or, when
// built from a core::EventList, as that event list.
class List {
 public:
  List() = default;
  explicit List(std::vector<Value> values);
  explicit List(core::EventList events);

  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const { return size() == 0; }
  // The element at `index` (must be < size()); an event of an event list comes back as a
  // Value holding the same EventPtr.
  [[nodiscard]] Value at(std::size_t index) const;
  // True when the list is held as an event list (a general list may hold only events as well).
  [[nodiscard]] bool in_event_form() const { return items_.index() == 1; }

  // The elements as an event list. In event form this is the held vector itself (no copy); a
  // general list whose elements are all events is turned into event form once (same events,
  // same order). Throws core::ValueError "List element {i} is not an event but {kind}" when an
  // element is not an event: a query function reaching such an element is an unexpected error,
  // not a type error.
  [[nodiscard]] const core::EventList& events();
  // The elements as an event list (as events() reads them), moved out: the list is empty
  // afterwards. For a caller that holds the only reference to the list.
  [[nodiscard]] core::EventList take_events();
  // A copy of the elements as values (events shared).
  [[nodiscard]] std::vector<Value> values() const;

  // 1 + the deepest element's depth (1 for an empty list or an event list).
  [[nodiscard]] std::size_t depth() const { return depth_; }

 private:
  std::variant<std::vector<Value>, core::EventList> items_;
  std::size_t depth_ = 1;
};

// A map from text to values that keeps the order of first insertion; shared like List.
class Object {
 public:
  using Entry = std::pair<std::string, Value>;

  Object() = default;
  // Stores `value` under `key`: a new key goes last, an existing key keeps its place and takes
  // the new value.
  void set(const std::string& key, Value value);
  // The value under `key`, or nullptr.
  [[nodiscard]] const Value* find(std::string_view key) const;
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  [[nodiscard]] std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  [[nodiscard]] std::size_t depth() const { return depth_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
  std::size_t depth_ = 1;
};

// The namespace a query runs in: variable name to value.
using Namespace = std::unordered_map<std::string, Value>;

// The kind's name in messages: "None", "bool", "int", "float", "str", "list", "dict", "event",
// "duration".
[[nodiscard]] std::string kind_name(Kind kind);
[[nodiscard]] inline std::string kind_name(const Value& value) { return kind_name(value.kind()); }

// The value as readable text for messages: text as it stands, none as "None", booleans as
// "True"/"False", durations as seconds; lists, objects and events as JSON on one line (texts
// quoted inside them).
[[nodiscard]] std::string text_form(const Value& value);

// The value as JSON, the way query results are sent: none as null, events in their JSON object
// form (Event::to_json_dict), durations as seconds (a double), lists as arrays, objects as
// objects. Shared lists are written out once per place they appear in.
[[nodiscard]] core::Json to_json(const Value& value);
// How many values to_json would write (lists, objects and scalars each count 1, an event counts
// 1), counted without writing them and stopping once past `limit`. Shared lists and objects
// are counted once per place they appear in, as to_json writes them.
[[nodiscard]] std::size_t expanded_size(const Value& value, std::size_t limit);

// A JSON value as a query value: null as none, numbers as integer or real, arrays as new lists,
// objects as new objects.
[[nodiscard]] Value from_json(const core::Json& json);

}  // namespace hl::query
