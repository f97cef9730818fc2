/*
 * Formats timestamps in C++ and builds SQL that computes event ends in the same UTC shape, so both
 * compare as text.
 */
#include "datastore/internal/orm_text.h"

#include <chrono>
#include <cstdio>

namespace hl::datastore::internal {

std::string datetime_text(core::Timestamp t, int fraction_digits) {
  // Flooring keeps the time of day non-negative before 1970: -1 microsecond gives 1969-12-31
  // 23:59:59.999999.
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss<core::Duration> tod{t - day};
  long fraction = static_cast<long>(tod.subseconds().count());
  // Cuts rather than rounds: 123999 microseconds become 123.
  if (fraction_digits == 3) fraction /= 1000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02ld:%02ld:%02ld.%0*ld+00:00",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<long>(tod.hours().count()),
                static_cast<long>(tod.minutes().count()), static_cast<long>(tod.seconds().count()),
                fraction_digits, fraction);
  return buf;
}

std::string dt_plus_duration(std::string_view start, std::string_view duration) {
  // Julian day 2440587.5 is the Unix epoch, so the difference times 86400 is Unix seconds, to
  // which the duration adds directly.
  return "strftime('%Y-%m-%d %H:%M:%f+00:00', (julianday(" + std::string(start) +
         ") - 2440587.5) * 86400.0 + " + std::string(duration) + ", 'unixepoch')";
}

}  // namespace hl::datastore::internal
