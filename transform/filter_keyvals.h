// Filters by the value of a data key: by a list of values, or by a regular expression.
//
//   auto code = filter_keyvals(events, "app", Json::array({"Code", "vim"}));
//   auto not_afk = filter_keyvals(afk_events, "status", Json::array({"not-afk"}));
//   auto docs = filter_keyvals_regex(events, "title", "\\.md$");
#pragma once

#include <string>
#include <string_view>

#include "core/models.h"

namespace hl::transform {

// The same event objects, in input order: those whose data hold `key` with a value equal
// (core::data_equal) to one of `vals` (a JSON array), or with `exclude`, all the others
// (events that lack the key included). Changes nothing in place. Throws core::TypeError when
// `vals` is not an array.
[[nodiscard]] core::EventList filter_keyvals(const core::EventList& events, const std::string& key,
                                             const core::Json& vals, bool exclude = false);

// The same event objects, in input order: those whose data hold `key` with text in which
// `regex` (compiled once per call, case-sensitive, Unicode) finds a match anywhere; an empty
// match counts. Events that lack the key are dropped. Changes nothing in place. Throws
// core::TypeError when a value under `key` is not text, RegexError when the pattern does not
// compile or a search reaches the match limit.
[[nodiscard]] core::EventList filter_keyvals_regex(const core::EventList& events,
                                                   const std::string& key, std::string_view regex);

}  // namespace hl::transform
