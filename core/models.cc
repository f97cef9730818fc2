/*
 * Builds, changes, compares and prints events whose JSON data may be shared and is then copied
 * before a change. data_ points at the data, and the OWN_DATA flag in stamp_ tells whether this
 * event may change it in place; share_data and set_shared_data clear the flag, set_data and
 * mutable_data set it. The timestamp setters end in set_timestamp(Timestamp), which checks the
 * range and drops what is below a millisecond. from_json checks the keys first and then applies
 * the setters field by field.
 */
#include "core/models.h"

#include "core/data_equal.h"
#include "core/errors.h"
#include "core/log.h"

namespace hl::core {
namespace {

const Logger& models_log() {
  static const Logger log = get_logger("core.models");
  return log;
}

Timestamp checked(Timestamp t) {
  if (t < MIN_TIMESTAMP || t > MAX_TIMESTAMP_ISO) {
    throw ValueError("Timestamp out of range: " + std::to_string(t.time_since_epoch().count()) +
                     " microseconds since the epoch");
  }
  return t;
}

// A data object this event may change: created non-const, held through SharedData.
SharedData own(Json data) { return std::make_shared<Json>(std::move(data)); }

const SharedData& empty_object() {
  // Allocated once and never freed, so references to it stay valid during program exit.
  static const auto* empty = new SharedData(std::make_shared<const Json>(Json::object()));
  return *empty;
}

}  // namespace

// With its shared counts (16 bytes) an event takes one 64-byte line; see stamp_.
static_assert(sizeof(Event) <= 48);

Event::Event() : data_(empty_object()) {
  // The empty object is shared, so the flag must be off; otherwise mutable_data would change it
  // for every event that uses it.
  set_own_data(false);
  set_timestamp_value(nullptr);
}

Event::Event(Timestamp timestamp, Duration duration, Json data, Json id)
    : id_(std::move(id)), duration_(duration), data_(own(std::move(data))) {
  set_timestamp(timestamp);
}

Event::Event(SharedTag, Timestamp timestamp, Duration duration, SharedData data, Json id)
    : id_(std::move(id)), duration_(duration) {
  set_timestamp(timestamp);
  set_shared_data(std::move(data));
}

Event Event::with_shared_data(Timestamp timestamp, Duration duration, SharedData data, Json id) {
  return Event(SharedTag{}, timestamp, duration, std::move(data), std::move(id));
}

// Shared data costs only another pointer, while owned data is copied in full, so a later change
// through mutable_data in one event does not show in the other.
Event::Event(const Event& other)
    : id_(other.id_),
      stamp_(other.stamp_),
      duration_(other.duration_),
      data_(other.shares_data() ? other.data_ : own(*other.data_)) {}

Event& Event::operator=(const Event& other) {
  if (this != &other) *this = Event(other);
  return *this;
}

Event Event::from_json(const Json& object) {
  if (!object.is_object()) {
    throw TypeError("An event must be a JSON object, not " + kind_name(object));
  }
  for (const auto& [key, value] : object.items()) {
    if (key != "id" && key != "timestamp" && key != "duration" && key != "data") {
      throw ValueError("Event got an unexpected key '" + key + "'");
    }
  }
  // An explicit start time is used because the default constructor would log the missing-timestamp
  // warning even for an object that has one.
  Event event(Timestamp{}, Duration{0});
  if (auto it = object.find("id"); it != object.end()) {
    if (!it->is_null() && !it->is_number_integer() && !it->is_string()) {
      throw TypeError("An event id must be null, a whole number or text, not " + kind_name(*it));
    }
    event.id_ = *it;
  }
  const auto ts = object.find("timestamp");
  event.set_timestamp_value(ts == object.end() ? Json(nullptr) : *ts);
  if (auto it = object.find("duration"); it != object.end()) event.set_duration_value(*it);
  if (auto it = object.find("data"); it != object.end()) event.set_data(*it);
  return event;
}

std::optional<std::int64_t> Event::int_id() const {
  if (id_.is_number_integer()) return id_.get<std::int64_t>();
  return std::nullopt;
}

void Event::set_timestamp(Timestamp utc) {
  // The OR carries the ownership flag over, which storing the time alone would clear. Whole
  // milliseconds counted in microseconds are multiples of 1000, hence of 8, so their low three
  // bits are zero.
  stamp_ = floor_to_millis(checked(utc)).time_since_epoch().count() | (stamp_ & OWN_DATA);
}

void Event::set_timestamp(const DateTime& value) {
  if (!value.offset) {
    HL_WARNING(models_log(), "timestamp without timezone found, using UTC: {}",
               format_log(DateTime{floor_to_millis(value.wall), std::nullopt}));
  }
  set_timestamp(value.to_utc());
}

void Event::set_timestamp(std::string_view iso_text) {
  // Converts directly, so the DateTime overload's warning about a missing offset is not logged for
  // text.
  set_timestamp(parse_iso8601(iso_text).to_utc());
}

void Event::set_timestamp_value(const Json& value) {
  if (value.is_null()) {
    HL_WARNING(models_log(),
               "Event initializer did not receive a timestamp argument, using now as timestamp");
    set_timestamp(now_utc());
  } else if (value.is_string()) {
    set_timestamp(std::string_view(value.get_ref<const std::string&>()));
  } else {
    throw TypeError("Couldn't parse timestamp of invalid type " + kind_name(value));
  }
}

void Event::set_duration_value(const Json& seconds) {
  if (seconds.is_boolean()) {
    duration_ = Duration{seconds.get<bool>() ? 1000000 : 0};
  } else if (seconds.is_number_integer()) {
    const auto whole = seconds.get<std::int64_t>();
    // The bound keeps the product below within 64 bits: 9e12 seconds are 9e18 microseconds, under
    // the limit of about 9.22e18.
    if (whole > 9'000'000'000'000 || whole < -9'000'000'000'000) {
      throw ValueError("Duration out of range: " + seconds.dump() + " seconds");
    }
    duration_ = Duration{whole * 1000000};
  } else if (seconds.is_number()) {
    duration_ = seconds_to_duration(seconds.get<double>());
  } else {
    throw TypeError("Couldn't parse duration of invalid type " + kind_name(seconds));
  }
}

const Json& Event::data() const {
  if (!data_ || data_->is_null()) return *empty_object();
  return *data_;
}

const Json& Event::raw_data() const { return data_ ? *data_ : *empty_object(); }

// Owned data is handed out in place, shared data is copied first, and null becomes a new empty
// object. Do not write through the reference after share_data(), when others may hold the same
// object, nor use it after the data is replaced.
Json& Event::mutable_data() {
  if (!data_ || data_->is_null()) {
    data_ = own(Json::object());
  } else if (shares_data()) {
    data_ = own(*data_);
  }
  set_own_data(true);
  // Every object this event owns was made by own(), as a non-const Json: changing it is sound.
  return const_cast<Json&>(*data_);
}

void Event::set_data(Json data) {
  data_ = own(std::move(data));
  set_own_data(true);
}

SharedData Event::share_data() {
  if (!data_) data_ = empty_object();
  set_own_data(false);
  return data_;
}

void Event::set_shared_data(SharedData data) {
  // A null pointer becomes JSON null, so to_json_dict writes null while data() shows an empty
  // object.
  data_ = data ? std::move(data) : std::make_shared<const Json>(nullptr);
  set_own_data(false);
}

Json Event::to_json_dict() const {
  Json out = Json::object();
  out["id"] = id_;
  out["timestamp"] = format_iso(timestamp());
  out["duration"] = duration_to_seconds(duration_);
  out["data"] = raw_data();
  return out;
}

std::string Event::to_json_str() const { return dump_spaced(to_json_dict()); }

std::string Event::repr() const {
  return "<Event(id=" + id_.dump() + ", timestamp=" + format_log(timestamp()) +
         ", duration=" + Json(duration_to_seconds(duration_)).dump() +
         "s, data=" + raw_data().dump() + ")>";
}

bool Event::operator==(const Event& other) const {
  // The id takes no part, and null data compares as an empty object because data() is used. stamp_
  // is not compared directly since it also holds the ownership flag.
  return timestamp() == other.timestamp() && duration_ == other.duration_ &&
         data_equal(data(), other.data());
}

EventPtr copy_event(const Event& event) { return std::make_shared<Event>(event); }

EventList deep_copy(const EventList& events) {
  EventList out;
  out.reserve(events.size());
  // Entries must not be null. Events that share their data go on sharing it with their copies
  // until one of them is changed.
  for (const auto& e : events) out.push_back(copy_event(*e));
  return out;
}

}  // namespace hl::core
