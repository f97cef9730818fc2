/*
 * Checks the regular expression wrapper: compile errors, searching, replacing, case folding, UTF-8
 * checking, the limit on backtracking and use from several threads. A pattern is compiled once in
 * the constructor, with a flag for ignoring case, and then used through const calls. Bad patterns,
 * invalid text and runaway searches are reported as RegexError, not as a failed match.
 */
#include "transform/regex.h"

#include <gtest/gtest.h>

#include <thread>

#include "transform/errors.h"

namespace hl::transform {
namespace {

TEST(Regex, CompileErrorsNameThePattern) {
  try {
    Regex bad("a(b", false);
    ADD_FAILURE() << "must not compile";
  } catch (const RegexError& e) {
    EXPECT_NE(std::string(e.what()).find("'a(b'"), std::string::npos) << e.what();
  }
}

TEST(Regex, SearchAndReplace) {
  const Regex word("b+", false);
  EXPECT_TRUE(word.search("abbbc"));
  EXPECT_FALSE(word.search("ac"));
  // The last argument chooses between the first match and all of them. "b+" takes "bb" as one
  // match, so a single X replaces both letters.
  EXPECT_EQ(word.replace("abbcb", "X", false), "aXcb");
  EXPECT_EQ(word.replace("abbcb", "X", true), "aXcX");
  EXPECT_EQ(word.replace("ac", "X", true), "ac");
  EXPECT_EQ(word.replace("ab", "$1\\", true), "a$1\\") << "the replacement is literal";
  // Ten thousand matches that each grow from one byte to two, so the output must outgrow the
  // input's size.
  const std::string long_text(10000, 'b');
  EXPECT_EQ(Regex("b", false).replace(long_text, "cc", true), std::string(20000, 'c'));
}

TEST(Regex, CaselessIsUnicodeAware) {
  EXPECT_TRUE(Regex("straße", true).search("STRAßE"));
  EXPECT_TRUE(Regex("ä", true).search("Ä"));
  EXPECT_FALSE(Regex("ä", false).search("Ä"));
}

TEST(Regex, InvalidUtf8) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("ü€😀"));
  // A lead byte with its continuation byte missing.
  EXPECT_FALSE(is_valid_utf8("\xc3"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF

  // search checks the text itself (the compiled fast path does not), whether or not the
  // pattern would be found in it.
  for (const char* text : {"a\xff", "a\xc3", "a\xc0\xaf", "a\xed\xa0\x80", "a\xf4\x90\x80\x80"}) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_THROW((void)Regex("a", false).search(text), RegexError);
    EXPECT_THROW((void)Regex("z", true).search(text), RegexError);
  }
  EXPECT_TRUE(Regex("€", false).search_valid("ü€😀"));
}

TEST(Regex, MatchLimitStopsRunawayBacktracking) {
  // A run of letters can be split into "a" and "aa" in exponentially many ways. The final "b"
  // makes every split fail at "$", so the search hits the limit and throws instead of returning
  // false. Without the "b" the first attempt succeeds.
  const Regex runaway("(a|aa)+$", false);
  EXPECT_THROW((void)runaway.search(std::string(60, 'a') + "b"), RegexError);
  EXPECT_TRUE(runaway.search(std::string(60, 'a')));
}

TEST(Regex, SharedAcrossThreads) {
  const Regex pattern("x\\d+", true);
  std::vector<std::thread> threads;
  // Atomic because the four threads add to it at the same time.
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Ignoring case lets "x" match "X", and a number always supplies a digit, so each of the 4 *
      // 1000 searches must succeed.
      for (int i = 0; i < 1000; ++i) found += pattern.search("aX" + std::to_string(i)) ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(found, 4000);
}

}  // namespace
}  // namespace hl::transform
