/*
 * Runs query text through query2 on a small in-memory datastore and compares the answers of the
 * transform functions with expected JSON or error text. run gives the plain answer or the error,
 * and brief shortens a list of events to data and seconds. Two tables pin results and errors; two
 * more check when a statement hands its list over to a call, which lets a transform work in place,
 * and that this changes no answer. The last test calls two functions directly to look at an event
 * after a failure.
 */
#include "query/transform_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datastore/storages/registry.h"
#include "query/exceptions.h"
#include "query/functions.h"
#include "query/query2.h"
#include "tests/testing/testing.h"

namespace hl::query {
namespace {

using core::Json;
using testing::ev;
using testing::ts;

// One period that takes in the events of the test buckets, which lie between 10:00:00 and 10:03:40
// on that day.
const std::string DAY = "2024-01-01T00:00:00+00:00/2024-01-02T00:00:00+00:00";
// Start of the message to which rows add a function's name and "with invalid amount of arguments".
// The same wording is expected for a value of the wrong kind inside an argument, not just for a
// wrong count.
const char* const BAD_ARGS = "QueryInterpretException: Tried to call function ";

// A memory datastore with a window bucket "w", an away bucket "a" and a browser bucket "web",
// and the full registry plus same_list(a, b), which tells whether two values are one list, and
// sole(a), which tells whether the call holds the only reference to its argument's list.
class TransformFunctionsTest : public ::testing::Test {
 protected:
  TransformFunctionsTest() {
    const auto created = core::DateTime::utc(clock.now());
    auto w = ds.create_bucket("w", "currentwindow", "test", "h", created);
    // The four window events lie end to end from 10:00:00 to 10:03:10, which makes 60 + 30 + 90 +
    // 10 = 190 s in total. Changing a time or duration here shifts the expected numbers of several
    // tables.
    w->insert(ev("2024-01-01T10:00:00Z", 60, {{"app", "Code"}, {"title", "(2) main.cc"}}));
    w->insert(ev("2024-01-01T10:01:00Z", 30, {{"app", "Firefox"}, {"title", "Docs"}}));
    // Same data as the first event, so merging by app gives 60 + 90 = 150 s for Code. It runs from
    // 10:01:30 to 10:03:00 and so crosses 10:02:00, where the status in bucket "a" changes; an
    // intersection has to cut it.
    w->insert(ev("2024-01-01T10:01:30Z", 90, {{"app", "Code"}, {"title", "(2) main.cc"}}));
    // The only event with the key n, whose value is a number: rows use it for events without a key
    // and for values that are not text.
    w->insert(ev("2024-01-01T10:03:00Z", 10, {{"app", "Term"}, {"title", "bash"}, {"n", 3}}));
    auto a = ds.create_bucket("a", "afkstatus", "test", "h", created);
    a->insert(ev("2024-01-01T10:00:00Z", 120, {{"status", "not-afk"}}));
    // Ends at 10:03:40, 30 s after the last window event, so the union of both buckets is longer
    // than the window events alone.
    a->insert(ev("2024-01-01T10:02:00Z", 100, {{"status", "afk"}}));
    auto web = ds.create_bucket("web", "web.tab.current", "test", "h", created);
    web->insert(ev("2024-01-01T10:00:00Z", 10, {{"url", "https://www.example.com/a;p?x=1#f"}}));
    registry.add("same_list", {Param::list("a"), Param::list("b")}, [](Call& call) -> Value {
      // Identity, not equality: two lists with the same events but separate storage give false.
      return call.args[0].list_ptr() == call.args[1].list_ptr();
    });
    registry.add("sole", {Param::list("a")},
                 [](Call& call) -> Value { return call.args[0].list_ptr().use_count() == 1; });
  }

