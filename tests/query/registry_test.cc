/*
 * Checks how a query function's declared parameters govern its calls. The test class registers
 * echo, whose body returns what it received, so argument checks, filled-in defaults and sharing of
 * lists show in the result. Further tests cover declarations that add must refuse and the contents
 * of the default registry.
 */
#include "query/registry.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "query/exceptions.h"
#include "query/functions.h"
#include "tests/testing/testing.h"

namespace hl::query {
namespace {

using testing::ev;

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() {
    // echo(datastore, namespace, items list, count integer, extra = "dflt") -> [items, count,
    // extra, namespace size]
    registry.add("echo",
                 {Param::datastore(), Param::query_namespace(), Param::list("items"),
                  Param::integer("count"), Param::with_default("extra", "dflt")},
                 [](Call& call) -> Value {
                   // args holds only what the query passes; datastore and namespace are not
                   // numbered in it, so args[0] is items. With {list, 3} given, args[2] is the
                   // filled-in "dflt", and the final 1 in the results is the size of ns.
                   return std::vector<Value>{call.args[0], call.args[1], call.args[2],
                                             static_cast<std::int64_t>(call.ns.size())};
                 });
  }

  Value call(std::vector<Value> args) {
    return registry.find("echo")->call(ds, ns, std::move(args));
  }

  datastore::Datastore ds{datastore::find_storage_method("memory")};
  Namespace ns{{"a", 1}};
  Registry registry;
};

TEST_F(RegistryTest, ArgumentRules) {
  enum class Outcome { ok, type_error, kind_error };
  struct Case {
    const char* name;
    std::vector<Value> args;
    Outcome outcome;
    std::string expected;  // JSON of the result, or the message of the kind error
  };
  const Value list = std::vector<Value>{1, 2};
  // A boolean passes as an integer but arrives unchanged, as true and not 1. Kinds are tested
  // before the count: {5, 3, "x", 4} has one argument too many, yet the error is about the 5.
  const Case cases[] = {
      {"all given", {list, 3, "x"}, Outcome::ok, R"([[1,2],3,"x",1])"},
      {"default filled in", {list, 3}, Outcome::ok, R"([[1,2],3,"dflt",1])"},
      {"boolean counts as integer", {list, true}, Outcome::ok, R"([[1,2],true,"dflt",1])"},
      {"defaulted takes any kind", {list, 3, list}, Outcome::ok, R"([[1,2],3,[1,2],1])"},
      {"too few", {list}, Outcome::type_error, ""},
      {"none at all", {}, Outcome::type_error, ""},
      {"too many", {list, 3, "x", 4}, Outcome::type_error, ""},
      {"wrong kind first",
       {5},
       Outcome::kind_error,
       "Variable '5' passed to function call is of invalid type. Expected list but was int"},
      {"wrong kind second",
       {list, "3"},
       Outcome::kind_error,
       "Variable '3' passed to function call is of invalid type. Expected int but was str"},
      {"real is no integer",
       {list, 2.5},
       Outcome::kind_error,
       "Variable '2.5' passed to function call is of invalid type. Expected int but was float"},
      {"kind tested before count",
       {5, 3, "x", 4},
       Outcome::kind_error,
       "Expected list but was int"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    switch (c.outcome) {
      case Outcome::ok:
        EXPECT_EQ(to_json(call(c.args)).dump(), c.expected);
        break;
      case Outcome::type_error:
        EXPECT_THROW(call(c.args), core::TypeError);
        break;
      case Outcome::kind_error:
        try {
          call(c.args);
          // Reached only if the call returns. It does not throw, so the handler below is not
          // entered and the row fails here.
          ADD_FAILURE() << "no error";
        } catch (const QueryFunctionException& e) {
          // A substring search, so a row may give just the part of the message it cares about.
          EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
        break;
    }
  }
}

TEST_F(RegistryTest, ArgumentsAreSharedNotCopied) {
  auto events = core::EventList{ev("2021-01-01T00:00:00Z", 1)};
  Value list = events;
  Value result = call({list, 1});
  // Compares addresses, not contents: equal events in a copied list would fail.
  EXPECT_EQ(result.as_list().at(0).list_ptr(), list.list_ptr());
}

TEST_F(RegistryTest, RefusesBadDeclarations) {
  auto body = [](Call&) -> Value { return 1; };
  // The name is already taken by the constructor. The next three break the order of parameters:
  // datastore before namespace, both before ordinary ones, and defaulted ones last.
  EXPECT_THROW(registry.add("echo", {}, body), std::logic_error);
  EXPECT_THROW(registry.add("f", {Param::query_namespace(), Param::datastore()}, body),
               std::logic_error);
  EXPECT_THROW(registry.add("g", {Param::with_default("a", 1), Param::text("b")}, body),
               std::logic_error);
  EXPECT_THROW(registry.add("h", {Param::text("b"), Param::datastore()}, body), std::logic_error);
  // A refused declaration must leave no entry behind, so echo is still the only name.
  EXPECT_EQ(registry.names(), std::vector<std::string>{"echo"});
}

TEST(DefaultRegistry, HoldsTheDatastoreFunctions) {
  const Registry& registry = default_registry();
  for (const char* name : {"find_bucket", "query_bucket", "query_bucket_eventcount", "nop"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(registry.find(name), nullptr);
  }
  EXPECT_EQ(registry.find("union"), nullptr);
  // Both calls must give the same object, not equal copies.
  EXPECT_EQ(&default_registry(), &registry);
}

}  // namespace
}  // namespace hl::query
