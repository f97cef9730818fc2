// The error types of the transform library, besides core::TypeError (a value of the wrong kind).
// Each transform's header says which of them it throws; the query functions let them through
// as unexpected errors (an answer of 500 at the REST boundary).
//
//   try { Rule rule(definition); } catch (const RuleError& e) { /* not an object */ }
#pragma once

#include <stdexcept>

namespace hl::transform {

// A regular expression that does not compile, a search that reaches the match limit (a
// pattern that backtracks without end), or text that is not valid UTF-8.
class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An event's data lack a key that the transform needs.
class MissingKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A classification rule or class list that is not shaped as a rule definition object, or a
// (name, definition) pair.
class RuleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace hl::transform
