/*
 * Checks the query parser from statement text to tree. parse_result gives a statement to
 * parse_statement and writes target and value back as text with describe, or writes a parse error
 * as "error: " and its message, so trees and failures share one expected column. parse_token is
 * also tested alone, for the kind it picks and where it splits the text. The last test feeds very
 * deep and very long input, where nesting depth and running time matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "query/exceptions.h"
#include "query/tokens.h"

namespace hl::query {
namespace {

// A statement's tree as text: strings JSON-quoted, integers as numbers, variables by name (with
// "=v" when the namespace gave them a value), calls as name(args), lists and objects as written.
std::string describe(const QToken& node) {
  auto join = [](const auto& items, auto&& one) {
    std::string out;
    for (const auto& item : items) {
      if (!out.empty()) out += ", ";
      out += one(item);
    }
    return out;
  };
  auto child = [&](const QTokenPtr& p) { return describe(*p); };
  // Dumping through JSON gives one way of quoting: 'it\'s' and "it's" both appear as "it's", so
  // the expected column shows the parsed content and not the quotes used in the statement.
  if (auto* s = dynamic_cast<const QString*>(&node)) return core::Json(s->value).dump();
  if (auto* i = dynamic_cast<const QInteger*>(&node)) return std::to_string(i->value);
  if (auto* v = dynamic_cast<const QVariable*>(&node)) {
    // value is empty for a name the namespace does not hold; with x bound to 5 the variable reads
    // x=5, without it just x.
    return v->name + (v->value ? "=" + text_form(*v->value) : "");
  }
  if (auto* f = dynamic_cast<const QFunction*>(&node)) {
    return f->name + "(" + join(f->args, child) + ")";
  }
  if (auto* l = dynamic_cast<const QList*>(&node)) return "[" + join(l->value, child) + "]";
  if (auto* d = dynamic_cast<const QDict*>(&node)) {
    // Entries come in the order the tree holds them, so the text also pins key order: a repeated
    // key keeps its first place with its last value.
    return "{" +
           join(d->value,
                [](const auto& e) {
                  return core::Json(e.first).dump() + ": " + describe(*e.second);
                }) +
           "}";
  }
  return "?";
}

// The tree of a statement, or "error: " + the QueryParseException's message.
std::string parse_result(std::string_view statement, const Namespace& ns = {}) {
  // Only QueryParseException becomes text. Another exception type leaves the helper and fails the
  // test, so an error row pins the type as well as the message.
  try {
    Statement s = parse_statement(statement, ns);
    return describe(*s.target) + " = " + describe(*s.value);
  } catch (const QueryParseException& e) {
    return std::string("error: ") + e.what();
  }
}

struct Case {
  const char* name;
  std::string statement;
  std::string expected;
};

// Between arguments, text up to the next comma is dropped, and that search takes no notice of
// quotes. In f(x "a,b", y) the comma after a ends the skip, so b is read next, then the skip runs
// to the comma before y. Lists and objects are stricter: a comma between items may be left out,
// but one with no item after it is an error.
TEST(ParseStatement, Table) {
  // The statement is split at its first =, so "a=b" = 1 leaves the target "a, an unclosed string,
  // while an = further right belongs to the value. Digits of other scripts count: ١٢ reads as 12,
  // but ² is taken as an integer and then refused. 9223372036854775807 is the largest signed
  // 64-bit number, the top of the accepted range.
  const Case cases[] = {
      // Assignments and spacing.
      {"spaced", "a = 1", "a = 1"},
      {"tight", "a=1", "a = 1"},
      {"wide", "a =   1", "a = 1"},
      {"unicode name", "café = 1", "café = 1"},
      {"name of any script", "変数_2 = 名前", "変数_2 = 名前"},
      {"leading zeros", "a = 007", "a = 7"},
      {"variable with digit", "a = x1", "a = x1"},
      {"other script's digits", "a = ١٢", "a = 12"},
      {"more = belong to the value", "a = \"x=y\"", "a = \"x=y\""},
      // Calls.
      {"nested call", "a = f(g(1), x, y)", "a = f(g(1), x, y)"},
      {"call with string and list", "a = filter_keyvals(query_bucket(\"b\"), \"app\", [\"x\"])",
       "a = filter_keyvals(query_bucket(\"b\"), \"app\", [\"x\"])"},
      {"text before comma skipped", "a = f(x y, z)", "a = f(x, z)"},
      {"comma optional", "a = f(x y)", "a = f(x, y)"},
      {"trailing comma", "a = f(x,)", "a = f(x)"},
      {"no arguments", "a = f()", "a = f()"},
      {"blank arguments", "a = f( )", "a = f()"},
      {"blank after comma", "a = f(x, )", "a = f(x)"},
      {"skip runs into a string", "a = f(x \"a,b\", y)", "a = f(x, b, y)"},
      {"empty name", "a = (1)", "a = (1)"},
      {"bracket in quotes in call", "a = f(\"(\")", "a = f(\"(\")"},
      {"escaped quote in call", "a = f(\"\\\")\")", "a = f(\"\\\")\")"},
      // Lists.
      {"list without commas", "a = [1 2 3]", "a = [1, 2, 3]"},
      {"list with commas", "a = [1, 2, 3]", "a = [1, 2, 3]"},
      {"double comma", "a = [1,,2]", "error: Syntax error: ,2"},
      {"trailing comma in list", "a = [1,]", "error: List expected a value, got nothing"},
      {"empty list", "a = []", "a = []"},
      {"blank list", "a = [ ]", "error: List expected a value, got nothing"},
      {"leading comma", "a = [,1]", "error: Syntax error: ,1"},
      {"adjacent lists", "a = [[1][2]]", "a = [[1], [2]]"},
      {"bracket in quotes", "a = [\")\"]", "a = [\")\"]"},
      {"unclosed list", "a = [1, 2", "error: Syntax error: [1, 2"},
      // Objects.
      {"empty object", "a = {}", "a = {}"},
      {"object", "a = {\"k\": 1, 'l': [x]}", "a = {\"k\": 1, \"l\": [x]}"},
      {"object without commas", "a = {\"k\": 1 \"l\": 2}", "a = {\"k\": 1, \"l\": 2}"},
      {"repeated key keeps place, takes last", "a = {\"k\": 1, \"m\": 2, \"k\": 3}",
       "a = {\"k\": 3, \"m\": 2}"},
      {"key without colon", "a = {\"a\"}", "error: Key in dict is not followed by a :"},
      {"key then other text", "a = {\"a\" 1}", "error: Key in dict is not followed by a :"},
      {"key without value", "a = {\"a\": }", "error: Dict expected a value, got nothing"},
      {"bare key", "a = {a: 1}", "error: Key in dict is not a str"},
      {"blank object", "a = { }", "error: Key in dict is not a str"},
      {"trailing comma in object", "a = {\"k\": 1,}", "error: Key in dict is not a str"},
      {"unclosed object", "a = {\"k\": 1", "error: Syntax error: {\"k\": 1"},
      // Strings.
      {"escaped double quote", "a = \"it\\\"s\"", "a = \"it\\\"s\""},
      {"escaped single quote", "a = 'it\\'s'", "a = \"it's\""},
      {"other quote is content", "a = 'say \"hi\"'", "a = \"say \\\"hi\\\"\""},
      {"backslash n stays", "a = \"a\\nb\"", "a = \"a\\\\nb\""},
      {"backslash before other quote stays", "a = \"a\\'b\"", "a = \"a\\\\'b\""},
      {"empty string", "a = \"\"", "a = \"\""},
      {"unclosed string", "a = \"abc", "error: Failed to parse string"},
      {"lone quote", "a = \"", "error: Failed to parse string"},
      {"ends in escaped quote", "a = \"abc\\\"", "a = \"abc\""},
      // Values followed by text.
      {"text after call", "a = f(x)y", "error: Invalid syntax for value to assign"},
      {"text after call, spaced", "a = f(x) y", "error: Invalid syntax for value to assign"},
      {"space before paren", "a = f (x)", "error: Invalid syntax for value to assign"},
      {"real number", "a = 3.5", "error: Invalid syntax for value to assign"},
      {"digit then letter", "a = 1x", "error: Invalid syntax for value to assign"},
      {"negative number", "a = -5", "error: Syntax error: -5"},
      {"superscript digit", "a = ²", "error: Invalid integer: ²"},
      {"huge integer", "a = 99999999999999999999",
       "error: Integer too large: 99999999999999999999"},
      {"largest integer", "a = 9223372036854775807", "a = 9223372036854775807"},
      // Targets.
      {"no equals", "RETURN", "error: Nothing to assign"},
      {"nothing after equals", "a =", "error: Nothing to assign"},
      {"empty target", "= 5", "error: Cannot assign to a non-variable"},
      {"literal target", "5 = 5", "error: Cannot assign to a non-variable"},
      {"call target", "f(x) = 5", "error: Cannot assign to a non-variable"},
      {"two names", "x y = 5", "error: Invalid syntax for assignment variable"},
      {"bad target text", "- = 5", "error: Syntax error: -"},
      {"equals inside a string target", "\"a=b\" = 1", "error: Failed to parse string"},
      {"invalid utf-8 is no letter", "a = \xff", "error: Syntax error: \xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_result(c.statement), c.expected) << c.statement;
  }
}

TEST(ParseStatement, VariablesTakeTheirCurrentValue) {
  const Namespace ns{{"x", 5}, {"a", "old"}};
  // The namespace is looked up for the target too: a shows its old value, x nested in the list
  // shows 5, and y, which is not bound, shows none.
  EXPECT_EQ(parse_result("a = [x, y]", ns), "a=old = [x=5, y]");
}

TEST(ParseToken, EmptyAndBlankTextReadsAsNothing) {
  // U+3000, the ideographic space, counts as blank like the ASCII ones. Blank text is no error at
  // this level; it is reported by an empty kind.
  for (std::string_view text : {"", " ", "\t\n", "\u3000"}) {
    SCOPED_TRACE(text);
    TokenRead read = parse_token(text);
    EXPECT_FALSE(read.kind.has_value());
    EXPECT_EQ(read.token, "");
    EXPECT_EQ(read.rest, "");
  }
}

TEST(ParseToken, KindsAreTriedInOrder) {
  struct TokenCase {
    const char* text;
    TokenKind kind;
    const char* token;
    const char* rest;
  };
  // Blanks at the ends of the text go first: "_a1 " leaves an empty rest, while the blank inside
  // "f (1)" stays in it. A function needs its bracket directly after the name and a matching
  // close; otherwise the name alone is read as a variable. Closing brackets inside quotes do not
  // count, so {"}": 1} is one dict token.
  const TokenCase cases[] = {
      {"  \"a\" b", TokenKind::string, "\"a\"", " b"},
      {"12ab", TokenKind::integer, "12", "ab"},
      {"f(1) x", TokenKind::function, "f(1)", " x"},
      {"f (1)", TokenKind::variable, "f", " (1)"},
      {"f(1", TokenKind::variable, "f", "(1"},
      {"{\"}\": 1}x", TokenKind::dict, "{\"}\": 1}", "x"},
      {"[')']", TokenKind::list, "[')']", ""},
      {"_a1 ", TokenKind::variable, "_a1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TokenRead read = parse_token(c.text);
    // Fatal, because reading *read.kind from an empty optional is undefined.
    ASSERT_TRUE(read.kind.has_value());
    EXPECT_EQ(*read.kind, c.kind);
    EXPECT_EQ(read.token, c.token);
    EXPECT_EQ(read.rest, c.rest);
  }
}

// Inputs that once threatened the stack or took quadratic time; each must end quickly in a
// clear error or a tree.
TEST(ParseStatement, Limits) {
  // Exactly MAX_NESTING_DEPTH lists inside one another still parse; too_deep adds one more and
  // must be refused.
  const std::string deep =
      std::string(MAX_NESTING_DEPTH, '[') + std::string(MAX_NESTING_DEPTH, ']');
  // An error text would begin with the six characters "error:", so six characters are enough to
  // tell a tree from a failure.
  EXPECT_EQ(parse_result("a = " + deep).substr(0, 6), "a = [[");
  const std::string too_deep = "[" + deep + "]";
  EXPECT_EQ(parse_result("a = " + too_deep),
            "error: Nesting too deep: at most 100 lists, objects and function calls may be "
            "nested inside one another");
  std::string calls;
  for (int i = 0; i < 200000; ++i) calls += "f(";
  calls += std::string(200000, ')');
  EXPECT_NE(parse_result("a = " + calls).find("Nesting too deep"), std::string::npos);
  // Without a closing bracket this is a syntax error and not a depth error, and the message
  // carries the whole million characters back.
  const std::string unclosed(1000000, '[');
  EXPECT_EQ(parse_result("a = " + unclosed), "error: Syntax error: " + unclosed);

  // Many arguments without commas: the comma search must not rescan the rest for each one.
  std::string args = "a = f(";
  // Each argument takes two characters. Searching the whole rest for a comma anew per argument
  // would visit about 200000 × 400000 / 2 = 4 × 10^10 characters.
  for (int i = 0; i < 200000; ++i) args += "x ";
  args += ")";
  Statement s = parse_statement(args, {});
  EXPECT_EQ(dynamic_cast<const QFunction&>(*s.value).args.size(), 200000u);
}

}  // namespace
}  // namespace hl::query
