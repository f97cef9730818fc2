// Evaluation of the nodes.
#include <fmt/format.h>

#include <utility>

#include "core/errors.h"
#include "query/exceptions.h"
#include "query/tokens.h"

namespace hl::query {
namespace {

// The parser limits the nesting of one statement, but values also grow across statements: each
// repeat of x = [x] adds a level. Hence the finished value is measured here as well.
void check_value_depth(const Value& value) {
  if (value.depth() > MAX_VALUE_DEPTH) {
    throw QueryInterpretException(
        fmt::format("Value nested too deep: lists and objects may be nested at most {} levels",
                    MAX_VALUE_DEPTH));
  }
}

}  // namespace

Value QString::interpret(Context&) const { return value; }

Value QInteger::interpret(Context&) const { return value; }

Value QVariable::interpret(Context& context) const {
  auto it = context.ns.find(name);
  if (it == context.ns.end()) {
    throw QueryInterpretException(
        fmt::format("Tried to reference variable '{}' which is not defined", name));
  }
  // Moves the value out and leaves the name defined but empty until the statement's result is
  // assigned. hand_over_target() sets this flag only for the sole read of the target, so no later
  // read in the statement finds the empty value.
  if (hands_over) return std::exchange(it->second, Value());
  // The value the name had when the statement was parsed, which is its current value.
  if (value) it->second = *value;
  return it->second;
}

Value QList::interpret(Context& context) const {
  std::vector<Value> values;
  values.reserve(value.size());
  for (const QTokenPtr& element : value) values.push_back(element->interpret(context));
  Value list(std::move(values));
  check_value_depth(list);
  return list;
}

Value QDict::interpret(Context& context) const {
  auto object = std::make_shared<Object>();
  for (const auto& [key, node] : value) object->set(key, node->interpret(context));
  Value result(std::move(object));
  check_value_depth(result);
  return result;
}

Value QFunction::interpret(Context& context) const {
  // Looked up before the arguments are evaluated, so an unknown function is reported ahead of any
  // error inside them.
  const QueryFunction* function = context.registry.find(name);
  if (function == nullptr) {
    throw QueryInterpretException(
        fmt::format("Tried to call function '{}' which doesn't exist", name));
  }
  std::vector<Value> values;
  values.reserve(args.size());
  // Kept outside the try block. A nested call translates its own TypeError, so in f(g(1)) a
  // failure of g is reported under g's name.
  for (const QTokenPtr& arg : args) values.push_back(arg->interpret(context));
  Value result;
  try {
    result = function->call(context.datastore, context.ns, std::move(values));
  } catch (const core::TypeError&) {
    throw QueryInterpretException(
        fmt::format("Tried to call function {} with invalid amount of arguments", name));
  }
  // Checked after the call, so it limits what is passed on, not what the function builds
  // meanwhile. A list of exactly max_list_length elements passes, and list literals are not
  // measured here.
  if (result.is_list() && result.as_list().size() > context.max_list_length) {
    throw QueryInterpretException(fmt::format("Function {} returned a list longer than {} elements",
                                              name, context.max_list_length));
  }
  return result;
}

}  // namespace hl::query
