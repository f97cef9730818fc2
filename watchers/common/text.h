// Window text as X11 stores it, turned into valid UTF-8. Titles and class names arrive as
// properties of type UTF8_STRING, STRING (ISO 8859-1) or COMPOUND_TEXT (ISO 2022 text that
// switches between character sets with escape sequences); whatever cannot be decoded becomes
// U+FFFD, so the result is always valid UTF-8.
//
//   decode_text(TextEncoding::latin1, "caf\xe9")   // "café"
#pragma once

#include <string>
#include <string_view>

namespace hl::watch {

enum class TextEncoding {
  utf8,           // UTF8_STRING (and types the watcher does not know); see core::repair_utf8
  latin1,         // STRING
  compound_text,  // COMPOUND_TEXT
};

// The text of a property value: stops at the first NUL (a property may hold a list), decodes by
// `encoding`. Latin-1 text that is valid UTF-8 is taken as UTF-8: many programs store UTF-8
// titles as STRING. Pure; thread-safe.
[[nodiscard]] std::string decode_text(TextEncoding encoding, std::string_view bytes);

// Each byte as the code point of the same value, in UTF-8.
[[nodiscard]] std::string latin1_to_utf8(std::string_view bytes);

// COMPOUND_TEXT: ASCII and the ISO 8859-1 right half (the initial state, and after ESC ( B and
// ESC - A), and UTF-8 segments (ESC % G ... ESC % @). Characters of other character sets become
// one U+FFFD per byte.
[[nodiscard]] std::string compound_text_to_utf8(std::string_view bytes);

}  // namespace hl::watch