  // The JSON of the single period's result, or "<error type>: <message>".
  std::string run(const std::string& statements) {
    try {
      // query2 answers with one result per period, and DAY is the only period, so [0] is the whole
      // answer.
      return query2("", {statements}, {DAY}, ds, registry)[0].dump();
    } catch (const QueryException& e) {
      return std::string(e.type_name()) + ": " + e.what();
    } catch (const std::exception& e) {
      // The prefix marks exceptions that are not QueryException. Some rows expect it, for instance
      // for a pattern that does not compile, so it does not by itself mean a failed test.
      return std::string("unexpected: ") + e.what();
    }
  }

  // A list of events written briefly: "<data> <seconds>s" per event, joined by " | ".
  std::string brief(const std::string& statements) {
    const std::string out = run(statements);
    // Errors and results that are not lists pass through unchanged, so a failed statement shows
    // its message in the comparison instead of breaking the JSON parse below.
    if (out.empty() || out[0] != '[') return out;
    std::string text;
    for (const auto& e : Json::parse(out)) {
      if (!text.empty()) text += " | ";
      // Dumping the duration as JSON keeps the form 60.0 for whole seconds. An empty list of
      // events gives an empty text.
      text += e["data"].dump() + " " + Json(e["duration"]).dump() + "s";
    }
    return text;
  }

