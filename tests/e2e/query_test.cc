// POST /api/0/query/ against the real program: results per period, the query errors as 400
// {"type", "message"}, everything else as 500, and bodies that are not a query.
#include <gtest/gtest.h>

#include "tests/e2e/e2e.h"

namespace hl::e2e {
namespace {

using testing::ServerHome;
using testing::ServerProcess;

// DAY1 ends at the instant DAY2 begins. No fixture event lies on that midnight, so the expected
// results don't depend on which period a boundary event would belong to.
constexpr const char* DAY1 = "2024-01-01T00:00:00+00:00/2024-01-02T00:00:00+00:00";
constexpr const char* DAY2 = "2024-01-02T00:00:00+00:00/2024-01-03T00:00:00+00:00";

// Buckets for the queries: "b" with two events on day 1 and one on day 2; "x-one" (host1) and
// "x-two" (myhost) for find_bucket.
void add_fixture(httplib::Client& c) {
  // The helper gives its buckets the hostname "host1", which is why "x-two" is posted by hand
  // below: it needs another hostname for the find_bucket cases.
  create_bucket(c, "b");
  // The durations are chosen so that sums tell the days apart: 1.5 + 2 = 3.5 on day 1 and 4.25 on
  // day 2, with event counts 2 and 1. Timestamps go in with a Z and are expected back with +00:00.
  auto res = post_json(
      c, "/api/0/buckets/b/events",
      Json::array(
          {{{"timestamp", "2024-01-01T10:00:00Z"},
            {"duration", 1.5},
            {"data", {{"app", "editor"}}}},
           {{"timestamp", "2024-01-01T11:00:00Z"}, {"duration", 2}, {"data", {{"app", "music"}}}},
           {{"timestamp", "2024-01-02T09:00:00Z"},
            {"duration", 4.25},
            {"data", {{"app", "editor"}}}}}));
  // A failed ASSERT leaves this function but not the test that called it. It also expands to a
  // bare return, so the function has to stay void.
  ASSERT_EQ(res->status, 200) << res->body;
  create_bucket(c, "x-one");
  res = post_json(c, "/api/0/buckets/x-two",
                  {{"type", "afkstatus"}, {"client", "e2e"}, {"hostname", "myhost"}});
  ASSERT_EQ(res->status, 200) << res->body;
}

// One row of the table below. The rows are filled by position, so a new field must go in at the
// same place in every row.
struct QueryCase {
  const char* name;
  Json statements;
  Json periods;
  const char* query_name;  // the ?name= parameter; nullptr for none
  int status;
  Json expected;  // the whole answer for 200 and 400; only checked to be an object for 500
};

// A 400 answer to a query error.
Json query_error(const char* type, const char* message) {
  // Two inner pairs that begin with a string make the outer braces a JSON object, not an array of
  // arrays. The comparison is with the whole answer, so a further member in the server's error
  // would fail the row.
  return {{"type", type}, {"message", message}};
}

// One server and one fixture serve the whole table. That works because the queries only read, so
// the rows can be reordered or extended without touching each other's results.
TEST(QueryEndpoint, ResultsAndErrorsPerCase) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "sqlite"});
  auto c = server.client();
  add_fixture(*c);

  // A one-element list spelled out with Json::array, since the server expects a list of periods
  // even when there is one.
  const Json one_day = Json::array({DAY1});
  // A 200 answer holds one result per period, in the order of the periods: two periods of "RETURN
  // = 1;" give [1, 1], and none give []. With no period nothing is evaluated, so even an undefined
  // name answers 200. The 400 rows separate three types: text that can't be parsed, names or
  // argument counts that don't resolve, and failures inside a called function. The same unreadable
  // STARTTIME is a 400 in query_bucket but a 500 in query_bucket_eventcount.
  const QueryCase cases[] = {
      {"one period", {"RETURN = 1;"}, one_day, nullptr, 200, {1}},
      {"two periods", {"RETURN = 1;"}, {DAY1, DAY2}, nullptr, 200, {1, 1}},
      {"no periods", {"RETURN = undefined_name;"}, Json::array(), nullptr, 200, Json::array()},
      {"statements joined", {"a = 1;", "RETURN = a;"}, one_day, nullptr, 200, {1}},
      {"statements without ';' join into one",
       {"a = 1", "RETURN = a"},
       one_day,
       nullptr,
       400,
       query_error("QueryParseException", "Invalid syntax for value to assign")},
      {"STARTTIME keeps the period's offset",
       {"RETURN = STARTTIME;"},
       {"2024-01-01T00:00:00+02:00/2024-01-02T00:00:00+02:00"},
       nullptr,
       200,
       {"2024-01-01T00:00:00+02:00"}},
      {"booleans and NAME",
       {"RETURN = [true, False, NAME];"},
       one_day,
       "daily",
       200,
       Json::array({Json::array({true, false, "daily"})})},
      {"NAME is empty without ?name", {"RETURN = NAME;"}, one_day, nullptr, 200, {""}},
      {"no RETURN",
       {"a = 1;"},
       one_day,
       nullptr,
       400,
       query_error("QueryParseException",
                   "Query doesn't assign the RETURN variable, nothing to respond")},
      {"undefined variable",
       {"RETURN = x;"},
       one_day,
       nullptr,
       400,
       query_error("QueryInterpretException",
                   "Tried to reference variable 'x' which is not defined")},
      {"nop", {"RETURN = nop();"}, one_day, nullptr, 200, {1}},
      {"too many arguments",
       {"RETURN = nop(1);"},
       one_day,
       nullptr,
       400,
       query_error("QueryInterpretException",
                   "Tried to call function nop with invalid amount of arguments")},
      {"too few arguments",
       {"RETURN = limit_events(query_bucket(\"b\"));"},
       one_day,
       nullptr,
       400,
       query_error("QueryInterpretException",
                   "Tried to call function limit_events with invalid amount of arguments")},
      {"unknown function",
       {"RETURN = foo();"},
       one_day,
       nullptr,
       400,
       query_error("QueryInterpretException", "Tried to call function 'foo' which doesn't exist")},
      {"unregistered transform",
       {"RETURN = union([], []);"},
       one_day,
       nullptr,
       400,
       query_error("QueryInterpretException",
                   "Tried to call function 'union' which doesn't exist")},
      {"unknown bucket",
       {"RETURN = query_bucket(\"missing\");"},
       one_day,
       nullptr,
       400,
       query_error("QueryFunctionException", "There's no bucket named 'missing'")},
      {"argument of the wrong kind",
       {"RETURN = query_bucket(5);"},
       one_day,
       nullptr,
       400,
       query_error("QueryFunctionException",
                   "Variable '5' passed to function call is of invalid type. Expected str but "
                   "was int")},
      {"unreadable STARTTIME in query_bucket",
       {"STARTTIME = \"yesterday\"; RETURN = query_bucket(\"b\");"},
       one_day,
       nullptr,
       400,
       query_error("QueryFunctionException", "Unable to parse starttime/endtime for query_bucket")},
      {"unreadable STARTTIME in query_bucket_eventcount",
       {"STARTTIME = \"yesterday\"; RETURN = query_bucket_eventcount(\"b\");"},
       one_day,
       nullptr,
       500,
       nullptr},
      {"find_bucket with a hostname",
       {"RETURN = find_bucket(\"x\", \"myhost\");"},
       one_day,
       nullptr,
       200,
       {"x-two"}},
      {"find_bucket with an empty hostname",
       {"RETURN = find_bucket(\"x\", \"\");"},
       one_day,
       nullptr,
       200,
       {"x-one"}},
      {"find_bucket without a match",
       {"RETURN = find_bucket(\"window\");"},
       one_day,
       nullptr,
       400,
       query_error("QueryFunctionException",
                   "Unable to find bucket matching 'window' (hostname filter set to 'None')")},
      {"values are shared, variables are not",
       {"a = [1]; b = a; a = 2; RETURN = b;"},
       one_day,
       nullptr,
       200,
       Json::array({Json::array({1})})},
      {"';' inside a string ends the statement",
       {"RETURN = \"a;b\";"},
       one_day,
       nullptr,
       400,
       query_error("QueryParseException", "Failed to parse string")},
      {"event count per period",
       {"RETURN = query_bucket_eventcount(\"b\");"},
       {DAY1, DAY2},
       nullptr,
       200,
       {2, 1}},
      {"durations as seconds",
       {"RETURN = sum_durations(query_bucket(\"b\"));"},
       {DAY1, DAY2},
       nullptr,
       200,
       {3.5, 4.25}},
      {"period without '/'", {"RETURN = 1;"}, {"2024-01-01T00:00:00+00:00"}, nullptr, 500, nullptr},
      {"period bound that is not ISO 8601",
       {"RETURN = 1;"},
       {"yesterday/today"},
       nullptr,
       500,
       nullptr},
      {"a failing period fails the whole query",
       {"RETURN = 1;"},
       {DAY1, "nonsense"},
       nullptr,
       500,
       nullptr},
      {"regular expression that does not compile",
       {"RETURN = filter_keyvals_regex(query_bucket(\"b\"), \"app\", \"[\");"},
       one_day,
       nullptr,
       500,
       nullptr},
  };
  // The trace adds the row's name to a failure message, which otherwise would show just the line
  // shared by the rows.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::string path = "/api/0/query/";
    // The name goes into the URL without percent-encoding, so a row's query_name must be made of
    // characters that are valid there.
    if (tc.query_name != nullptr) path += std::string("?name=") + tc.query_name;
    auto res = post_json(*c, path, {{"timeperiods", tc.periods}, {"query", tc.statements}});
    // Without an answer there is nothing to dereference below, so this ends the whole test and not
    // just the row.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, tc.status) << res->body;
    const Json body = body_json(res);
    // For a 500 the wording is left open: an object with a "message" is enough, and the row's
    // expected value is not looked at.
    if (tc.status == 500) {
      ASSERT_TRUE(body.is_object()) << res->body;
      EXPECT_TRUE(body.contains("message")) << res->body;
    } else {
      // Json compares numbers by value, so an expected 1 also matches 1.0. A row can't be used to
      // pin whether the server writes an integer or a float.
      EXPECT_EQ(body, tc.expected);
    }
  }
  // Errors of every kind leave the server serving.
  EXPECT_EQ(c->Get("/api/0/info")->status, 200);
}

