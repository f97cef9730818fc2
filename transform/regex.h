// Regular expressions for the transforms (classification rules, regex filters, title tidying):
// PCRE2 with UTF and Unicode properties (\w, \d, \s and case folding work on Unicode
// characters), compiled once, JIT-compiled where the platform allows, searched anywhere in the
// text, with a match limit so that a pattern that backtracks without end fails instead of
// hanging the thread.
//
//   Regex editor("edit(or)?", /*ignore_case=*/true);
//   editor.search("Text Editor");   // true
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace hl::transform {

// How many steps one search may take before it fails with RegexError.
inline constexpr unsigned REGEX_MATCH_LIMIT = 2'000'000;

class Regex {
 public:
  // Compiles `pattern` (UTF-8) with UTF and UCP, and CASELESS when `ignore_case`. Throws
  // RegexError "Invalid regular expression '<pattern>': <reason> at offset <n>".
  Regex(std::string_view pattern, bool ignore_case);

  // True when the pattern matches somewhere in `text` (an empty match counts). Throws
  // RegexError when `text` is not valid UTF-8 or the search reaches the match limit.
  [[nodiscard]] bool search(std::string_view text) const;
  // As search, for text already checked with is_valid_utf8 (skips the check).
  [[nodiscard]] bool search_valid(std::string_view text) const;

  // `text` with the first match (or, when `global`, every match) replaced by the literal
  // `replacement`. Throws as search.
  [[nodiscard]] std::string replace(std::string_view text, std::string_view replacement,
                                    bool global) const;

  [[nodiscard]] const std::string& pattern() const { return pattern_; }

  // Compiled patterns are immutable: searching one from several threads at once is safe.
  struct Code;

 private:
  bool search_impl(std::string_view text, bool checked) const;

  std::string pattern_;
  std::shared_ptr<const Code> code_;
};

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

}  // namespace hl::transform