  // Must stay above ds: members are initialised in the order of declaration, and ds is built with
  // this clock.
  testing::FixedClock clock{ts("2024-06-01T00:00:00Z")};
  datastore::Datastore ds{datastore::find_storage_method("memory"), {}, clock};
  // An own registry for each test, so same_list and sole can be added without touching the shared
  // default_registry().
  Registry registry = build_registry();
};

TEST_F(TransformFunctionsTest, EveryFunctionIsRegisteredInOrder) {
  const std::vector<std::string> expected = {"filter_keyvals",       "exclude_keyvals",
                                             "filter_keyvals_regex", "filter_period_intersect",
                                             "period_union",         "limit_events",
                                             "merge_events_by_keys", "chunk_events_by_key",
                                             "sort_by_timestamp",    "sort_by_duration",
                                             "sum_durations",        "concat",
                                             "union_no_overlap",     "flood",
                                             "split_url_events",     "simplify_window_titles",
                                             "categorize",           "tag"};
  // Starts empty, so names() shows just what register_transform_functions adds. The order is
  // compared too, so a new function must be put in the same place in the expected list.
  Registry only;
  register_transform_functions(only);
  EXPECT_EQ(only.names(), expected);
}

// Besides results, some rows pin side effects. categorize and split_url_events write into the
// events themselves, so a variable that still holds those events shows the new keys, even though
// its own list was not assigned again. period_union must leave the events of its input as they
// were.
TEST_F(TransformFunctionsTest, EventResults) {
  struct Case {
    const char* name;
    std::string statements;
    std::string expected;
  };
  // Put before the rows that work on the window events. The bucket is read newest first, so the 10
  // s Term event leads, and limit_events(w, true), where true counts as 1, keeps just that one.
  const std::string w = "w = query_bucket(\"w\");";
  // Present time is 10:00:00 to 10:02:00, so the intersection keeps 60 and 30 s whole and cuts the
  // 90 s event to 30 s; merged by app and title in the daily summary, Code then has 60 + 30 = 90
  // s. period_union runs from 10:00:00 to 10:03:40, 220 s, with empty data. The first chunk by app
  // holds one subevent of 60 s because Firefox comes between the two Code events. A title matching
  // both tag rules gets both tags, in the order of the rules.
  const Case cases[] = {
      {"filter_keyvals", w + "RETURN = filter_keyvals(w, \"app\", [\"Term\"]);",
       R"({"app":"Term","title":"bash","n":3} 10.0s)"},
      {"exclude_keyvals keeps events without the key",
       w + "RETURN = exclude_keyvals(w, \"n\", [3]);",
       R"({"app":"Code","title":"(2) main.cc"} 90.0s | {"app":"Firefox","title":"Docs"} 30.0s | )"
       R"({"app":"Code","title":"(2) main.cc"} 60.0s)"},
      {"filter_keyvals_regex", w + "RETURN = filter_keyvals_regex(w, \"title\", \"^D\");",
       R"({"app":"Firefox","title":"Docs"} 30.0s)"},
      {"filter_period_intersect",
       w + "a = filter_keyvals(query_bucket(\"a\"), \"status\", [\"not-afk\"]);"
           "RETURN = filter_period_intersect(w, a);",
       R"({"app":"Code","title":"(2) main.cc"} 60.0s | {"app":"Firefox","title":"Docs"} 30.0s | )"
       R"({"app":"Code","title":"(2) main.cc"} 30.0s)"},
      {"period_union", w + "RETURN = period_union(w, query_bucket(\"a\"));", "{} 220.0s"},
      {"limit_events with true", w + "RETURN = limit_events(w, true);",
       R"({"app":"Term","title":"bash","n":3} 10.0s)"},
      {"merge_events_by_keys", w + "RETURN = sort_by_duration(merge_events_by_keys(w, [\"app\"]));",
       R"({"app":"Code"} 150.0s | {"app":"Firefox"} 30.0s | {"app":"Term"} 10.0s)"},
      {"chunk_events_by_key with a pulse time of 5 s",
       w + "RETURN = limit_events(chunk_events_by_key(sort_by_timestamp(w), \"app\"), 1);",
       R"({"app":"Code","subevents":[{"id":0,"timestamp":"2024-01-01T10:00:00+00:00",)"
       R"("duration":60.0,"data":{"app":"Code","title":"(2) main.cc"}}]} 60.0s)"},
      {"sort_by_timestamp", "RETURN = limit_events(sort_by_timestamp(query_bucket(\"a\")), 1);",
       R"({"status":"not-afk"} 120.0s)"},
      {"concat", "RETURN = concat(query_bucket(\"a\"), query_bucket(\"web\"));",
       R"({"status":"afk"} 100.0s | {"status":"not-afk"} 120.0s | )"
       R"({"url":"https://www.example.com/a;p?x=1#f"} 10.0s)"},
      {"union_no_overlap", "RETURN = union_no_overlap(query_bucket(\"web\"), [] );",
       "{"
       R"("url":"https://www.example.com/a;p?x=1#f"} 10.0s)"},
      {"flood with a pulse time of 5 s", "RETURN = flood(sort_by_timestamp(query_bucket(\"a\")));",
       R"({"status":"not-afk"} 120.0s | {"status":"afk"} 100.0s)"},
      {"split_url_events", "RETURN = split_url_events(query_bucket(\"web\"));",
       R"({"url":"https://www.example.com/a;p?x=1#f","$protocol":"https",)"
       R"("$domain":"example.com","$path":"/a","$params":"p","$options":"x=1",)"
       R"("$identifier":"f"} 10.0s)"},
      {"simplify_window_titles",
       w + "RETURN = limit_events(simplify_window_titles(w, \"title\"), 2);",
       R"({"app":"Term","title":"bash","n":3} 10.0s | {"app":"Code","title":"main.cc"} 90.0s)"},
      {"categorize",
       w + "RETURN = limit_events(categorize(w, [[[\"Work\"], {\"regex\": \"code\", "
           "\"ignore_case\": true}], [[\"Work\", \"Docs\"], {\"regex\": \"Docs\", \"select_keys\": "
           "[\"title\"]}]]), 3);",
       R"({"app":"Term","title":"bash","n":3,"$category":["Uncategorized"]} 10.0s | )"
       R"({"app":"Code","title":"(2) main.cc","$category":["Work"]} 90.0s | )"
       R"({"app":"Firefox","title":"Docs","$category":["Work","Docs"]} 30.0s)"},
      {"tag",
       w + "RETURN = limit_events(tag(w, [[\"dev\", {\"regex\": \"Code|bash\"}], [\"sh\", "
           "{\"regex\": \"bash\"}]]), 2);",
       R"({"app":"Term","title":"bash","n":3,"$tags":["dev","sh"]} 10.0s | )"
       R"({"app":"Code","title":"(2) main.cc","$tags":["dev"]} 90.0s)"},
      {"categorize with no classes", "RETURN = categorize(query_bucket(\"web\"), []);",
       R"({"url":"https://www.example.com/a;p?x=1#f","$category":["Uncategorized"]} 10.0s)"},
      {"tag with no classes", "RETURN = tag(query_bucket(\"web\"), []);",
       R"({"url":"https://www.example.com/a;p?x=1#f","$tags":[]} 10.0s)"},
      {"categorize changes the variable's events",
       "a = query_bucket(\"a\"); c = categorize(a, [[[\"Away\"], {\"regex\": \"^afk\"}]]);"
       "RETURN = a;",
       R"({"status":"afk","$category":["Away"]} 100.0s | )"
       R"({"status":"not-afk","$category":["Uncategorized"]} 120.0s)"},
      {"split_url_events changes the variable's events",
       "a = query_bucket(\"web\"); b = split_url_events(a); RETURN = filter_keyvals(a, "
       "\"$domain\", [\"example.com\"]);",
       R"({"url":"https://www.example.com/a;p?x=1#f","$protocol":"https",)"
       R"("$domain":"example.com","$path":"/a","$params":"p","$options":"x=1",)"
       R"("$identifier":"f"} 10.0s)"},
      {"period_union leaves the variable's events alone",
       "a = query_bucket(\"a\"); u = period_union(a, []); RETURN = a;",
       R"({"status":"afk"} 100.0s | {"status":"not-afk"} 120.0s)"},
      {"daily summary",
       w + "a = filter_keyvals(query_bucket(\"a\"), \"status\", [\"not-afk\"]);"
           "e = filter_period_intersect(w, a); e = merge_events_by_keys(e, [\"app\", \"title\"]);"
           "e = categorize(e, [[[\"Work\"], {\"regex\": \"Code\"}]]); RETURN = "
           "sort_by_duration(e);",
       R"({"app":"Code","title":"(2) main.cc","$category":["Work"]} 90.0s | )"
       R"({"app":"Firefox","title":"Docs","$category":["Uncategorized"]} 30.0s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Non-fatal, so the remaining rows still run after a mismatch.
    EXPECT_EQ(brief(c.statements), c.expected);
  }
}

// Uses run instead of brief, since these answers are numbers, booleans, lists of plain values or
// errors. The error rows fall into three groups: a declared parameter of the wrong kind gives
// QueryFunctionException, a wrong count or a wrong kind found inside an argument gives the
// "invalid amount of arguments" text, and a malformed class entry, bad pattern or absent title key
// comes through as "unexpected: ".
TEST_F(TransformFunctionsTest, OtherResultsAndErrors) {
  struct Case {
    const char* name;
    std::string statements;
    std::string expected;
  };
  const std::string w = "w = query_bucket(\"w\");";
  const std::string bad = BAD_ARGS;
  // merge_events_by_keys with no keys and split_url_events hand back the very list they got, while
  // categorize builds a new one, even with no classes. A list given as a merge key fails only when
  // there are events to merge; with none the answer is []. The row with the bad second rule needs
  // no RETURN, because the error ends the query first.
  const Case cases[] = {
      {"sum_durations", w + "RETURN = sum_durations(w);", "190.0"},
      {"sum_durations of nothing", "RETURN = sum_durations([]);", "0.0"},
      {"merge_events_by_keys with no keys is the same list",
       w + "RETURN = same_list(w, merge_events_by_keys(w, []));", "true"},
      {"split_url_events returns the same list",
       "a = query_bucket(\"web\"); RETURN = same_list(a, split_url_events(a));", "true"},
      {"categorize returns a new list", w + "RETURN = same_list(w, categorize(w, []));", "false"},
      {"limit_events of any values", "RETURN = limit_events([1, \"x\", [2]], 2);", R"([1,"x"])"},
      {"concat of any values", "RETURN = concat([1], [\"x\"]);", R"([1,"x"])"},
      {"limit_events with text", w + "RETURN = limit_events(w, \"3\");",
       "QueryFunctionException: Variable '3' passed to function call is of invalid type. "
       "Expected int but was str"},
      {"flood with a pulse time", w + "RETURN = flood(w, 10);",
       bad + "flood with invalid amount of arguments"},
      {"simplify_window_titles without key", w + "RETURN = simplify_window_titles(w);",
       bad + "simplify_window_titles with invalid amount of arguments"},
      {"simplify_window_titles, value not text", w + "RETURN = simplify_window_titles(w, \"n\");",
       bad + "simplify_window_titles with invalid amount of arguments"},
      {"simplify_window_titles, missing key", w + "RETURN = simplify_window_titles(w, \"url\");",
       "unexpected: Event data have no key 'url'"},
      {"categorize with a number entry", w + "RETURN = categorize(w, [5]);",
       bad + "categorize with invalid amount of arguments"},
      {"tag with a boolean entry", w + "RETURN = tag(w, [true]);",
       bad + "tag with invalid amount of arguments"},
      {"categorize with a one-value entry", w + "RETURN = categorize(w, [[\"Work\"]]);",
       "unexpected: A class must hold exactly two values, a name and a rule, not 1"},
      {"categorize with a text entry", w + "RETURN = categorize(w, [\"ab\"]);",
       "unexpected: A class must be a list of a name and a rule definition, not str"},
      {"categorize with a rule that is no object", w + "RETURN = categorize(w, [[[\"W\"], 1]]);",
       "unexpected: A rule definition must be an object, not int"},
      {"regex of the wrong kind", w + "RETURN = categorize(w, [[[\"W\"], {\"regex\": 5}]]);",
       bad + "categorize with invalid amount of arguments"},
      {"select_keys of the wrong kind",
       w + "RETURN = tag(w, [[\"t\", {\"regex\": \"x\", \"select_keys\": 1}]]);",
       bad + "tag with invalid amount of arguments"},
      {"matching category of the wrong kind",
       w + "RETURN = categorize(w, [[5, {\"regex\": \"Code\"}]]);",
       bad + "categorize with invalid amount of arguments"},
      {"rules are built before any event changes",
       w + "c = categorize(w, [[[\"W\"], {\"regex\": \"Code\"}], [[\"X\"], {\"regex\": \"(\"}]]);",
       "unexpected: Invalid regular expression '(': missing closing parenthesis at offset 1"},
      {"filter_keyvals_regex with a bad pattern",
       w + "RETURN = filter_keyvals_regex(w, \"title\", \"[\");",
       "unexpected: Invalid regular expression '[': missing terminating ] for character class at "
       "offset 1"},
      {"filter_keyvals_regex on numbers", w + "RETURN = filter_keyvals_regex(w, \"n\", \"1\");",
       bad + "filter_keyvals_regex with invalid amount of arguments"},
      {"merge_events_by_keys with a list key", w + "RETURN = merge_events_by_keys(w, [[\"app\"]]);",
       bad + "merge_events_by_keys with invalid amount of arguments"},
      {"merge_events_by_keys with a list key and no events",
       "RETURN = merge_events_by_keys([], [[\"app\"]]);", "[]"},
      {"a list element that is not an event", "RETURN = sort_by_duration([1]);",
       "unexpected: List element 0 is not an event but int"},
      {"union is not a query function", "RETURN = union([], []);",
       "QueryInterpretException: Tried to call function 'union' which doesn't exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.statements), c.expected);
  }
}

// A statement that reads its target once hands the target's list over to that read; any other
// holder of the list keeps it shared.
TEST_F(TransformFunctionsTest, StatementsHandOverTheListTheyReplace) {
  // Rows use sole to see who owns the list at the moment of the call, which the results of
  // ordinary transforms would not show.
  struct Case {
    const char* name;
    const char* statements;
    const char* expected;
  };
  // In w = sole(w) the variable is about to be replaced, so its reference moves into the read and
  // the count is 1. In k = sole(w) the variable w must live on, so the list stays shared. When w
  // is read twice, the first read must not take the list, or sum_durations would have nothing to
  // add up: the expected answer is false together with the full 190.0.
  const Case cases[] = {
      {"a call's result", "RETURN = sole(query_bucket(\"w\"));", "true"},
      {"target read once", "w = query_bucket(\"w\"); w = sole(w); RETURN = w;", "true"},
      {"target read inside a list", "w = query_bucket(\"w\"); w = [sole(w)]; RETURN = w;",
       "[true]"},
      {"another variable holds it", "w = query_bucket(\"w\"); k = w; w = sole(w); RETURN = w;",
       "false"},
      {"an object holds it", "w = query_bucket(\"w\"); k = {\"w\": w}; w = sole(w); RETURN = w;",
       "false"},
      {"a list holds it", "w = query_bucket(\"w\"); k = [w]; w = sole(w); RETURN = w;", "false"},
      {"other target", "w = query_bucket(\"w\"); k = sole(w); RETURN = k;", "false"},
      {"target read twice", "w = query_bucket(\"w\"); w = [sole(w), sum_durations(w)]; RETURN = w;",
       "[false,190.0]"},
      {"handed-over list keeps its events",
       "w = query_bucket(\"w\"); w = w; RETURN = sum_durations(w);", "190.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.statements), c.expected);
  }
}

// Transforms that copy events (flood, filter_period_intersect) change the events of a list
// handed over to them in place. No other variable, list or object that holds the list or any of
// its events sees a change, and every result equals the one computed from a shared list.
TEST_F(TransformFunctionsTest, ListsHandedOverGiveTheSameResultsAndChangeNothingElse) {
  // Gaps that flood fills, and equal neighbours that it joins.
  auto g = ds.create_bucket("g", "currentwindow", "test", "h", core::DateTime::utc(clock.now()));
  // The gaps are 2 s, 3 s and 3 s: the events end at 10:00:10, 10:00:22 and 10:00:55, and the next
  // ones start at 10:00:12, 10:00:25 and 10:00:58. Each is shorter than the 5 s pulse time of
  // flood, so there is something to fill.
  g->insert(ev("2024-01-01T10:00:00Z", 10, {{"app", "x"}}));
  g->insert(ev("2024-01-01T10:00:12Z", 10, {{"app", "y"}}));
  g->insert(ev("2024-01-01T10:00:25Z", 30, {{"app", "x"}}));
  // Has the same data as the event before it, so flood can join the two. It ends at 10:02:28 and
  // so crosses 10:02:00, where bucket "a" changes from one event to the next, and an intersection
  // with that bucket has to cut it.
  g->insert(ev("2024-01-01T10:00:58Z", 90, {{"app", "x"}}));
  struct Case {
    const char* name;
    const char* statements;
    // A query for the same answer that avoids the handover, or that reads the untouched events
    // afresh.
    const char* reference;
  };
  // Two kinds of row. Those that return the transformed list compare with a reference that keeps
  // the input in x, so that the transform sees a shared list and has to copy. Those that return k
  // compare with a fresh computation of what k held before the transform; a difference means that
  // a change in place reached another holder. Sorting gives k a list of its own with the same
  // events, so ownership has to be judged for each event and not just for the list.
  const Case cases[] = {
      {"flood of a read", "RETURN = flood(query_bucket(\"g\"));",
       "x = query_bucket(\"g\"); RETURN = flood(x);"},
      {"flood, then cut to not-away time",
       "w = flood(query_bucket(\"g\")); a = flood(query_bucket(\"a\")); "
       "w = filter_period_intersect(w, a); RETURN = w;",
       "x = flood(query_bucket(\"g\")); a = flood(query_bucket(\"a\")); "
       "w = filter_period_intersect(x, a); RETURN = w;"},
      {"an event cut into two parts",
       "w = query_bucket(\"w\"); w = filter_period_intersect(w, query_bucket(\"a\")); RETURN = w;",
       "x = query_bucket(\"w\"); RETURN = filter_period_intersect(x, query_bucket(\"a\"));"},
      {"the variable's old list kept elsewhere",
       "w = query_bucket(\"g\"); k = w; w = flood(w); RETURN = k;",
       "RETURN = query_bucket(\"g\");"},
      {"its events kept in another list",
       "w = query_bucket(\"g\"); k = sort_by_duration(w); w = flood(w); "
       "w = filter_period_intersect(w, query_bucket(\"a\")); RETURN = k;",
       "RETURN = sort_by_duration(query_bucket(\"g\"));"},
      {"flooded events kept in another list",
       "w = flood(query_bucket(\"g\")); k = sort_by_duration(w); "
       "w = filter_period_intersect(w, query_bucket(\"a\")); RETURN = k;",
       "RETURN = sort_by_duration(flood(query_bucket(\"g\")));"},
      {"its list kept in an object",
       "w = query_bucket(\"w\"); k = {\"w\": w}; w = filter_period_intersect(w, "
       "query_bucket(\"a\")); "
       "RETURN = k;",
       "RETURN = {\"w\": query_bucket(\"w\")};"},
      {"the list cut by itself",
       "w = query_bucket(\"w\"); w = filter_period_intersect(w, w); RETURN = w;",
       "x = query_bucket(\"w\"); RETURN = filter_period_intersect(x, x);"},
      {"categorized after the cut",
       "w = query_bucket(\"w\"); w = filter_period_intersect(w, query_bucket(\"a\")); "
       "w = categorize(w, [[[\"Work\"], {\"type\": \"regex\", \"regex\": \"Code\"}]]); "
       "RETURN = merge_events_by_keys(w, [\"$category\"]);",
       "x = query_bucket(\"w\"); w = filter_period_intersect(x, query_bucket(\"a\")); "
       "w = categorize(w, [[[\"Work\"], {\"type\": \"regex\", \"regex\": \"Code\"}]]); "
       "RETURN = merge_events_by_keys(w, [\"$category\"]);"},
      {"categorized and tagged when handed over",
       "w = flood(query_bucket(\"g\")); w = categorize(w, [[[\"X\"], {\"regex\": \"x\"}]]); "
       "w = tag(w, [[\"y\", {\"regex\": \"y\"}]]); RETURN = w;",
       "x = flood(query_bucket(\"g\")); w = categorize(x, [[[\"X\"], {\"regex\": \"x\"}]]); "
       "w = tag(w, [[\"y\", {\"regex\": \"y\"}]]); RETURN = w;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = run(c.reference);
    // Without this, a reference and a statement that fail with the same message would count as
    // equal. Lists start with [ and the object row with {.
    ASSERT_TRUE(expected[0] == '[' || expected[0] == '{') << expected;
    EXPECT_EQ(run(c.statements), expected);
  }
}

TEST_F(TransformFunctionsTest, RulesAreBuiltBeforeAnyEventChanges) {
  // Kept by the test itself, so the event can be looked at after the call has thrown.
  const core::EventList events = {ev("2024-01-01T10:00:00Z", 1, {{"title", "Code"}})};
  for (const char* name : {"categorize", "tag"}) {
    SCOPED_TRACE(name);
    const QueryFunction* function = registry.find(name);
    ASSERT_NE(function, nullptr);
    Namespace ns;
    // The first rule matches the event's title and the second has a pattern that does not compile.
    // Code that applied each rule as soon as it was built would have marked the event before
    // reaching the second.
    const Value classes =
        from_json(Json::array({Json::array({Json::array({"W"}), {{"regex", "Code"}}}),
                               Json::array({Json::array({"X"}), {{"regex", "("}}})}));
    // Called without query2, so the exception arrives as thrown; the cast to void drops the unused
    // result.
    EXPECT_THROW((void)function->call(ds, ns, {Value(events), classes}), std::exception);
    // The data must hold neither $category nor $tags after the failure.
    EXPECT_EQ(events[0]->data(), Json({{"title", "Code"}}));
  }
}

}  // namespace
}  // namespace hl::query
