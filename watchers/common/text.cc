#include "watchers/common/text.h"

#include <cstdint>

#include "core/utf8.h"

namespace hl::watch {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) append_code_point(out, static_cast<unsigned char>(c));
  return out;
}

std::string compound_text_to_utf8(std::string_view bytes) {
  constexpr char ESC = '\x1b';
  bool gl_ascii = true;   // G0 (bytes 0x21-0x7E) holds ASCII
  bool gr_latin1 = true;  // G1 (bytes 0xA0-0xFF) holds the ISO 8859-1 right half
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c == ESC) {
      const std::string_view rest = bytes.substr(i + 1);
      if (rest.starts_with("%G")) {
        // A UTF-8 segment up to ESC % @ (or the end).
        const std::size_t end = bytes.find("\x1b%@", i + 3);
        const std::size_t stop = end == std::string_view::npos ? bytes.size() : end;
        out += core::repair_utf8(bytes.substr(i + 3, stop - i - 3));
        i = end == std::string_view::npos ? bytes.size() : end + 3;
        continue;
      }
      // Other escape sequences: intermediate bytes 0x20-0x2F, then one final byte 0x30-0x7E.
      std::size_t j = 0;
      while (j < rest.size() && rest[j] >= 0x20 && rest[j] <= 0x2F) ++j;
      if (j == 0 || j >= rest.size()) {
        out += REPLACEMENT;
        i = i + 1 + std::min(j + 1, rest.size());
        continue;
      }
      const std::string_view designation = rest.substr(0, j + 1);
      const char set = designation[0];
      if (set == '(') {
        gl_ascii = designation == "(B";
      } else if (set == ')') {
        gr_latin1 = false;
      } else if (set == '-') {
        gr_latin1 = designation == "-A";
      } else if (set == '$') {
        // Multi-byte sets: ESC $ ( F and ESC $ F to G0, ESC $ ) F to G1.
        if (designation.size() > 2 && designation[1] == ')') {
          gr_latin1 = false;
        } else {
          gl_ascii = false;
        }
      }
      i += 1 + designation.size();
      continue;
    }
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      const bool graphic = b >= 0x21 && b <= 0x7E;
      if (graphic && !gl_ascii) {
        out += REPLACEMENT;
      } else {
        out += c;
      }
    } else if (b >= 0xA0 && gr_latin1) {
      append_code_point(out, b);
    } else {
      out += REPLACEMENT;
    }
    ++i;
  }
  return out;
}

std::string decode_text(TextEncoding encoding, std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  switch (encoding) {
    case TextEncoding::latin1:
      // Programs that store UTF-8 as STRING are common; Latin-1 text that happens to be valid
      // UTF-8 with bytes above 0x7F is rare (it takes pairs such as "Ã©").
      if (core::repair_utf8(bytes) == bytes) return std::string(bytes);
      return latin1_to_utf8(bytes);
    case TextEncoding::compound_text:
      return compound_text_to_utf8(bytes);
    case TextEncoding::utf8:
      break;
  }
  return core::repair_utf8(bytes);
}

}  // namespace hl::watch
