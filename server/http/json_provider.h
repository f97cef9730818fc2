// The server's JSON writer: every JSON answer (REST resources, query results, the page list)
// goes through one CustomJSONProvider, which writes compact JSON in normal mode and indented JSON
// in testing mode, always ending with a line end.
//
//   CustomJSONProvider json(/*compact=*/true);
//   res.set_content(json.dumps({{"a", 1}}), "application/json");   // {"a":1}\n
#pragma once

#include <string>

#include "core/json.h"
#include "core/time.h"

namespace hl::server {

class CustomJSONProvider {
 public:
  explicit CustomJSONProvider(bool compact) : compact_(compact) {}

  [[nodiscard]] bool compact() const { return compact_; }

  // The JSON text of `value` followed by "\n": on one line without blanks when compact, else
  // indented by 4 spaces. Text is written as UTF-8; invalid UTF-8 in a string is replaced by
  // U+FFFD rather than failing the answer. Thread-safe (no state is changed).
  [[nodiscard]] std::string dumps(const core::Json& value) const;

  // JSON forms of the values that have none of their own: a timestamp as its ISO text (UTC,
  // "+00:00"), a duration as seconds (a real number).
  [[nodiscard]] static core::Json default_value(core::Timestamp value);
  [[nodiscard]] static core::Json default_value(core::Duration value);

 private:
  const bool compact_;
};

}  // namespace hl::server
