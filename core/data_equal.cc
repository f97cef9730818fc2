#include "core/data_equal.h"

#include <cstdint>

namespace hl::core {
namespace {

bool is_numeric(const Json& v) { return v.is_number() || v.is_boolean(); }

// Compares two numbers (booleans count as 0 and 1) by value, exactly: integers are compared as
// integers, and a real equals an integer only when it holds that integer's exact value.
bool numbers_equal(const Json& a, const Json& b) {
  auto as_int = [](const Json& v, long double& out) -> bool {
    if (v.is_boolean()) {
      out = v.get<bool>() ? 1 : 0;
      return true;
    }
    if (v.is_number_unsigned()) {
      out = static_cast<long double>(v.get<std::uint64_t>());
      return true;
    }
    if (v.is_number_integer()) {
      out = static_cast<long double>(v.get<std::int64_t>());
      return true;
    }
    out = static_cast<long double>(v.get<double>());
    return false;
  };
  long double x = 0, y = 0;
  const bool xi = as_int(a, x);
  const bool yi = as_int(b, y);
  if (xi && yi) {
    // Both whole: compare without going through floating point.
    if (a.is_number_unsigned() || b.is_number_unsigned()) return x == y;
    const auto ia = a.is_boolean() ? std::int64_t{a.get<bool>()} : a.get<std::int64_t>();
    const auto ib = b.is_boolean() ? std::int64_t{b.get<bool>()} : b.get<std::int64_t>();
    return ia == ib;
  }
  return x == y;
}

}  // namespace

bool data_equal(const Json& a, const Json& b) {
  if (is_numeric(a) && is_numeric(b)) return numbers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (const auto& [key, value] : a.items()) {
        const auto it = b.find(key);
        if (it == b.end() || !data_equal(value, *it)) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (!data_equal(a[i], b[i])) return false;
      }
      return true;
    }
    case Json::value_t::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case Json::value_t::null:
      return true;
    default:
      return a == b;  // binary and discarded values: nlohmann's comparison
  }
}

}  // namespace hl::core
