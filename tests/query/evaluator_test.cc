/*
 * Runs query text against a small in-memory datastore and compares the outcome as text. The
 * fixture supplies a fixed clock, three buckets and a registry that adds a few test functions to
 * the regular ones. Its run() turns a result into JSON and a failure into a line with the error's
 * type and message, so one table can state either. The tests after the table call query2, query or
 * parse_statement directly where the exception type, a smaller limit or the moment of parsing
 * matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "query/exceptions.h"
#include "query/functions.h"
#include "query/query2.h"
#include "tests/testing/testing.h"

namespace hl::query {
namespace {

using testing::ev;
using testing::FixedClock;
using testing::ts;

// A period is written as start, slash, end. This one spans a single day and is the default for
// run().
const std::string DAY = "2024-01-01T00:00:00+00:00/2024-01-02T00:00:00+00:00";

// A memory datastore with buckets "b" (on host "h1") and "window_h2" (on host "h2"), and a
// registry with every query function plus a few test functions.
class EvaluatorTest : public ::testing::Test {
 protected:
  // Event ids count up from 0 in the order of insertion, and the query_bucket case in the table
  // relies on that: the 10:00 event is 0 and the 11:00 event is 1. Its result lists the newer one
  // first.
  EvaluatorTest() {
    auto b = ds.create_bucket("b", "t", "c", "h1", core::DateTime::utc(clock.now()));
    b->insert(ev("2024-01-01T10:00:00Z", 60, {{"app", "x"}}));
    b->insert(ev("2024-01-01T11:00:00Z", 30, {{"app", "y"}}));
    b->insert(ev("2024-01-03T11:00:00Z", 30, {{"app", "z"}}));  // outside DAY
    // This bucket is created before window_h1 on purpose. A find_bucket("window") without a host
    // takes the first match in listing order and must return window_h2, which alphabetical order
    // would not give.
    ds.create_bucket("window_h2", "t", "c", "h2", core::DateTime::utc(clock.now()));
    ds.create_bucket("window_h1", "t", "c", "h1", core::DateTime::utc(clock.now()));
    // mark(events): sets data "marked" on each event in place, returns 0.
    registry.add("mark", {Param::list("events")}, [](Call& call) -> Value {
      // The list hands out pointers to its events, so the change reaches every variable that holds
      // the same events and not just this argument.
      for (const auto& e : call.args[0].as_list().events()) e->mutable_data()["marked"] = true;
      return 0;
    });
    // deep_type_error(x): fails with a type error from inside, as a transform would.
    registry.add("deep_type_error", {Param::with_default("x", {})}, [](Call&) -> Value {
      // Asking a text value for an integer raises a type error. The evaluator reports such an
      // error as "invalid amount of arguments", even when the caller passed the right number.
      Value v = "text";
      return v.as_integer();
    });
    registry.add("seconds", {Param::integer("n")}, [](Call& call) -> Value {
      // The count is in microseconds, so n stands for half seconds: seconds(3) is 1,500,000
      // microseconds and appears in JSON as 1.5.
      return core::Duration(call.args[0].as_integer() * 500000);
    });
    // ValueError is not a query error, so the evaluator lets it through unchanged and run()
    // reports it as "unexpected: bad".
    registry.add("other_error", {}, [](Call&) -> Value { throw core::ValueError("bad"); });
  }

  // The JSON of the results, or "<error type>: <message>".
  std::string run(const std::vector<std::string>& statements,
                  const std::vector<std::string>& periods = {DAY}, const std::string& name = "") {
    // The handler for query errors has to stand before the general one, or that would take them
    // first and their type name would be lost. The "unexpected: " prefix marks everything that is
    // not a query error.
    try {
      return query2(name, statements, periods, ds, registry).dump();
    } catch (const QueryException& e) {
      return std::string(e.type_name()) + ": " + e.what();
    } catch (const std::exception& e) {
      return std::string("unexpected: ") + e.what();
    }
  }

  // Members are built in the order of declaration. The clock must come before the datastore, which
  // receives it in its constructor.
  FixedClock clock{ts("2024-06-01T00:00:00Z")};
  datastore::Datastore ds{datastore::find_storage_method("memory"), {}, clock};
  Registry registry = build_registry();
};

TEST_F(EvaluatorTest, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> statements;
    std::vector<std::string> periods;
    std::string expected;
  };
  const std::vector<std::string> day{DAY};
  // Midnight at +02:00 is 22:00 UTC on the day before. The expected text keeps the offset, so a
  // conversion to UTC on the way would be noticed.
  const std::string plus2 = "2024-01-01T00:00:00+02:00/2024-01-02T00:00:00+02:00";
  // The statement strings are joined into one text before parsing, so a missing semicolon makes
  // one statement run into the next. Semicolons split even inside quotes, which leaves "a;b" as a
  // broken string. Without periods nothing is parsed, so "foo(;" still yields an empty list.
  // Bucket functions read STARTTIME and ENDTIME from the variables at the time of the call: moving
  // the start to 10:30 drops the 10:00 event and the count falls from 2 to 1.
  const Case cases[] = {
      {"one period", {"RETURN = 1;"}, day, "[1]"},
      {"two periods", {"RETURN = 1;"}, {DAY, DAY}, "[1,1]"},
      {"no periods, any statements", {"RETURN = foo(;"}, {}, "[]"},
      {"statements joined", {"a = 1;", "RETURN = a;"}, day, "[1]"},
      {"statements joined without ;",
       {"a = 1", "RETURN = a"},
       day,
       "QueryParseException: Invalid syntax for value to assign"},
      {"blank statements skipped", {" ; ;RETURN = 2;;  "}, day, "[2]"},
      {"no trailing ;", {"RETURN = 3"}, day, "[3]"},
      {"starttime keeps its offset",
       {"RETURN = STARTTIME;"},
       {plus2},
       "[\"2024-01-01T00:00:00+02:00\"]"},
      {"bound without zone reads as UTC",
       {"RETURN = [STARTTIME, ENDTIME];"},
       {"2024-01-01T00:00:00/2024-01-02T00:00:00Z"},
       "[[\"2024-01-01T00:00:00+00:00\",\"2024-01-02T00:00:00+00:00\"]]"},
      {"further / parts ignored",
       {"RETURN = ENDTIME;"},
       {DAY + "/junk"},
       "[\"2024-01-02T00:00:00+00:00\"]"},
      {"booleans and empty name", {"RETURN = [true, False, NAME];"}, day, "[[true,false,\"\"]]"},
      {"names may be reassigned", {"True = 5; RETURN = True;"}, day, "[5]"},
      {"no RETURN",
       {"a = 1;"},
       day,
       "QueryParseException: Query doesn't assign the RETURN variable, nothing to respond"},
      {"undefined variable",
       {"RETURN = x;"},
       day,
       "QueryInterpretException: Tried to reference variable 'x' which is not defined"},
      {"self reference before definition",
       {"a = a;"},
       day,
       "QueryInterpretException: Tried to reference variable 'a' which is not defined"},
      {"nop", {"RETURN = nop();"}, day, "[1]"},
      {"nop with argument",
       {"RETURN = nop(1);"},
       day,
       "QueryInterpretException: Tried to call function nop with invalid amount of arguments"},
      {"unknown function",
       {"RETURN = foo();"},
       day,
       "QueryInterpretException: Tried to call function 'foo' which doesn't exist"},
      {"unknown function's arguments are not evaluated",
       {"RETURN = foo(x);"},
       day,
       "QueryInterpretException: Tried to call function 'foo' which doesn't exist"},
      {"empty function name",
       {"RETURN = (1);"},
       day,
       "QueryInterpretException: Tried to call function '' which doesn't exist"},
      {"unregistered transform",
       {"RETURN = union([], []);"},
       day,
       "QueryInterpretException: Tried to call function 'union' which doesn't exist"},
      {"type error deep inside a call",
       {"RETURN = deep_type_error();"},
       day,
       "QueryInterpretException: Tried to call function deep_type_error with invalid amount of "
       "arguments"},
      {"nested call's error names the inner call",
       {"RETURN = nop(deep_type_error());"},
       day,
       "QueryInterpretException: Tried to call function deep_type_error with invalid amount of "
       "arguments"},
      {"other errors pass through", {"RETURN = other_error();"}, day, "unexpected: bad"},
      {"first error ends the query",
       {"a = foo(); b = [1,;"},
       day,
       "QueryInterpretException: Tried to call function 'foo' which doesn't exist"},
      {"semicolon inside a string",
       {"RETURN = \"a;b\";"},
       day,
       "QueryParseException: Failed to parse string"},
      {"duration as seconds", {"RETURN = seconds(3);"}, day, "[1.5]"},
      {"object keeps key order",
       {"RETURN = {\"z\": 1, \"a\": [nop()]};"},
       day,
       "[{\"z\":1,\"a\":[1]}]"},
      {"assigned copy keeps the list", {"a = [1]; b = a; a = 2; RETURN = b;"}, day, "[[1]]"},
      // Datastore functions.
      {"query_bucket",
       {"RETURN = query_bucket(\"b\");"},
       day,
       "[[{\"id\":1,\"timestamp\":\"2024-01-01T11:00:00+00:00\",\"duration\":30.0,\"data\":{"
       "\"app\":\"y\"}},{\"id\":0,\"timestamp\":\"2024-01-01T10:00:00+00:00\",\"duration\":60.0,"
       "\"data\":{\"app\":\"x\"}}]]"},
      {"query_bucket_eventcount", {"RETURN = query_bucket_eventcount(\"b\");"}, day, "[2]"},
      {"bucket reads follow STARTTIME",
       {"STARTTIME = \"2024-01-01T10:30:00+00:00\"; RETURN = query_bucket_eventcount(\"b\");"},
       day,
       "[1]"},
      {"missing bucket",
       {"RETURN = query_bucket(\"missing\");"},
       day,
       "QueryFunctionException: There's no bucket named 'missing'"},
      {"missing bucket, count",
       {"RETURN = query_bucket_eventcount(\"missing\");"},
       day,
       "QueryFunctionException: There's no bucket named 'missing'"},
      {"bucket name of the wrong kind",
       {"RETURN = query_bucket(5);"},
       day,
       "QueryFunctionException: Variable '5' passed to function call is of invalid type. "
       "Expected str but was int"},
      {"unreadable STARTTIME",
       {"STARTTIME = \"yesterday\"; RETURN = query_bucket(\"b\");"},
       day,
       "QueryFunctionException: Unable to parse starttime/endtime for query_bucket"},
      {"ENDTIME of another kind",
       {"ENDTIME = 5; RETURN = query_bucket(\"b\");"},
       day,
       "QueryFunctionException: Unable to parse starttime/endtime for query_bucket"},
      {"find_bucket, first in listing order",
       {"RETURN = find_bucket(\"window\");"},
       day,
       "[\"window_h2\"]"},
      {"find_bucket by host",
       {"RETURN = find_bucket(\"window\", \"h1\");"},
       day,
       "[\"window_h1\"]"},
      {"find_bucket, empty host not compared",
       {"RETURN = find_bucket(\"b\", \"\");"},
       day,
       "[\"b\"]"},
      {"find_bucket without match",
       {"RETURN = find_bucket(\"nothing\");"},
       day,
       "QueryFunctionException: Unable to find bucket matching 'nothing' (hostname filter set "
       "to 'None')"},
      {"find_bucket without host match",
       {"RETURN = find_bucket(\"window\", \"h3\");"},
       day,
       "QueryFunctionException: Unable to find bucket matching 'window' (hostname filter set to "
       "'h3')"},
      {"find_bucket needs its filter",
       {"RETURN = find_bucket();"},
       day,
       "QueryInterpretException: Tried to call function find_bucket with invalid amount of "
       "arguments"},
      // Periods.
      {"period without /",
       {"RETURN = 1;"},
       {"2024-01-01T00:00:00Z"},
       "unexpected: Time period '2024-01-01T00:00:00Z' is not of the form start/end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole text is compared, so wording, key order and number format are all part of what the
    // table fixes.
    EXPECT_EQ(run(c.statements, c.periods), c.expected);
  }
}

TEST_F(EvaluatorTest, NameReachesTheQuery) {
  // The table runs with an empty name; here a real one must arrive in the variable.
  EXPECT_EQ(run({"RETURN = NAME;"}, {DAY}, "daily"), "[\"daily\"]");
}

TEST_F(EvaluatorTest, UnreadableBoundsInEventcountAreNoQueryError) {
  // query_bucket reports the same unreadable STARTTIME as a QueryFunctionException, as the table
  // shows. The count function lets the plain ValueError out instead, and callers that tell the two
  // apart depend on it.
  EXPECT_THROW(
      (void)query2("", {"STARTTIME = \"yesterday\"; RETURN = query_bucket_eventcount(\"b\");"},
                   {DAY}, ds, registry),
      core::ValueError);
  // Month 13 is refused although the query never uses its bounds, so periods are read whether or
  // not a statement needs them.
  EXPECT_THROW((void)query2("", {"RETURN = 1;"}, {"2024-13-01T00:00:00Z/2024-01-02T00:00:00Z"}, ds,
                            registry),
               core::ValueError);
}

// Assigning a list to a second variable shares its events. mark() is called on b, yet the change
// has to be visible through a.
TEST_F(EvaluatorTest, InPlaceChangesAreSeenThroughEveryVariable) {
  const core::Json result =
      core::Json::parse(run({"a = query_bucket(\"b\"); b = a; c = mark(b); RETURN = [a, c];"}));
  // The first index picks the period and the second the element of [a, c]. Checking the size first
  // keeps the loop below from passing on an empty list.
  ASSERT_EQ(result[0][0].size(), 2u) << result;
  for (const auto& event : result[0][0]) EXPECT_EQ(event["data"]["marked"], true) << event;
  // Stored events are untouched: another query reads fresh copies.
  EXPECT_EQ(run({"RETURN = query_bucket(\"b\");"}).find("marked"), std::string::npos);
}

TEST_F(EvaluatorTest, EachPeriodHasItsOwnNamespace) {
  // RETURN is set before STARTTIME is overwritten with 1. If the variables carried over from one
  // period to the next, the second result would be 1 and not its own start.
  EXPECT_EQ(run({"RETURN = STARTTIME; STARTTIME = 1;"},
                {DAY, "2024-02-01T00:00:00Z/2024-02-02T00:00:00Z"}),
            "[\"2024-01-01T00:00:00+00:00\",\"2024-02-01T00:00:00+00:00\"]");
}

TEST_F(EvaluatorTest, RunawayValuesAreRefused) {
  std::string deep = "a = [1];";
  // The list starts one level deep and is wrapped MAX_VALUE_DEPTH + 1 times, which takes it past
  // the limit. The query returns only 1, so the refusal must come while the value is being built
  // and not when it is sent.
  for (std::size_t i = 0; i <= MAX_VALUE_DEPTH; ++i) deep += "a = [a];";
  // The expected prefix is 48 characters long; what follows it in the message is left open.
  EXPECT_EQ(run({deep + "RETURN = 1;"}).substr(0, 48),
            "QueryInterpretException: Value nested too deep: ");
  std::string doubled = "a = [1];";
  // Each step doubles the number of ones, so 40 steps stand for 2^40, about a trillion, in a value
  // only 41 levels deep. The depth limit does not catch this. Building it is cheap only as long as
  // both halves share one list; writing it out is what has to be stopped.
  for (int i = 0; i < 40; ++i) doubled += "a = [a, a];";
  EXPECT_EQ(run({doubled + "RETURN = a;"}),
            "QueryInterpretException: Query result too large: more than 10000000 values to send");
}

TEST_F(EvaluatorTest, LongFunctionResultsAreRefused) {
  Namespace ns = create_namespace();
  // The context is built by hand to get a limit of 3, small enough to hit exactly.
  Context context{ds, ns, registry, /*max_list_length=*/3};
  // Parses one statement and evaluates its right-hand side without storing anything. The name on
  // the left is therefore not assigned, and "a" has to be put into the namespace separately below.
  auto value_of = [&](std::string_view statement) {
    return parse_statement(statement, ns).value->interpret(context);
  };
  ns.insert_or_assign("a", value_of("a = [1, 2]"));
  // Two elements and one make 3, which is still allowed; the call below makes 4 and must fail. The
  // pair shows that the limit itself is a permitted length.
  EXPECT_EQ(value_of("b = concat(a, [3])").as_list().size(), 3u);
  try {
    (void)value_of("b = concat(a, a)");
    // Reached only when nothing was thrown. Without it a missing error would let the test pass.
    ADD_FAILURE() << "no error";
  } catch (const QueryInterpretException& e) {
    EXPECT_STREQ(e.what(), "Function concat returned a list longer than 3 elements");
  }
}

TEST_F(EvaluatorTest, ParsesEachStatementRightBeforeEvaluatingIt) {
  Namespace ns = create_namespace();
  // The variable a does not exist yet, and parsing alone must neither fail nor give b a value.
  Statement s = parse_statement("b = a", ns);
  EXPECT_FALSE(s.target->value.has_value());
  const core::DateTime start = core::parse_iso8601("2024-01-01T00:00:00Z");
  // b takes the value a has at that moment, 1, and keeps it when a becomes 2. This needs the
  // statements to be handled one at a time, each seeing what the ones before it assigned. The
  // table's case "first error ends the query" shows the same from the other side: the malformed
  // second statement is never reached.
  EXPECT_EQ(to_json(query("", "a = 1; b = a; a = 2; RETURN = [a, b];", start, start, ds, registry))
                .dump(),
            "[2,1]");
}

}  // namespace
}  // namespace hl::query
