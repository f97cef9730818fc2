// Window text decoding: every encoding X11 titles arrive in becomes valid UTF-8.
#include "watchers/common/text.h"

#include "core/utf8.h"

#include <gtest/gtest.h>

namespace hl::watch {
namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes. Being a std::string, it lets the
// table join it to literals with +.
const std::string FFFD = "\xEF\xBF\xBD";

// Latin-1 input that is already valid UTF-8 stays as it is: C3 A9 remains é, while a lone E9
// becomes C3 A9.
TEST(DecodeText, EveryEncodingGivesValidUtf8) {
  struct Case {
    const char* name;
    TextEncoding encoding;
    // A std::string, not a char pointer, so that a case can carry a NUL inside: "one\0two" is
    // passed with all 7 bytes.
    std::string bytes;
    std::string expected;
  };
  // In compound text, bytes of a set that is not decoded give one FFFD each, so the Japanese pair
  // 30 22 gives two. "a\x85" and "b" are separate literals because the hex escape would otherwise
  // take in the b.
  const Case cases[] = {
      {"utf8 as is", TextEncoding::utf8, "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
      {"utf8 stray continuation", TextEncoding::utf8, "a\x80z", "a" + FFFD + "z"},
      {"utf8 stops at NUL", TextEncoding::utf8, std::string("one\0two", 7), "one"},
      {"latin1", TextEncoding::latin1, "caf\xE9 na\xEFve \xA9",
       "caf\xC3\xA9 na\xC3\xAFve \xC2\xA9"},
      {"latin1 ascii", TextEncoding::latin1, "xterm", "xterm"},
      {"latin1 property holding utf8", TextEncoding::latin1, "caf\xC3\xA9 \xE2\x80\x94",
       "caf\xC3\xA9 \xE2\x80\x94"},
      {"compound plain latin1", TextEncoding::compound_text, "r\xE9sum\xE9",
       "r\xC3\xA9sum\xC3\xA9"},
      {"compound utf8 segment", TextEncoding::compound_text,
       "a \x1b%G\xE2\x82\xAC \xE6\x97\xA5\x1b%@ b", "a \xE2\x82\xAC \xE6\x97\xA5 b"},
      {"compound utf8 segment without end", TextEncoding::compound_text, "\x1b%G\xE2\x82\xAC",
       "\xE2\x82\xAC"},
      {"compound bad utf8 inside segment", TextEncoding::compound_text, "\x1b%G\xFF\x1b%@x",
       FFFD + "x"},
      {"compound other 96 set then back to latin1", TextEncoding::compound_text,
       "\x1b-B\xE9\x1b-A\xE9", FFFD + "\xC3\xA9"},
      {"compound japanese set replaced", TextEncoding::compound_text, "x\x1b$(B\x30\x22\x1b(By",
       "x" + FFFD + FFFD + "y"},
      {"compound C1 control replaced", TextEncoding::compound_text,
       "a\x85"
       "b",
       "a" + FFFD + "b"},
      {"compound truncated escape", TextEncoding::compound_text, "a\x1b", "a" + FFFD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_text(c.encoding, c.bytes), c.expected);
  }
}

// Counting starts at 1 because a NUL ends the text, which would leave nothing to check.
TEST(DecodeText, EverySingleByteGivesValidUtf8) {
  // Each byte value alone, in each encoding: the result must be valid UTF-8 (sanitising it
  // again changes nothing).
  for (int b = 1; b < 256; ++b) {
    const std::string bytes(1, static_cast<char>(b));
    for (auto encoding : {TextEncoding::utf8, TextEncoding::latin1, TextEncoding::compound_text}) {
      const std::string out = decode_text(encoding, bytes);
      EXPECT_EQ(core::repair_utf8(out), out) << "byte " << b;
      // An empty result is valid UTF-8 too, so only this check catches a byte that was dropped
      // instead of replaced.
      EXPECT_FALSE(out.empty()) << "byte " << b;
    }
  }
}

}  // namespace
}  // namespace hl::watch
