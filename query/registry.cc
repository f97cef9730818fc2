#include "query/registry.h"

#include <fmt/format.h>

#include <stdexcept>

#include "core/errors.h"
#include "query/exceptions.h"

namespace hl::query {
namespace {

using Type = Param::Type;

bool is_query_param(const Param& p) {
  return p.type != Type::datastore && p.type != Type::query_namespace;
}

// The kind a tested parameter expects: its name in messages and the test.
std::optional<Kind> expected_kind(Type type) {
  switch (type) {
    case Type::list:
      return Kind::list;
    case Type::text:
      return Kind::text;
    case Type::integer:
      return Kind::integer;
    case Type::real:
      return Kind::real;
    default:
      return std::nullopt;
  }
}

bool has_kind(const Value& value, Kind kind) {
  if (kind == Kind::integer) return value.is_integer();  // a boolean counts as an integer
  return value.kind() == kind;
}

void check_declaration(const std::string& name, const std::vector<Param>& params) {
  // Rank of each parameter type in the only allowed order.
  auto rank = [](Type t) {
    switch (t) {
      case Type::datastore:
        return 0;
      case Type::query_namespace:
        return 1;
      case Type::with_default:
        return 3;
      default:
        return 2;
    }
  };
  int last = -1;
  bool seen_datastore = false, seen_namespace = false;
  for (const Param& p : params) {
    int r = rank(p.type);
    bool repeated = (p.type == Type::datastore && seen_datastore) ||
                    (p.type == Type::query_namespace && seen_namespace);
    if (r < last || repeated) {
      throw std::logic_error(fmt::format(
          "Query function '{}': parameters must be datastore, namespace, tested, defaulted", name));
    }
    seen_datastore |= p.type == Type::datastore;
    seen_namespace |= p.type == Type::query_namespace;
    last = r;
  }
}

}  // namespace

QueryFunction::QueryFunction(std::string name, std::vector<Param> params, FunctionBody body)
    : name_(std::move(name)), params_(std::move(params)), body_(std::move(body)) {}

Value QueryFunction::call(datastore::Datastore& datastore, Namespace& ns,
                          std::vector<Value> args) const {
  std::size_t next = 0;  // the next argument to hand to a query parameter
  std::vector<Value> values;
  values.reserve(params_.size());
  for (const Param& p : params_) {
    if (!is_query_param(p)) continue;
    if (p.type == Type::with_default) {
      values.push_back(next < args.size() ? std::move(args[next++]) : p.default_value);
      continue;
    }
    if (next >= args.size()) {
      throw core::TypeError(fmt::format("{}() missing required argument '{}'", name_, p.name));
    }
    Kind kind = *expected_kind(p.type);
    if (!has_kind(args[next], kind)) {
      throw QueryFunctionException(fmt::format(
          "Variable '{}' passed to function call is of invalid type. Expected {} but was {}",
          text_form(args[next]), kind_name(kind), kind_name(args[next])));
    }
    values.push_back(std::move(args[next++]));
  }
  if (next < args.size()) {
    throw core::TypeError(fmt::format("{}() takes {} arguments but {} were given", name_,
                                      values.size(), args.size()));
  }
  Call call{name_, datastore, ns, std::move(values)};
  return body_(call);
}

void Registry::add(std::string name, std::vector<Param> params, FunctionBody body) {
  if (functions_.count(name) != 0) {
    throw std::logic_error(fmt::format("Query function '{}' registered twice", name));
  }
  check_declaration(name, params);
  names_.push_back(name);
  functions_.emplace(name, QueryFunction(name, std::move(params), std::move(body)));
}

const QueryFunction* Registry::find(const std::string& name) const {
  auto it = functions_.find(name);
  return it == functions_.end() ? nullptr : &it->second;
}

}  // namespace hl::query
