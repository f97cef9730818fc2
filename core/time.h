// Points in time and their text forms. Timestamps are whole microseconds since the Unix epoch in
// UTC; `DateTime` is a point in time as a caller gave it, a wall-clock reading with an optional
// UTC offset, so that text such as "2021-06-20T11:30:00+02:00" keeps its offset when written back.
//
//   DateTime dt = parse_iso8601("2021-06-20T11:30:00+02:00");
//   Timestamp t = dt.to_utc();                 // 09:30:00 UTC
//   format_iso(dt);                            // "2021-06-20T11:30:00+02:00"
//   format_iso(t);                             // "2021-06-20T09:30:00+00:00"
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace hl::core {

using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;
using Duration = std::chrono::microseconds;

// Earliest and latest representable instants: years 1 to 9999, like the ISO text form.
inline constexpr Timestamp MIN_TIMESTAMP{Duration{-62135596800LL * 1000000}};
inline constexpr Timestamp MAX_TIMESTAMP_ISO{Duration{253402300799LL * 1000000 + 999999}};

struct DateTime {
  Timestamp wall;                              // the clock reading, read as if it were UTC
  std::optional<std::chrono::minutes> offset;  // UTC offset; absent for a reading without zone

  // A UTC instant with the offset +00:00.
  [[nodiscard]] static DateTime utc(Timestamp t) { return {t, std::chrono::minutes{0}}; }
  // The instant this reading names; a reading without zone is taken as UTC.
  [[nodiscard]] Timestamp to_utc() const { return wall - offset.value_or(std::chrono::minutes{0}); }
  bool operator==(const DateTime&) const = default;
};

// Parses ISO 8601 text: a date (YYYY-MM-DD), optionally followed by "T" or a blank and a time
// HH:MM[:SS[.fraction]] with a fraction of any length (digits past the microsecond are dropped),
// then optionally "Z", or an offset +HH:MM, +HHMM or +HH. Surrounding blanks are not allowed.
// Throws ValueError naming the text when it does not parse or names an impossible date.
[[nodiscard]] DateTime parse_iso8601(std::string_view text);

// ISO text: date "T" time, ".ffffff" only when the microseconds are not zero, then the offset as
// +HH:MM when the value carries one.
[[nodiscard]] std::string format_iso(const DateTime& value);
// ISO text of a UTC instant (always ends in "+00:00").
[[nodiscard]] std::string format_iso(Timestamp utc);
// Log text: as ISO text with a blank in place of the "T".
[[nodiscard]] std::string format_log(const DateTime& value);
[[nodiscard]] std::string format_log(Timestamp utc);

// Cuts the sub-millisecond part (never rounds up): 09:30:00.123999 becomes 09:30:00.123.
[[nodiscard]] Timestamp floor_to_millis(Timestamp t);

// Converts seconds to microseconds, nearest microsecond with ties to even. Throws ValueError
// when the value is not finite or out of range.
[[nodiscard]] Duration seconds_to_duration(double seconds);
// Microseconds as seconds, for the JSON boundary only.
[[nodiscard]] double duration_to_seconds(Duration d);

// The current UTC time with full microsecond precision.
[[nodiscard]] Timestamp now_utc();

// A source of "now" that tests can replace.
class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual Timestamp now() const { return now_utc(); }
};
// The system clock, shared.
[[nodiscard]] const Clock& system_clock();

}  // namespace hl::core
