/*
 * Decodes UTF-8 one character at a time and classifies code points by binary search in sorted
 * tables. Malformed input is consumed byte by byte as INVALID_CHAR, so a forward scan always
 * advances. trim() joins the two halves, decoding from both ends and testing for white space.
 */
#include "query/internal/unicode.h"

#include <algorithm>
#include <iterator>

namespace hl::query::internal {
namespace {

// Both ends belong to the range.
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "query/internal/unicode_tables.inc"

template <std::size_t N>
bool in_ranges(const CodeRange (&ranges)[N], char32_t cp) {
  // Needs ranges sorted by first and not overlapping. The search finds the first range starting
  // after cp, so only the one before it can hold cp. With {10,20} and {30,40}, 25 leads back to
  // {10,20} and fails on its last.
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                             [](char32_t c, const CodeRange& r) { return c < r.first; });
  return it != std::begin(ranges) && cp <= std::prev(it)->last;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Decoded decode_at(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {INVALID_CHAR, 1};
  }
  if (pos + length > text.size()) return {INVALID_CHAR, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if (!is_continuation(b)) return {INVALID_CHAR, 1};
    // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  // A value below min was written with more bytes than it needs, such as C0 80 for 0. Surrogates
  // are not characters in UTF-8 either.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {INVALID_CHAR, 1};
  return {cp, length};
}

bool is_letter(char32_t cp) {
  // Setting bit 0x20 maps A-Z onto a-z, so one range test covers both cases.
  if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
  return in_ranges(LETTERS, cp);
}

bool is_digit(char32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return in_ranges(DIGITS, cp);
}

std::optional<int> decimal_value(char32_t cp) {
  auto it = std::upper_bound(std::begin(DECIMAL_ZEROS), std::end(DECIMAL_ZEROS), cp);
  if (it == std::begin(DECIMAL_ZEROS)) return std::nullopt;
  const char32_t zero = *std::prev(it);
  // A digit's value is its distance from the nearest zero at or below it, so the subtraction
  // cannot wrap.
  if (cp - zero >= 10) return std::nullopt;
  return static_cast<int>(cp - zero);
}

bool is_space(char32_t cp) { return in_ranges(SPACES, cp); }

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    Decoded d = decode_at(text, begin);
    if (!is_space(d.cp)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character: at most three continuation bytes.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    Decoded d = decode_at(text, start);
    // When the decoded character does not reach end, the last byte is stray and is judged alone.
    // In "a" followed by byte 80, the step back lands on "a", whose length 1 stops short of end.
    if (start + d.length != end) start = end - 1, d = decode_at(text, start);
    if (start + d.length != end || !is_space(d.cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace hl::query::internal