// A query error also reaches the console, for whoever runs the server and debugs a dashboard
// query: named when the query has a name.
TEST(QueryEndpoint, QueryErrorsAreShownOnTheConsole) {
  // Declared before the server and therefore destroyed after it, so the home outlives the process
  // that uses it.
  ServerHome home;
  ServerProcess server(home, {"--storage", "memory"});
  auto c = server.client();
  // foo is unknown, so the query fails after parsing. Both requests send this same body and differ
  // in the ?name= parameter alone.
  const Json body = {{"timeperiods", {DAY1}}, {"query", {"RETURN = foo();"}}};
  ASSERT_EQ(post_json(*c, "/api/0/query/?name=mine", body)->status, 400);
  ASSERT_EQ(post_json(*c, "/api/0/query/", body)->status, 400);
  // The console line joins the two members of the 400 answer as "type: message".
  const std::string message =
      "QueryInterpretException: Tried to call function 'foo' which "
      "doesn't exist";
  // The server is a separate process, so its console text may arrive later than the HTTP answer;
  // hence a wait and not a single look. "Query 'mine' failed: " and "Query failed: " don't contain
  // each other, so neither check can be satisfied by the other request's line.
  EXPECT_TRUE(server.wait_for_stderr("Query 'mine' failed: " + message)) << server.stderr_text();
  EXPECT_TRUE(server.wait_for_stderr("Query failed: " + message)) << server.stderr_text();
}

