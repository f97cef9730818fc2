// The older layout's text forms: stored date-time text, the SQL of an event's computed end, and
// the cut of a row list into statements of bounded size. Private to the datastore.
//
//   select.bind(1, datetime_text(event.timestamp()));   // "2021-06-20 09:30:00.123000+00:00"
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/time.h"

namespace hl::datastore::internal {

// UTC date-time text as the layout stores it: "2021-06-20 09:30:00.123000+00:00". Text order is
// time order. `fraction_digits` is 6 for stored times, 3 to compare with computed ends.
[[nodiscard]] std::string datetime_text(core::Timestamp t, int fraction_digits = 6);

// The SQL expression of an event's end, from SQL expressions of its start text and its duration
// in seconds: UTC text with millisecond fraction, "YYYY-MM-DD HH:MM:SS.SSS+00:00".
[[nodiscard]] std::string dt_plus_duration(std::string_view start, std::string_view duration);

// `items` cut into consecutive pieces of `n` (the last one shorter); n must be positive.
template <typename T>
[[nodiscard]] std::vector<std::vector<T>> chunks(const std::vector<T>& items, std::size_t n) {
  std::vector<std::vector<T>> out;
  for (std::size_t i = 0; i < items.size(); i += n) {
    out.emplace_back(items.begin() + i, items.begin() + std::min(items.size(), i + n));
  }
  return out;
}

}  // namespace hl::datastore::internal
