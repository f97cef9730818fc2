#include "watchers/common/privacy.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

namespace hl::watch {

// One compiled pattern (JIT-compiled when the platform allows).
class Privacy::Pattern {
 public:
  Pattern(const std::string& setting, const std::string& text) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    re_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                        PCRE2_UTF | PCRE2_UCP, &code, &offset, nullptr);
    if (re_ == nullptr) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(code, message, sizeof message);
      throw PatternError(
          fmt::format("{}: the pattern '{}' is not a valid regular expression: {} "
                      "(at offset {})",
                      setting, text, reinterpret_cast<const char*>(message), offset));
    }
    pcre2_jit_compile(re_, PCRE2_JIT_COMPLETE);  // falls back to the interpreter on failure
  }
  ~Pattern() { pcre2_code_free(re_); }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  [[nodiscard]] bool found_in(const std::string& subject) const {
    pcre2_match_data* match = pcre2_match_data_create_from_pattern(re_, nullptr);
    const int rc = pcre2_match(re_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                               PCRE2_NO_UTF_CHECK, match, nullptr);
    pcre2_match_data_free(match);
    return rc >= 0;
  }

 private:
  pcre2_code* re_ = nullptr;
};

namespace {

template <typename Patterns>
bool any_found(const Patterns& patterns, const std::string& subject) {
  for (const auto& p : patterns) {
    if (p->found_in(subject)) return true;
  }
  return false;
}

}  // namespace

Privacy::Privacy(const PrivacySettings& settings) : titles_(settings.titles) {
  for (const auto& text : settings.exclude_title) {
    exclude_title_.push_back(std::make_unique<Pattern>("exclude_title", text));
  }
  for (const auto& text : settings.exclude_app) {
    exclude_app_.push_back(std::make_unique<Pattern>("exclude_app", text));
  }
}

Privacy::~Privacy() = default;
Privacy::Privacy(Privacy&&) noexcept = default;
Privacy& Privacy::operator=(Privacy&&) noexcept = default;

core::Json Privacy::window_data(const std::string& app, const std::string& title) const {
  if (any_found(exclude_app_, app)) return {{"app", EXCLUDED}, {"title", EXCLUDED}};
  if (!titles_) return {{"app", app}, {"title", ""}};
  if (any_found(exclude_title_, title)) return {{"app", app}, {"title", EXCLUDED}};
  return {{"app", app}, {"title", title}};
}

}  // namespace hl::watch