// Events leave the endpoint in their JSON form: id, timestamp with +00:00, duration in seconds,
// data; newest first within each period, and each period reads its own events.
TEST(QueryEndpoint, EventsInResults) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "sqlite"});
  auto c = server.client();
  add_fixture(*c);

  // Both periods go into one request, so the answer has to keep their events apart: two in the
  // first list, one in the second.
  auto res = post_json(*c, "/api/0/query/",
                       {{"timeperiods", {DAY1, DAY2}},
                        {"query", {"events = query_bucket(\"b\");", "RETURN = events;"}}});
  ASSERT_EQ(res->status, 200) << res->body;
  const Json results = body_json(res);
  // The sizes are asserted before the lists are indexed, because reading past the end of a const
  // Json array is undefined behaviour and would not fail neatly.
  ASSERT_EQ(results.size(), 2u);
  ASSERT_EQ(results[0].size(), 2u);
  ASSERT_EQ(results[1].size(), 1u);
  const Json& newest = results[0][0];
  std::vector<std::string> keys;
  // Json keeps the members in the order they had in the answer, so this list checks the order as
  // well as the names. A sorting type would give data, duration, id, timestamp.
  for (const auto& [k, v] : newest.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "timestamp", "duration", "data"}));
  // The storage picks the id, so its kind is checked and not its value.
  EXPECT_TRUE(newest["id"].is_number_integer());
  EXPECT_EQ(newest["timestamp"], "2024-01-01T11:00:00+00:00");
  EXPECT_EQ(newest["duration"], 2.0);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(newest["data"], (Json{{"app", "music"}}));
  EXPECT_EQ(results[0][1]["timestamp"], "2024-01-01T10:00:00+00:00");
  EXPECT_EQ(results[0][1]["duration"], 1.5);
  EXPECT_EQ(results[1][0]["timestamp"], "2024-01-02T09:00:00+00:00");

  // A function that changes events in place changes them for every variable holding them; the
  // stored events stay as they were.
  res =
      post_json(*c, "/api/0/query/",
                {{"timeperiods", {DAY1}},
                 {"query",
                  {"a = query_bucket(\"b\");",
                   "c = categorize(a, [[[\"Work\"], {\"regex\": \"editor\"}]]);", "RETURN = a;"}}});
  ASSERT_EQ(res->status, 200) << res->body;
  // The query returns a, although the result of categorize went to c. Finding $category here
  // therefore shows that both variables hold the same events.
  const Json categorised = body_json(res);
  ASSERT_EQ(categorised[0].size(), 2u);
  // Newest first puts the 10:00 "editor" event at index 1, where the regex matches. The 11:00
  // "music" event at index 0 matches no rule and gets the fallback category.
  EXPECT_EQ(categorised[0][1]["data"]["$category"], Json::array({"Work"}));
  EXPECT_EQ(categorised[0][0]["data"]["$category"], Json::array({"Uncategorized"}));
  // Read back through the events route and not by another query, so that the stored data itself is
  // seen.
  const Json stored = body_json(c->Get("/api/0/buckets/b/events"));
  for (const auto& event : stored) EXPECT_FALSE(event["data"].contains("$category"));
}

