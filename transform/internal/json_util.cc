/*
 * Reads JSON values as conditions and cuts text into characters, without throwing on malformed
 * text. The two functions are independent and keep no state.
 */
#include "transform/internal/json_util.h"

namespace hl::transform::internal {

bool truthy(const core::Json& value) {
  switch (value.type()) {
    case core::Json::value_t::null:
      return false;
    case core::Json::value_t::boolean:
      return value.get<bool>();
    case core::Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case core::Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case core::Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case core::Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case core::Json::value_t::array:
    case core::Json::value_t::object:
      return !value.empty();
    default:
      return true;
  }
}

std::vector<std::string> utf8_characters(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte alone sets the expected length: 0x61 gives 1, 0xC3 gives 2, 0xE2 gives 3. A
    // stray continuation byte such as 0x82 stays at 1.
    std::size_t len = 1;
    if (c >= 0xF0) {
      len = 4;
    } else if (c >= 0xE0) {
      len = 3;
    } else if (c >= 0xC0) {
      len = 2;
    }
    bool whole = i + len <= text.size();
    for (std::size_t k = 1; whole && k < len; ++k) {
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    // Falling back to one byte keeps the loop advancing and drops nothing: text ending in E2 82
    // yields E2, then 82.
    if (!whole) len = 1;
    out.emplace_back(text.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace hl::transform::internal
