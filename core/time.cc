/*
 * Converts between ISO 8601 text and clock readings, and between seconds and whole microseconds.
 * Parsing walks the text once through a Reader, then checks the calendar ranges and adds the parts
 * up. The ISO and log forms share one formatter and differ only in the separator; a plain
 * Timestamp is first wrapped as a reading with offset zero.
 */
#include "core/time.h"

#include <cmath>
#include <cstdio>

#include "core/errors.h"

namespace hl::core {
namespace {

using std::chrono::days;
using std::chrono::duration_cast;
using std::chrono::floor;
using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// A forward-only cursor over text it does not own. A failed read may already have moved past some
// digits, so the parser gives up on failure instead of trying another form.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool done() const { return pos_ >= text_.size(); }
  // The '\0' at the end matches no digit or separator, so callers need no bounds check of their
  // own.
  char peek() const { return done() ? '\0' : text_[pos_]; }
  bool accept(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  // Reads exactly `n` digits; false when they are not there.
  bool digits(int n, int& out) {
    out = 0;
    for (int i = 0; i < n; ++i) {
      char c = peek();
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
      ++pos_;
    }
    return true;
  }
  // Reads one or more digits as a fraction of a second, in microseconds (extra digits dropped).
  bool fraction(int& micros) {
    micros = 0;
    int count = 0;
    while (peek() >= '0' && peek() <= '9') {
      // Digits past the sixth are still counted and skipped, and shorter fractions are padded
      // below: "5" becomes 500000, "1234567" becomes 123456.
      if (count < 6) micros = micros * 10 + (peek() - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) return false;
    for (int i = count; i < 6; ++i) micros *= 10;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

[[noreturn]] void fail(std::string_view text) {
  throw ValueError("Unable to parse '" + std::string(text) + "' as an ISO 8601 date-time");
}

std::string two(long v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02ld", v);
  return buf;
}

std::string format_with(const DateTime& value, char separator) {
  // Rounding down, not towards zero, keeps the time of day non-negative before 1970: one
  // microsecond before the epoch gives 1969-12-31 23:59:59.999999.
  const auto day = floor<days>(value.wall);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss<microseconds> tod{value.wall - day};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u%c%02ld:%02ld:%02ld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), separator,
                static_cast<long>(tod.hours().count()), static_cast<long>(tod.minutes().count()),
                static_cast<long>(tod.seconds().count()));
  std::string out = buf;
  if (tod.subseconds().count() != 0) {
    std::snprintf(buf, sizeof buf, ".%06ld", static_cast<long>(tod.subseconds().count()));
    out += buf;
  }
  if (value.offset) {
    long total = value.offset->count();
    // The sign is written before the value is made positive, so -90 minutes gives "-01:30".
    out += total < 0 ? '-' : '+';
    total = std::labs(total);
    out += two(total / 60) + ":" + two(total % 60);
  }
  return out;
}

}  // namespace

DateTime parse_iso8601(std::string_view text) {
  Reader r(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, micros = 0;
  if (!r.digits(4, y) || !r.accept('-') || !r.digits(2, mo) || !r.accept('-') || !r.digits(2, d)) {
    fail(text);
  }
  std::optional<minutes> offset;
  // A date alone is complete: the time stays at midnight and the offset absent.
  if (!r.done()) {
    if (!r.accept('T') && !r.accept('t') && !r.accept(' ')) fail(text);
    if (!r.digits(2, h) || !r.accept(':') || !r.digits(2, mi)) fail(text);
    if (r.accept(':')) {
      if (!r.digits(2, s)) fail(text);
      if ((r.accept('.') || r.accept(',')) && !r.fraction(micros)) fail(text);
    }
    if (r.accept('Z') || r.accept('z')) {
      offset = minutes{0};
    } else if (r.peek() == '+' || r.peek() == '-') {
      const bool negative = r.peek() == '-';
      r.accept(r.peek());
      int oh = 0, om = 0;
      if (!r.digits(2, oh)) fail(text);
      if (r.accept(':')) {
        if (!r.digits(2, om)) fail(text);
      } else if (!r.done() && !r.digits(2, om)) {
        fail(text);
      }
      if (oh > 23 || om > 59) fail(text);
      // The sign covers hours and minutes together: "-05:30" is -330.
      offset = minutes{(negative ? -1 : 1) * (oh * 60 + om)};
    }
    if (!r.done()) fail(text);
  }
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{unsigned(mo)},
                                        std::chrono::day{unsigned(d)}};
  // ok() rejects dates such as 30 February. Hour 24 and second 60 are refused as well.
  if (y < 1 || !ymd.ok() || h > 23 || mi > 59 || s > 59) fail(text);
  // The offset is not applied here; DateTime::to_utc subtracts it, so 11:30 with +120 minutes
  // names 09:30 UTC.
  const Timestamp wall =
      std::chrono::sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} + microseconds{micros};
  return DateTime{wall, offset};
}

std::string format_iso(const DateTime& value) { return format_with(value, 'T'); }
std::string format_iso(Timestamp utc) { return format_iso(DateTime::utc(utc)); }
std::string format_log(const DateTime& value) { return format_with(value, ' '); }
std::string format_log(Timestamp utc) { return format_log(DateTime::utc(utc)); }

Timestamp floor_to_millis(Timestamp t) {
  // floor also moves instants before 1970 to the earlier millisecond; casting back to microseconds
  // loses nothing.
  return std::chrono::time_point_cast<microseconds>(floor<milliseconds>(t));
}

Duration seconds_to_duration(double seconds) {
  // nearbyint follows the current rounding mode, by default ties to even: 2.5 microseconds become
  // 2.
  const double micros = std::nearbyint(seconds * 1e6);
  // Must come before the cast, which is undefined for a double that does not fit. The limit lies
  // just under the largest 64-bit value, about 9.22e18; NaN and infinity fail the first test.
  if (!std::isfinite(micros) || std::fabs(micros) > 9.2e18) {
    throw ValueError("Duration out of range: " + std::to_string(seconds) + " seconds");
  }
  return Duration{static_cast<long long>(micros)};
}

double duration_to_seconds(Duration d) { return static_cast<double>(d.count()) / 1e6; }

Timestamp now_utc() {
  return std::chrono::time_point_cast<microseconds>(std::chrono::system_clock::now());
}

const Clock& system_clock() {
  // Initialised once on the first call, even when threads race for it.
  static const Clock clock;
  return clock;
}

}  // namespace hl::core