// Bodies that are not a Query are refused before any query runs; the answer is not a query
// error (no "type").
TEST(QueryEndpoint, BodiesThatAreNotAQuery) {
  ServerHome home;
  ServerProcess server(home, {"--storage", "memory"});
  auto c = server.client();

  // The bodies are raw text because one of them is not JSON and could not be built as a Json
  // value.
  struct BodyCase {
    const char* name;
    std::string body;
  };
  // Several rows have an empty list of periods, which with a well-formed query answers 200 in the
  // table above. A 400 here thus comes from checking the shape of the body and not from running
  // anything.
  const BodyCase cases[] = {
      {"no query", R"({"timeperiods": []})"},
      {"no timeperiods", R"({"query": ["RETURN = 1;"]})"},
      {"query is text", R"({"timeperiods": [], "query": "RETURN = 1;"})"},
      {"a period that is not text", R"({"timeperiods": [5], "query": []})"},
      {"a statement that is not text", R"({"timeperiods": [], "query": [null]})"},
      {"a list", R"([])"},
      {"not JSON", R"({"timeperiods": [)"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto res = c->Post("/api/0/query/", tc.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << res->body;
    const Json body = body_json(res);
    EXPECT_TRUE(body.contains("message")) << res->body;
    // A missing "type" is what lets a client tell a malformed body from a query error, since both
    // answer 400.
    EXPECT_FALSE(body.contains("type")) << res->body;
  }
  // The path is exact: without the trailing slash there is no such route.
  EXPECT_EQ(
      post_json(*c, "/api/0/query", {{"timeperiods", Json::array()}, {"query", Json::array()}})
          ->status,
      404);
  // The host header check comes first.
  httplib::Headers foreign = {{"Host", "evil.example:5600"}};
  // This body has the right shape, so the 400 can't come from the body check. The message below
  // confirms that the header was the reason, and quotes it with its port.
  auto res =
      c->Post("/api/0/query/", foreign, R"({"timeperiods": [], "query": []})", "application/json");
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(body_json(res)["message"], "host header is invalid (was evil.example:5600)");
}

}  // namespace
}  // namespace hl::e2e
