// The query language's token reader and statement parser. There is no grammar and no separate
// lexer: each node kind scans the front of the remaining text itself (its check), and nested
// values are parsed by handing the inside of a bracketed token back to the same reader. The
// kinds are tried in a fixed order: string, integer, function call, object, list, variable.
//
//   Namespace ns{{"x", 5}};
//   Statement s = parse_statement("a = f(x, [1 2], {\"k\": 'v'})", ns);
//   s.target->name;                  // "a"
//   s.value->interpret(context);     // calls f through the registry
//
// Odd input is read the way these scans read it: commas between list elements, object entries
// and call arguments are optional; text between a call argument and the next comma is skipped;
// a backslash escapes only the string's own quote character. Every failure is a
// QueryParseException. Nesting deeper than MAX_NESTING_DEPTH brackets is refused, so no input
// can exhaust the stack. Parsing is a pure function of the text and the namespace it reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "datastore/datastore.h"
#include "query/registry.h"
#include "query/value.h"

namespace hl::query {

// Lists, objects and calls nested inside one another deeper than this are refused.
inline constexpr int MAX_NESTING_DEPTH = 100;
// Values (lists and objects) nested deeper than this are refused when they are built.
inline constexpr std::size_t MAX_VALUE_DEPTH = 1000;
// A function result holding more elements than this is refused, so that repeated doubling
// (a = concat(a, a)) ends in an error long before memory runs out.
inline constexpr std::size_t MAX_LIST_LENGTH = 50'000'000;

// What a node needs to evaluate itself.
struct Context {
  datastore::Datastore& datastore;
  Namespace& ns;
  const Registry& registry;
  std::size_t max_list_length = MAX_LIST_LENGTH;
};

class QToken {
 public:
  virtual ~QToken() = default;
  // Evaluates the node. Throws the query errors of evaluation (an undefined variable, an unknown
  // function, a type error inside a call) and whatever a called function throws.
  [[nodiscard]] virtual Value interpret(Context& context) const = 0;
};
using QTokenPtr = std::unique_ptr<QToken>;

class QString : public QToken {
 public:
  explicit QString(std::string value) : value(std::move(value)) {}
  [[nodiscard]] Value interpret(Context& context) const override;
  const std::string value;
};

class QInteger : public QToken {
 public:
  explicit QInteger(std::int64_t value) : value(value) {}
  [[nodiscard]] Value interpret(Context& context) const override;
  const std::int64_t value;
};

class QFunction : public QToken {
 public:
  QFunction(std::string name, std::vector<QTokenPtr> args)
      : name(std::move(name)), args(std::move(args)) {}
  [[nodiscard]] Value interpret(Context& context) const override;
  const std::string name;  // may be empty: "(1)" is a call of the function ""
  const std::vector<QTokenPtr> args;
};

class QDict : public QToken {
 public:
  // Entries in order of first appearance of their keys.
  explicit QDict(std::vector<std::pair<std::string, QTokenPtr>> entries)
      : value(std::move(entries)) {}
  [[nodiscard]] Value interpret(Context& context) const override;
  const std::vector<std::pair<std::string, QTokenPtr>> value;
};

class QList : public QToken {
 public:
  explicit QList(std::vector<QTokenPtr> elements) : value(std::move(elements)) {}
  [[nodiscard]] Value interpret(Context& context) const override;
  const std::vector<QTokenPtr> value;
};

class QVariable : public QToken {
 public:
  QVariable(std::string name, std::optional<Value> value)
      : name(std::move(name)), value(std::move(value)) {}
  [[nodiscard]] Value interpret(Context& context) const override;
  const std::string name;
  std::optional<Value> value;  // the name's value when the node was built
  // Set by hand_over_target: interpreting moves the value out of the namespace (leaving none
  // under the name until the statement assigns) instead of sharing it.
  bool hands_over = false;
};

// The node kinds in the order the reader tries them.
enum class TokenKind { string, integer, function, dict, list, variable };

// What a check or the reader found: a token and the text after it (views into the text read).
struct Scan {
  std::string_view token;
  std::string_view rest;
};

// The checks: each looks at the front of a trimmed, non-empty text and returns the token of its
// kind with the rest of the text, or nullopt. check_string throws QueryParseException "Failed
// to parse string" for a string that does not end with its quote.
[[nodiscard]] std::optional<Scan> check_string(std::string_view text);
[[nodiscard]] std::optional<Scan> check_integer(std::string_view text);
[[nodiscard]] std::optional<Scan> check_function(std::string_view text);
[[nodiscard]] std::optional<Scan> check_dict(std::string_view text);
[[nodiscard]] std::optional<Scan> check_list(std::string_view text);
[[nodiscard]] std::optional<Scan> check_variable(std::string_view text);

struct TokenRead {
  std::optional<TokenKind> kind;  // nullopt: nothing to read (empty or blank text)
  std::string_view token;
  std::string_view rest;
};

// The token reader: trims `text` and returns the first kind whose check finds a token. Empty or
// blank text gives no kind, token "" and rest "". Throws QueryParseException "Syntax error: "
// + the trimmed text when no kind matches, and the errors of check_string.
[[nodiscard]] TokenRead parse_token(std::string_view text);

// Builds the node of `kind` from a token that its check cut out. `depth` is the number of
// brackets around the token. Throws QueryParseException.
[[nodiscard]] QTokenPtr parse_node(TokenKind kind, std::string_view token, const Namespace& ns,
                                   int depth = 0);

struct Statement {
  std::unique_ptr<QVariable> target;
  QTokenPtr value;
};

// Parses one statement "name = value" (the caller trims it and skips blank ones). Variables in
// the value take their current values from `ns`. Throws QueryParseException.
[[nodiscard]] Statement parse_statement(std::string_view statement, const Namespace& ns);

// For a statement that reads its target variable exactly once and whose target holds a list
// (`a = flood(a)`, `a = filter_period_intersect(a, b)`): drops the nodes' own copies of the
// target's value and lets that one read hand the namespace's reference over (hands_over). The
// old value is out of reach once the statement assigns, so a function then given the only
// reference to the list may change its events in place instead of copying them. A statement
// that fails ends the query, so no one sees the name without its value. Anything else is left
// as parsed.
void hand_over_target(Statement& statement);

}  // namespace hl::query
