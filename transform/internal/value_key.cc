/*
 * Turns a JSON scalar or flat list into tagged bytes that can be compared and hashed as one
 * string. A type tag comes first, then a payload of fixed size or one preceded by its length, so
 * keys appended one after another cannot run together. Numbers are brought to a common integer
 * form first where that is exact, which makes equal values of different JSON types meet.
 */
#include "transform/internal/value_key.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/errors.h"

namespace hl::transform::internal {
namespace {

// The eight bytes are in the machine's own order, so keys are comparable within a process but are
// no portable format.
void append_integer(std::int64_t value, std::string& out) {
  out += 'i';
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Whole numbers past the signed range: only unsigned integers and reals reach there.
void append_large_integer(std::uint64_t value, std::string& out) {
  out += 'u';
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void append_scalar(const core::Json& value, std::string& out) {
  switch (value.type()) {
    case core::Json::value_t::null:
      out += 'n';
      return;
    case core::Json::value_t::boolean:
      append_integer(value.get<bool>() ? 1 : 0, out);
      return;
    case core::Json::value_t::number_integer:
      append_integer(value.get<std::int64_t>(), out);
      return;
    case core::Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // An unsigned value within the signed range must take the signed form, or 5 stored unsigned
      // would differ from 5 stored signed.
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        append_integer(static_cast<std::int64_t>(u), out);
      } else {
        append_large_integer(u, out);
      }
      return;
    }
    case core::Json::value_t::number_float: {
      const double d = value.get<double>();
      // A whole number that an integer can hold exactly is keyed as that integer.
      constexpr double two_63 = 9223372036854775808.0;
      // Negative zero passes this test too and is keyed as integer 0.
      if (std::isfinite(d) && d == std::trunc(d)) {
        // The upper bound is exclusive because 2^63 itself does not fit a signed integer, and the
        // cast would be undefined.
        if (d >= -two_63 && d < two_63) {
          append_integer(static_cast<std::int64_t>(d), out);
          return;
        }
        if (d >= two_63 && d < 2 * two_63) {
          append_large_integer(static_cast<std::uint64_t>(d), out);
          return;
        }
      }
      // Fractions, whole numbers outside both integer ranges, infinities and NaN are keyed by
      // their bit pattern.
      out += 'd';
      out.append(reinterpret_cast<const char*>(&d), sizeof d);
      return;
    }
    case core::Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      // The length keeps neighbours apart: "a" then "bc" differs from "ab" then "c".
      const std::uint64_t size = s.size();
      out += 's';
      out.append(reinterpret_cast<const char*>(&size), sizeof size);
      out += s;
      return;
    }
    default:
      throw core::TypeError("unhashable value of kind " + core::kind_name(value));
  }
}

}  // namespace

void append_value_key(const core::Json& value, std::string& out) {
  if (!value.is_array()) {
    append_scalar(value, out);
    return;
  }
  // The element count separates a list of one value from that value alone. If an element throws
  // below, what was already appended stays in `out`.
  const std::uint64_t size = value.size();
  out += 'l';
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  for (const auto& element : value) {
    if (element.is_array() || element.is_object()) {
      throw core::TypeError("unhashable value of kind " + core::kind_name(element));
    }
    append_scalar(element, out);
  }
}

}  // namespace hl::transform::internal
