/*
 * Tests that repair leaves well-formed UTF-8 alone and puts U+FFFD (EF BF BD) in place of what is
 * malformed.
 */
#include "core/utf8.h"

#include <gtest/gtest.h>

namespace hl::core {
namespace {

TEST(RepairUtf8, KeepsValidTextAndReplacesEachBadByte) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Marks are counted per byte, not per sequence: the surrogate ED A0 80 gives three, the cut-off
  // E2 82 two.
  const Case cases[] = {
      {"ascii", "abc", "abc"},
      {"valid multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a\xEF\xBF\xBDz"},
      {"overlong", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"truncated at the end", "x\xE2\x82", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(repair_utf8(c.in), c.out);
  }
}

}  // namespace
}  // namespace hl::core
