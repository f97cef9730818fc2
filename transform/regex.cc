/*
 * Wraps PCRE2 for UTF-8 searching and replacing, with failures reported as RegexError. A pattern
 * is compiled once, with JIT where available, and held through a shared pointer; the mutable state
 * a match needs is kept per thread instead, so searches on different threads do not share it.
 * Searches run on text already known to be valid UTF-8, either checked here or vouched for by the
 * caller, while replacement leaves that check to PCRE2.
 */
#include "transform/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "transform/errors.h"

namespace hl::transform {

// Owns the compiled pattern and frees it when the last shared pointer goes; freeing null does
// nothing.
struct Regex::Code {
  pcre2_code* code = nullptr;
  bool jit = false;  // JIT-compiled: searched through pcre2_jit_match
  ~Code() { pcre2_code_free(code); }
};

namespace {

// PCRE2 wants a pointer even for empty text.
PCRE2_SPTR subject(std::string_view text) {
  // A default-constructed view has a null data pointer. The length is passed separately, so the
  // substitute's content does not matter.
  return reinterpret_cast<PCRE2_SPTR>(text.data() ? text.data() : "");
}

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  // A negative result means that PCRE2 does not know the code or the message did not fit the
  // buffer, so the bare number is reported.
  return n < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<char*>(buffer));
}

// Per-thread match state: a match context with the match limit and a JIT stack, and a match
// data block for plain searches (one pair: a search needs only whether there was a match).
class ThreadMatchState {
 public:
  ThreadMatchState() {
    context_ = pcre2_match_context_create(nullptr);
    match_data_ = pcre2_match_data_create(1, nullptr);
    jit_stack_ = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    if (!context_ || !match_data_) throw std::bad_alloc();
    // The limit bounds backtracking: a pattern that explodes on some text ends in an error instead
    // of running on.
    pcre2_set_match_limit(context_, REGEX_MATCH_LIMIT);
    // The stack starts at 32 KiB and may grow to 1 MiB. If it could not be created, JIT code runs
    // on its small default stack, so this failure is not fatal.
    if (jit_stack_) pcre2_jit_stack_assign(context_, nullptr, jit_stack_);
  }
  ~ThreadMatchState() {
    pcre2_match_data_free(match_data_);
    pcre2_match_context_free(context_);
    pcre2_jit_stack_free(jit_stack_);
  }
  // The members are raw owning handles, so a copy would free them twice.
  ThreadMatchState(const ThreadMatchState&) = delete;
  ThreadMatchState& operator=(const ThreadMatchState&) = delete;

  pcre2_match_context* context() const { return context_; }
  pcre2_match_data* match_data() const { return match_data_; }

 private:
  pcre2_match_context* context_ = nullptr;
  pcre2_match_data* match_data_ = nullptr;
  pcre2_jit_stack* jit_stack_ = nullptr;
};

ThreadMatchState& thread_state() {
  // Built on a thread's first use and freed when that thread ends. Match data and a JIT stack must
  // not serve two matches at once.
  thread_local ThreadMatchState state;
  return state;
}

[[noreturn]] void throw_match_error(const std::string& pattern, int rc) {
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT ||
      rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT) {
    throw RegexError("Regular expression '" + pattern + "' took too many steps to search a text (" +
                     error_text(rc) + ")");
  }
  // The UTF-8 error codes are negative and count downwards from ERR1 to ERR21, hence the
  // reversed-looking range.
  if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) {
    throw RegexError("Text searched with regular expression '" + pattern + "' is not valid UTF-8");
  }
  throw RegexError("Regular expression '" + pattern + "' failed: " + error_text(rc));
}

}  // namespace

Regex::Regex(std::string_view pattern, bool ignore_case) : pattern_(pattern) {
  // Matching works on code points rather than bytes, and classes such as \w and \d follow Unicode
  // properties.
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (ignore_case) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.c_str()), pattern_.size(),
                                   options, &error, &offset, nullptr);
  if (!code) {
    throw RegexError("Invalid regular expression '" + pattern_ + "': " + error_text(error) +
                     " at offset " + std::to_string(offset));
  }
  auto owned = std::make_shared<Code>();
  owned->code = code;
  // Without JIT support the interpreter runs the pattern: slower, same results.
  owned->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  code_ = std::move(owned);
}

bool Regex::search(std::string_view text) const { return search_impl(text, true); }

// The caller must already have established that `text` is valid UTF-8, for instance with
// is_valid_utf8. Neither matching path checks it again, and PCRE2's behaviour on invalid text is
// undefined.
bool Regex::search_valid(std::string_view text) const { return search_impl(text, false); }

bool Regex::search_impl(std::string_view text, bool checked) const {
  // The JIT fast path skips PCRE2's own argument and UTF checks, so the text is checked here.
  if (checked && !is_valid_utf8(text)) {
    throw RegexError("Text searched with regular expression '" + pattern_ + "' is not valid UTF-8");
  }
  const ThreadMatchState& state = thread_state();
  const int rc = code_->jit ? pcre2_jit_match(code_->code, subject(text), text.size(), 0, 0,
                                              state.match_data(), state.context())
                            : pcre2_match(code_->code, subject(text), text.size(), 0,
                                          PCRE2_NO_UTF_CHECK, state.match_data(), state.context());
  if (rc >= 0) return true;  // 0: matched, with more groups than the one-pair block holds
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  throw_match_error(pattern_, rc);
}

// The replacement is inserted literally, so "$1" stays those two characters. Text without a match
// comes back unchanged.
std::string Regex::replace(std::string_view text, std::string_view replacement, bool global) const {
  const ThreadMatchState& state = thread_state();
  std::uint32_t options = PCRE2_SUBSTITUTE_LITERAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
  if (global) options |= PCRE2_SUBSTITUTE_GLOBAL;
  std::string out(text.size() + replacement.size() + 16, '\0');
  // The first attempt guesses the size, and the second uses the size PCRE2 reported. Replacing
  // each "a" in "aaa" by ten characters starts with 3 + 10 + 16 = 29 bytes but needs 30 plus a
  // terminating zero, so the second attempt runs with 31.
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE length = out.size();
    const int rc = pcre2_substitute(code_->code, subject(text), text.size(), 0, options, nullptr,
                                    state.context(), subject(replacement), replacement.size(),
                                    reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc >= 0) {
      // On success `length` excludes the terminating zero, so this trims the buffer to the text
      // itself.
      out.resize(length);
      return out;
    }
    if (rc != PCRE2_ERROR_NOMEMORY || attempt > 0) throw_match_error(pattern_, rc);
    out.assign(length, '\0');  // `length` now holds the size needed
  }
  throw_match_error(pattern_, PCRE2_ERROR_NOMEMORY);
}

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 only values past
    // 0x10FFFF. They fall through to the rejection, as do stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Must precede the loop below, which would otherwise read past the end of a truncated
    // sequence.
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Rejects what the lead byte cannot reveal: overlong forms (E0 80 80 decodes to 0), values
    // past 0x10FFFF and surrogates (ED A0 80 decodes to 0xD800). Two-byte forms need no length
    // test, since C2 80 is already 0x80.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace hl::transform
