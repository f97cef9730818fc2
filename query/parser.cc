// Building nodes from tokens, and the statement parser.
#include <fmt/format.h>

#include <limits>

#include "query/exceptions.h"
#include "query/internal/unicode.h"
#include "query/tokens.h"

namespace hl::query {
namespace {

// The token without its first and last character.
std::string_view inside(std::string_view token) { return token.substr(1, token.size() - 2); }

// depth is the number of containers around the current one, since each container parses its
// children with depth + 1. Running this before a container is read bounds the recursion of the
// parser, and with it that of the tree walks in find_reads() and interpret().
void check_depth(int depth) {
  if (depth >= MAX_NESTING_DEPTH) {
    throw QueryParseException(
        fmt::format("Nesting too deep: at most {} lists, objects and function calls may be "
                    "nested inside one another",
                    MAX_NESTING_DEPTH));
  }
}

std::string parse_string(std::string_view token) {
  const char quote = token[0];
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    // Drops only a backslash that stands before the string's own kind of quote; the quote itself
    // is copied on the next pass. 'it\'s' becomes it's, while other backslashes, as in \n, stay in
    // the text.
    if (token[i] == '\\' && i + 1 < token.size() && token[i + 1] == quote) continue;
    out.push_back(token[i]);
  }
  // out still holds the opening and closing quotes.
  return out.substr(1, out.size() - 2);
}

std::int64_t parse_integer(std::string_view token) {
  std::int64_t value = 0;
  for (std::size_t pos = 0; pos < token.size();) {
    internal::Decoded d = internal::decode_at(token, pos);
    auto digit = internal::decimal_value(d.cp);
    // Digits of any script are accepted, but characters without a decimal value, such as ², are
    // refused.
    if (!digit) {
      throw QueryParseException(fmt::format("Invalid integer: {}", token));
    }
    // Tests before multiplying, because signed overflow is undefined. At 922337203685477580 a next
    // digit 7 gives exactly the int64 maximum and passes; for 8 the limit drops to
    // 922337203685477579 and the number is refused.
    if (value > (std::numeric_limits<std::int64_t>::max() - *digit) / 10) {
      throw QueryParseException(fmt::format("Integer too large: {}", token));
    }
    value = value * 10 + *digit;
    pos += d.length;
  }
  return value;
}

QTokenPtr parse_function(std::string_view token, const Namespace& ns, int depth) {
  check_depth(depth);
  // The first "(" ends the name; any later one belongs to an argument.
  const std::size_t open = token.find('(');
  std::string name(token.substr(0, open));
  // The text between the "(" and the token's last character.
  const std::string_view all_args = token.substr(open + 1, token.size() - open - 2);
  std::string_view args_text = all_args;
  std::vector<QTokenPtr> args;
  // The first "," at or after a position only moves forward, so it is searched for once.
  std::size_t comma = 0;
  bool comma_known = false;
  while (!args_text.empty()) {
    TokenRead read = parse_token(args_text);
    if (!read.kind) break;  // only blank text was left: the list ends here
    // The offset is taken by pointer subtraction, so read.rest must be a view into all_args, not a
    // copy.
    const auto rest_pos = static_cast<std::size_t>(read.rest.data() - all_args.data());
    // Searches again only once the known comma lies behind the current position. For "g(1, 2), 3"
    // the first token ends at 7, so the search starts there and skips the comma inside the nested
    // call. After npos no search is repeated, as a later position cannot find one either.
    if (!comma_known || (comma != std::string_view::npos && comma < rest_pos)) {
      comma = all_args.find(',', rest_pos);
      comma_known = true;
    }
    // Text before the next comma is skipped; without a comma the rest is read as it stands.
    args_text = comma != std::string_view::npos ? all_args.substr(comma + 1) : read.rest;
    args.push_back(parse_node(*read.kind, read.token, ns, depth + 1));
  }
  return std::make_unique<QFunction>(std::move(name), std::move(args));
}

QTokenPtr parse_list(std::string_view token, const Namespace& ns, int depth) {
  check_depth(depth);
  std::string_view entries = inside(token);
  std::vector<QTokenPtr> elements;
  // "[]" never enters the loop and gives an empty list.
  while (!entries.empty()) {
    entries = internal::trim(entries);
    // A comma is dropped only after an element, so a leading one is left for parse_token(). After
    // a trailing one, as in "[1,]", no text remains and the check below throws.
    if (!elements.empty() && !entries.empty() && entries[0] == ',') entries.remove_prefix(1);
    TokenRead read = parse_token(entries);
    if (!read.kind) throw QueryParseException("List expected a value, got nothing");
    elements.push_back(parse_node(*read.kind, read.token, ns, depth + 1));
    entries = read.rest;
  }
  return std::make_unique<QList>(std::move(elements));
}

QTokenPtr parse_dict(std::string_view token, const Namespace& ns, int depth) {
  check_depth(depth);
  std::string_view entries = inside(token);
  std::vector<std::pair<std::string, QTokenPtr>> values;
  // Maps each key to its position in values, which keeps the order of first appearance while
  // duplicates are found without a scan.
  std::unordered_map<std::string, std::size_t> index;
  while (!entries.empty()) {
    entries = internal::trim(entries);
    if (!values.empty() && !entries.empty() && entries[0] == ',') entries.remove_prefix(1);
    TokenRead key = parse_token(entries);
    // An empty optional also differs from TokenKind::string, so a missing key, as after the comma
    // in {"a": 1,}, ends in this error too.
    if (key.kind != TokenKind::string) throw QueryParseException("Key in dict is not a str");
    std::string_view rest = internal::trim(key.rest);
    if (rest.empty() || rest[0] != ':') {
      throw QueryParseException("Key in dict is not followed by a :");
    }
    TokenRead value = parse_token(rest.substr(1));
    if (!value.kind) throw QueryParseException("Dict expected a value, got nothing");
    QTokenPtr node = parse_node(*value.kind, value.token, ns, depth + 1);
    std::string key_text = parse_string(key.token);
    // Keys are compared after unescaping. {"a": 1, "b": 2, "a": 3} yields a = 3, then b = 2: the
    // second "a" is not inserted and replaces the node at position 0.
    auto [it, inserted] = index.try_emplace(key_text, values.size());
    if (inserted) {
      values.emplace_back(std::move(key_text), std::move(node));
    } else {
      values[it->second].second = std::move(node);  // first place, last node
    }
    entries = value.rest;
  }
  return std::make_unique<QDict>(std::move(values));
}

// nullopt means the name is undefined, which differs from a name that holds an empty Value.
std::optional<Value> lookup(const Namespace& ns, const std::string& name) {
  auto it = ns.find(name);
  if (it == ns.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// Turns one token into a node and recurses through the container parsers. depth is passed on
// unchanged here; the containers add one for their children.
QTokenPtr parse_node(TokenKind kind, std::string_view token, const Namespace& ns, int depth) {
  switch (kind) {
    case TokenKind::string:
      return std::make_unique<QString>(parse_string(token));
    case TokenKind::integer:
      return std::make_unique<QInteger>(parse_integer(token));
    case TokenKind::function:
      return parse_function(token, ns, depth);
    case TokenKind::dict:
      return parse_dict(token, ns, depth);
    case TokenKind::list:
      return parse_list(token, ns, depth);
    case TokenKind::variable: {
      std::string name(token);
      auto value = lookup(ns, name);
      return std::make_unique<QVariable>(std::move(name), std::move(value));
    }
  }
  // Reached only if kind holds a value outside the enumerators handled above.
  throw std::logic_error("unknown token kind");
}

Statement parse_statement(std::string_view statement, const Namespace& ns) {
  // Splits at the first "=", so later ones stay in the value: x = "a=b" assigns the text a=b.
  const std::size_t eq = statement.find('=');
  if (eq == std::string_view::npos) throw QueryParseException("Nothing to assign");
  const std::string_view target_text = statement.substr(0, eq);
  const std::string_view value_text = statement.substr(eq + 1);
  if (value_text.empty()) throw QueryParseException("Nothing to assign");

  TokenRead target = parse_token(target_text);
  if (!internal::trim(target.rest).empty()) {
    throw QueryParseException("Invalid syntax for assignment variable");
  }
  if (target.kind != TokenKind::variable) {
    throw QueryParseException("Cannot assign to a non-variable");
  }
  TokenRead value = parse_token(value_text);
  if (!value.kind) throw QueryParseException("Nothing to assign");
  // This rest is not trimmed, unlike the target's, so even blanks left after the value are
  // refused.
  if (!value.rest.empty()) throw QueryParseException("Invalid syntax for value to assign");

  std::string name(target.token);
  // The target node also carries the value its name has now, which hand_over_target() inspects to
  // see whether it is a list.
  auto current = lookup(ns, name);
  return {std::make_unique<QVariable>(std::move(name), std::move(current)),
          parse_node(*value.kind, value.token, ns)};
}

namespace {

// The variable nodes named `name` inside `node`, collected into `found`.
void find_reads(QToken& node, const std::string& name, std::vector<QVariable*>& found) {
  // A new node type with children needs a branch here; otherwise reads inside it go uncounted and
  // hand_over_target() could hand over a value that is read twice.
  if (auto* variable = dynamic_cast<QVariable*>(&node)) {
    if (variable->name == name) found.push_back(variable);
  } else if (auto* call = dynamic_cast<QFunction*>(&node)) {
    for (const auto& arg : call->args) find_reads(*arg, name, found);
  } else if (auto* list = dynamic_cast<QList*>(&node)) {
    for (const auto& element : list->value) find_reads(*element, name, found);
  } else if (auto* dict = dynamic_cast<QDict*>(&node)) {
    for (const auto& entry : dict->value) find_reads(*entry.second, name, found);
  }
}

}  // namespace

// Lets a statement such as x = f(x) pass the list on instead of keeping it in the namespace during
// the call. Nothing changes unless the target currently holds a list.
void hand_over_target(Statement& statement) {
  QVariable& target = *statement.target;
  if (!target.value || !target.value->is_list()) return;
  std::vector<QVariable*> reads;
  find_reads(*statement.value, target.name, reads);
  // With two reads, as in x = f(x, x), the first would empty the variable before the second. With
  // none there is nothing to hand over.
  if (reads.size() != 1) return;
  // Both nodes hold the value captured at parse time. Dropping those leaves the namespace's value
  // for QVariable::interpret() to move out. The statement can then be evaluated only once, as a
  // second run would read the emptied or reassigned variable.
  target.value.reset();
  reads.front()->value.reset();
  reads.front()->hands_over = true;
}

}  // namespace hl::query
