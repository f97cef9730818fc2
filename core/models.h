// The event record: something that started at a point in time, lasted for a while, and is
// described by a JSON object. Lists of events share event objects (EventList holds
// shared_ptr<Event>): a change made in place is seen through every list that holds the event.
// Copying an Event gives a copy whose data is its own: events read from storage hold shared,
// immutable data objects (see core/shared_data.h), which copies keep sharing; an event copies
// its data before the first change to it (mutable_data), so no other event sees the change.
//
//   Event e = Event::from_json({{"timestamp", "2021-06-20T11:30:00+02:00"}, {"duration", 2.5}});
//   e.timestamp();          // 09:30:00 UTC, cut to whole milliseconds
//   e.to_json_dict();       // {"id": null, "timestamp": "2021-06-20T09:30:00+00:00", ...}
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/shared_data.h"
#include "core/time.h"

namespace hl::core {

class Event {
 public:
  // An event at the current time (logs the "did not receive a timestamp" warning), duration 0,
  // empty data.
  Event();
  // An event from its fields; `timestamp` is normalised (cut to milliseconds). `id` must be null,
  // a whole number or text.
  Event(Timestamp timestamp, Duration duration, Json data = Json::object(), Json id = nullptr);

  // Builds an event from its JSON object form: the keys `id`, `timestamp` (ISO 8601 text),
  // `duration` (seconds) and `data`, each optional. Throws ValueError for any other key or for
  // unparseable timestamp text, TypeError for a timestamp or duration of the wrong kind.
  [[nodiscard]] static Event from_json(const Json& object);
  // An event whose data is the shared, immutable object `data` (null reads as an empty object).
  [[nodiscard]] static Event with_shared_data(Timestamp timestamp, Duration duration,
                                              SharedData data, Json id = nullptr);

  Event(const Event& other);
  Event& operator=(const Event& other);
  Event(Event&&) noexcept = default;
  Event& operator=(Event&&) noexcept = default;

  [[nodiscard]] const Json& id() const { return id_; }
  void set_id(Json id) { id_ = std::move(id); }
  // The id as a whole number, when it is one.
  [[nodiscard]] std::optional<std::int64_t> int_id() const;

  [[nodiscard]] Timestamp timestamp() const { return Timestamp{Duration{stamp_ & ~OWN_DATA}}; }
  // Every assignment cuts to whole milliseconds. A UTC instant is taken as is.
  void set_timestamp(Timestamp utc);
  // A reading with an offset is converted to UTC; one without an offset is read as UTC and logs
  // the "timestamp without timezone found" warning.
  void set_timestamp(const DateTime& value);
  // ISO 8601 text; text without zone is UTC, without a warning. Throws ValueError.
  void set_timestamp(std::string_view iso_text);
  // A JSON value: text as above, null for now (with the warning). Other kinds: TypeError.
  void set_timestamp_value(const Json& value);

  [[nodiscard]] Duration duration() const { return duration_; }
  void set_duration(Duration d) { duration_ = d; }
  // A JSON number of seconds (true/false as 1/0), nearest microsecond, ties to even. Other kinds
  // throw TypeError "Couldn't parse duration of invalid type {kind}".
  void set_duration_value(const Json& seconds);

  // The data; a null data reads as an empty object.
  [[nodiscard]] const Json& data() const;
  // The data for changing in place; a null data becomes an empty object first. Data shared with
  // other events is copied first, so the change is this event's alone.
  [[nodiscard]] Json& mutable_data();
  // The data exactly as held (may be null).
  [[nodiscard]] const Json& raw_data() const;
  void set_data(Json data);
  // The data as a shared, immutable object: from now on this event copies it before changing
  // it. Lets a transform work once per distinct data object and hand the result to every event
  // that held it (set_shared_data).
  [[nodiscard]] SharedData share_data();
  void set_shared_data(SharedData data);
  // Whether the data object may be held by other events too (and is copied before a change).
  [[nodiscard]] bool shares_data() const { return (stamp_ & OWN_DATA) == 0; }

  [[nodiscard]] Timestamp end() const { return timestamp() + duration_; }

  // {"id", "timestamp", "duration", "data"} in that order; timestamp as UTC ISO text, duration
  // as seconds (a double), data as held (null when null).
  [[nodiscard]] Json to_json_dict() const;
  // to_json_dict on one line with ", " and ": " and non-ASCII escaped.
  [[nodiscard]] std::string to_json_str() const;
  // A readable rendering for log messages.
  [[nodiscard]] std::string repr() const;

  // Equal when timestamp, duration and data (by data_equal) are equal; the id takes no part.
  bool operator==(const Event& other) const;
  // Ordered by timestamp only.
  bool operator<(const Event& other) const { return timestamp() < other.timestamp(); }

 private:
  struct SharedTag {};
  Event(SharedTag, Timestamp timestamp, Duration duration, SharedData data, Json id);

  // Whether the data object is this event's own (stamp_'s lowest bit, see below).
  void set_own_data(bool own) { stamp_ = (stamp_ & ~OWN_DATA) | (own ? OWN_DATA : 0); }

  // The timestamp in microseconds since the epoch. It is always a whole number of milliseconds,
  // so its lowest bit is free: set while the data object is this event's own. Unset, the object
  // may be held by other events too and is never changed; mutable_data copies it first. Kept in
  // one word, an event and its counts fill one 64-byte line of memory instead of two: a year's
  // query reads millions of events several times over.
  static constexpr std::int64_t OWN_DATA = 1;
  Json id_ = nullptr;
  std::int64_t stamp_ = OWN_DATA;
  Duration duration_{0};
  SharedData data_;  // null only in a moved-from event
};

using EventPtr = std::shared_ptr<Event>;
// Lists share their events; copy the list itself freely, the events stay shared.
using EventList = std::vector<EventPtr>;

// A new event object with the same fields (data copied deeply).
[[nodiscard]] EventPtr copy_event(const Event& event);
// A new list of new event objects: the one named way to copy a list deeply.
[[nodiscard]] EventList deep_copy(const EventList& events);
// Shorthand for std::make_shared<Event>(...).
template <typename... Args>
[[nodiscard]] EventPtr make_event(Args&&... args) {
  return std::make_shared<Event>(std::forward<Args>(args)...);
}

}  // namespace hl::core
