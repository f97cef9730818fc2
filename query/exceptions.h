// The errors of the query language. Every error that a query raises on purpose is a
// QueryException of one of three kinds; the query endpoint answers them with status 400 and
// {"type": type_name(), "message": what()}. Anything else that escapes a query (a malformed time
// period, a regular expression that does not compile) is an unexpected error (status 500).
//
//   try { run(); } catch (const QueryException& e) { reply(400, e.type_name(), e.what()); }
#pragma once

#include <stdexcept>
#include <string>

namespace hl::query {

// The base of the three kinds; never raised itself.
class QueryException : public std::runtime_error {
 public:
  // The class name that travels to the client as the error's type ("QueryParseException").
  [[nodiscard]] virtual const char* type_name() const noexcept = 0;

 protected:
  using std::runtime_error::runtime_error;
};

// A text that is not a valid statement, a query that is too deeply nested, or a query that
// never assigns RETURN.
class QueryParseException : public QueryException {
 public:
  using QueryException::QueryException;
  [[nodiscard]] const char* type_name() const noexcept override { return "QueryParseException"; }
};

// A statement that cannot be evaluated: an undefined variable, an unknown function, a call with
// the wrong number of arguments (or any core::TypeError raised inside a call).
class QueryInterpretException : public QueryException {
 public:
  using QueryException::QueryException;
  [[nodiscard]] const char* type_name() const noexcept override {
    return "QueryInterpretException";
  }
};

// A query function that refuses its arguments (wrong kind, a bucket that does not exist).
class QueryFunctionException : public QueryException {
 public:
  using QueryException::QueryException;
  [[nodiscard]] const char* type_name() const noexcept override { return "QueryFunctionException"; }
};

}  // namespace hl::query
