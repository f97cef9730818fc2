#include "core/data_equal.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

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

// Members are compared in order while both objects list the same keys in the same places (the
// common case: data of one watcher); from the first difference on, b's members are looked up by
// key, through a hash index when b is large, so wide objects cost linear time, not quadratic.
bool objects_equal(const Json::object_t::Container& a, const Json::object_t::Container& b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i < a.size() && a[i].first == b[i].first; ++i) {
    if (!data_equal(a[i].second, b[i].second)) return false;
  }
  if (i == a.size()) return true;
  constexpr std::size_t LINEAR_SEARCH = 16;
  std::unordered_map<std::string_view, const Json*> index;
  if (b.size() - i > LINEAR_SEARCH) {
    index.reserve(b.size() - i);
    for (std::size_t j = i; j < b.size(); ++j) index.emplace(b[j].first, &b[j].second);
  }
  for (; i < a.size(); ++i) {
    const Json* other = nullptr;
    if (index.empty()) {
      for (std::size_t j = 0; j < b.size() && !other; ++j) {
        if (b[j].first == a[i].first) other = &b[j].second;
      }
    } else if (const auto it = index.find(a[i].first); it != index.end()) {
      other = it->second;
    }
    if (!other || !data_equal(a[i].second, *other)) return false;
  }
  return true;
}

}  // namespace

bool data_equal(const Json& a, const Json& b) {
  if (is_numeric(a) && is_numeric(b)) return numbers_equal(a, b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object:
      return objects_equal(*a.get_ptr<const Json::object_t*>(),
                           *b.get_ptr<const Json::object_t*>());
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
