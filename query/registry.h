// The registry of query functions: every call in a query goes through it. A registered function
// declares its parameters in order; the registry hands it the datastore and the namespace when
// it declares them, tests the kinds of the query's arguments, fills in defaults, and refuses a
// wrong number of arguments with a core::TypeError (which the evaluator reports as "Tried to
// call function {} with invalid amount of arguments").
//
// The registry is built once at start-up (build_registry() in query/functions.h) and only read
// afterwards; hand it out as `const Registry&`. Registering a function:
//
//   void register_transform_functions(Registry& registry) {
//     registry.add("limit_events", {Param::list("events"), Param::integer("count")},
//                  [](Call& call) -> Value {
//                    List& events = call.args[0].as_list();
//                    std::int64_t count = call.args[1].as_integer();  // true reads as 1
//                    return ...;
//                  });
//     registry.add("find_something",
//                  {Param::datastore(), Param::query_namespace(), Param::text("filter"),
//                   Param::with_default("hostname", Value())},
//                  [](Call& call) -> Value { call.datastore.buckets(); call.ns.at("STARTTIME");
//                                            ... call.args[1] (none when left out) ... });
//   }
//
// call.args holds only the query's arguments (datastore and namespace are call.datastore and
// call.ns), one per query parameter, in declared order, defaults filled in. Inside a function
// body, throw core::TypeError for a value of a kind the function cannot work on (it becomes the
// "invalid amount of arguments" query error), a QueryException for a refusal the client should
// see as 400, and anything else for an unexpected error (500). Value's accessors (as_text(),
// as_list(), ...) already throw core::TypeError on the wrong kind; List::events() throws
// core::ValueError for a list element that is not an event.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "datastore/datastore.h"
#include "query/value.h"

namespace hl::query {

struct Param {
  enum class Type { datastore, query_namespace, list, text, integer, real, with_default };

  Type type;
  std::string name;
  Value default_value;  // for with_default only

  // The datastore, injected; must come first.
  static Param datastore() { return {Type::datastore, "datastore", {}}; }
  // The running namespace, injected; must come after the datastore (if any), before the rest.
  static Param query_namespace() { return {Type::query_namespace, "namespace", {}}; }
  // Query parameters whose kind is tested; the query must supply them.
  static Param list(std::string name) { return {Type::list, std::move(name), {}}; }
  static Param text(std::string name) { return {Type::text, std::move(name), {}}; }
  // An integer or a boolean.
  static Param integer(std::string name) { return {Type::integer, std::move(name), {}}; }
  static Param real(std::string name) { return {Type::real, std::move(name), {}}; }
  // A query parameter of any kind that the query may leave out.
  static Param with_default(std::string name, Value value) {
    return {Type::with_default, std::move(name), std::move(value)};
  }
};

// What a function body receives.
struct Call {
  const std::string& name;          // the function's registered name
  datastore::Datastore& datastore;  // usable whether declared or not
  Namespace& ns;                    // the running namespace
  std::vector<Value> args;          // the query parameters' values, in declared order
};

using FunctionBody = std::function<Value(Call& call)>;

class QueryFunction {
 public:
  QueryFunction(std::string name, std::vector<Param> params, FunctionBody body);

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::vector<Param>& params() const { return params_; }

  // Tests `args` against the declared query parameters and runs the body. Throws core::TypeError
  // for a missing argument (a tested parameter with nothing left for it) or for more arguments
  // than parameters; QueryFunctionException "Variable '{}' passed to function call is of invalid
  // type. Expected {} but was {}" for an argument of the wrong kind; and whatever the body
  // throws. Thread-safe (the function itself is never changed).
  Value call(datastore::Datastore& datastore, Namespace& ns, std::vector<Value> args) const;

 private:
  const std::string name_;
  const std::vector<Param> params_;
  const FunctionBody body_;
};

class Registry {
 public:
  // Registers a function. Throws std::logic_error for a name registered before, or for
  // parameters out of order (datastore first, namespace second, defaulted ones last).
  void add(std::string name, std::vector<Param> params, FunctionBody body);
  // The function of that name, or nullptr.
  [[nodiscard]] const QueryFunction* find(const std::string& name) const;
  // Every registered name, in the order of registration.
  [[nodiscard]] const std::vector<std::string>& names() const { return names_; }

 private:
  std::map<std::string, QueryFunction> functions_;
  std::vector<std::string> names_;
};

}  // namespace hl::query
