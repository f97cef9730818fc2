// Classification: rules that match the text in event data with regular expressions, and the two
// transforms that apply them, `categorize` (one category per event under "$category") and `tag`
// (every matching tag under "$tags").
//
//   ClassList classes;
//   classes.emplace_back(Json::array({"Work", "Programming"}), Rule({{"regex", "Code|vim"}}));
//   classes.emplace_back(Json::array({"Media"}), Rule({{"regex", "youtube"}, {"ignore_case",
//   true}})); categorize(events, classes);   // each event's data now hold "$category"
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/models.h"
#include "transform/regex.h"

namespace hl::transform {

class Rule {
 public:
  // Builds a rule from its definition object: "regex" (pattern text; absent or empty gives a
  // rule that matches nothing), "select_keys" (which data values to test; absent or empty means
  // all) and "ignore_case" (any JSON value, read as true unless false, 0, null, empty text or an
  // empty list or object). Other keys are ignored. The pattern is compiled once, here.
  // Throws RuleError when `definition` is not an object, core::TypeError when "regex" is not text
  // and reads as true, RegexError when it does not compile.
  explicit Rule(const core::Json& definition);

  // True when the pattern is found anywhere in one of the tested values: the values under
  // select_keys, in that order, or else all values of the data in key order. Values that are not
  // text are skipped. Reads the event; changes nothing. Throws core::TypeError when
  // "select_keys" reads as true but is not a list, text or object (a number, true), or holds a
  // list or an object; RegexError when a search reaches the match limit or meets invalid UTF-8.
  // Thread-safe.
  [[nodiscard]] bool match(const core::Event& event) const;
  // As match, for an event whose every text value the caller has checked with is_valid_utf8.
  [[nodiscard]] bool match_checked_text(const core::Event& event) const;

 private:
  enum class Select { all_values, listed_keys, not_iterable, unhashable_key };
  bool match_impl(const core::Event& event, bool text_checked) const;

  std::optional<Regex> regex_;
  Select select_ = Select::all_values;
  std::vector<std::string> select_keys_;  // text keys only: other scalars name no data key
};

// (category or tag, rule) pairs, in the order that decides ties. A category is a list of names
// from the general to the specific; a tag is a name. Both are kept as given.
using ClassList = std::vector<std::pair<core::Json, Rule>>;

inline constexpr const char* FALLBACK_CATEGORY = "Uncategorized";

// The caller's list itself; each event is changed in place: its data get
// "$category", the deepest category among the classes whose rule matches it (a later class
// wins a tie of depth; a matching category of depth 0 never replaces anything), or
// ["Uncategorized"]. Depth is the number of names (for a text category, its number of
// characters). Throws core::TypeError when a matching category is neither a list, text nor an
// object, and what Rule::match throws; events before the failing one are already changed.
const core::EventList& categorize(const core::EventList& events, const ClassList& classes);

// The caller's list itself; each event is changed in place: its data get
// "$tags", the tags of all classes whose rule matches it, in class order (repeats kept), or an
// empty list. Throws what Rule::match throws.
const core::EventList& tag(const core::EventList& events, const ClassList& classes);

}  // namespace hl::transform
