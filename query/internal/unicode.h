// Unicode character classes for the query reader: letters, digits and white space as Unicode
// defines them, read from UTF-8 text. Bytes that are not valid UTF-8 read as single
// characters of no class.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace hl::query::internal {

// A code point above the Unicode range, given for each byte of invalid UTF-8.
inline constexpr char32_t INVALID_CHAR = 0x110000;

struct Decoded {
  char32_t cp;         // the character, or INVALID_CHAR
  std::size_t length;  // its length in bytes (1 for invalid UTF-8)
};

// The character that starts at byte `pos` of `text` (pos < text.size()).
[[nodiscard]] Decoded decode_at(std::string_view text, std::size_t pos);

// General categories Lu, Ll, Lt, Lm, Lo.
[[nodiscard]] bool is_letter(char32_t cp);
// Numeric type Decimal or Digit (0-9 of every script, and superscripts such as ²).
[[nodiscard]] bool is_digit(char32_t cp);
// The value of a decimal digit (category Nd), or nullopt (also for digits such as ²).
[[nodiscard]] std::optional<int> decimal_value(char32_t cp);
// White space: separators Zs and the characters of bidirectional class WS, B and S.
[[nodiscard]] bool is_space(char32_t cp);

// `text` without white space at either end.
[[nodiscard]] std::string_view trim(std::string_view text);

}  // namespace hl::query::internal
