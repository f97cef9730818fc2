// The privacy settings, applied in one place before window data leave the machine:
// `exclude_app` and `exclude_title` are lists of regular expressions (PCRE2, found anywhere in
// the text; "(?i)" makes one ignore case). A window whose app matches is sent with app and title
// "excluded"; one whose title matches, with title "excluded"; with `titles` off no title is sent
// (the title is empty).
//
//   Privacy privacy({.titles = true, .exclude_title = {"(?i)bank"}});
//   privacy.window_data("Firefox", "My Bank - Firefox");  // {"app": "Firefox", "title":
//   "excluded"}
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"

namespace hl::watch {

inline constexpr std::string_view EXCLUDED = "excluded";

// A pattern does not compile. The message names the setting, the pattern and the reason.
class PatternError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PrivacySettings {
  bool titles = true;
  std::vector<std::string> exclude_title;
  std::vector<std::string> exclude_app;
};

class Privacy {
 public:
  // Compiles the patterns. Throws PatternError.
  explicit Privacy(const PrivacySettings& settings);
  ~Privacy();
  Privacy(Privacy&&) noexcept;
  Privacy& operator=(Privacy&&) noexcept;

  // The data of the currentwindow event for a window: {"app": ..., "title": ...}. `app` and
  // `title` must be valid UTF-8. Thread-safe (matching allocates its own scratch space).
  [[nodiscard]] core::Json window_data(const std::string& app, const std::string& title) const;

 private:
  class Pattern;
  bool titles_ = true;
  std::vector<std::unique_ptr<Pattern>> exclude_title_;
  std::vector<std::unique_ptr<Pattern>> exclude_app_;
};

}  // namespace hl::watch
