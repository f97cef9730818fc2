/*
 * Checks rules, which search an event's text values for a pattern, and the two functions that
 * apply lists of them: categorize, which stores one winning category, and tag, which stores each
 * matching tag. Most tests turn pairs of JSON values into a ClassList with make_classes and then
 * read "$category" or "$tags" back from the events, which are changed in place. For categorize
 * there is also reference_categorize, a plain version whose results and exceptions the real one
 * has to reproduce, so a shortcut in categorize must not hide an error that testing every class
 * would raise.
 */
#include "transform/classify.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/transform/span_events.h"
#include "transform/errors.h"

namespace hl::transform {
namespace {

using core::EventList;
using core::Json;
using test::span;

TEST(Rule, Match) {
  struct Case {
    const char* name;
    Json rule;
    Json data;
    bool expected;
  };
  const Json title_only = {{"app", "Firefox"}, {"title", "my code"}};
  // The rows fix three rules. A missing, empty or false regex matches nothing, while a pattern
  // that can match the empty string does match as long as there is some text to search. An empty
  // select_keys means the same as none, but a list naming absent keys leaves nothing to search.
  // Numbers and lists in the data are passed over, so "123" does not find the number 123.
  const Case cases[] = {
      {"no regex", {{"select_keys", {"title"}}}, title_only, false},
      {"empty regex", {{"regex", ""}}, title_only, false},
      {"regex false", {{"regex", false}}, title_only, false},
      {"case-sensitive by default", {{"regex", "Code"}}, title_only, false},
      {"ignore_case", {{"regex", "Code"}, {"ignore_case", true}}, title_only, true},
      {"ignore_case as a non-empty text",
       {{"regex", "Code"}, {"ignore_case", "yes"}},
       title_only,
       true},
      {"ignore_case 0", {{"regex", "Code"}, {"ignore_case", 0}}, title_only, false},
      {"found anywhere", {{"regex", "edit"}}, {{"title", "Text editor"}}, true},
      {"select_keys excludes the title",
       {{"regex", "code"}, {"select_keys", {"app"}}},
       title_only,
       false},
      {"select_keys includes the title",
       {{"regex", "code"}, {"select_keys", {"app", "title"}}},
       title_only,
       true},
      {"select_keys missing key",
       {{"regex", "code"}, {"select_keys", {"nope"}}},
       title_only,
       false},
      {"select_keys empty means all",
       {{"regex", "code"}, {"select_keys", Json::array()}},
       title_only,
       true},
      {"select_keys with a number element",
       {{"regex", "code"}, {"select_keys", {5, "title"}}},
       title_only,
       true},
      {"numbers are skipped", {{"regex", "123"}}, {{"n", 123}}, false},
      {"lists are skipped", {{"regex", "a"}}, {{"l", {"a"}}}, false},
      {"unicode case folding", {{"regex", "ÉTÉ"}, {"ignore_case", true}}, {{"t", "un été"}}, true},
      {"unicode classes", {{"regex", "^\\w+$"}}, {{"t", "Grüße"}}, true},
      {"empty match counts", {{"regex", "x*"}}, {{"t", "abc"}}, true},
      {"empty data", {{"regex", "x*"}}, Json::object(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rule rule(c.rule);
    EXPECT_EQ(rule.match(*span(0, 1, c.data)), c.expected);
    // The second entry point has to agree with match on each row.
    EXPECT_EQ(rule.match_checked_text(*span(0, 1, c.data)), c.expected);
  }
}

TEST(Rule, BadDefinitions) {
  EXPECT_THROW(Rule(Json{{"regex", "["}}), RegexError);
  EXPECT_THROW(Rule(Json{{"regex", 5}}), core::TypeError);
  EXPECT_THROW(Rule(Json{{"regex", {"a"}}}), core::TypeError);
  EXPECT_THROW(Rule(Json("text")), RuleError);
  // 0 and null count as no pattern, like false and the empty text, whereas the 5 above is a type
  // error.
  EXPECT_NO_THROW(Rule(Json{{"regex", 0}}));
  EXPECT_NO_THROW(Rule(Json{{"regex", nullptr}, {"other", 1}}));

  // select_keys that cannot be gone through fail once the rule meets an event, with or
  // without a pattern.
  const auto event = span(0, 1, {{"title", "x"}});
  // A number inside the list is tolerated, as the table in the Match test shows; a nested list or
  // object is not.
  for (const Json& select : {Json(5), Json(true), Json::array({Json::array({"a"})}),
                             Json::array({Json::object({{"a", 1}})})}) {
    SCOPED_TRACE(select.dump());
    EXPECT_THROW((void)Rule(Json{{"regex", "x"}, {"select_keys", select}}).match(*event),
                 core::TypeError);
    EXPECT_THROW((void)Rule(Json{{"select_keys", select}}).match(*event), core::TypeError);
  }
}

TEST(Rule, PathologicalPatternFailsInsteadOfHanging) {
  const Rule rule(Json{{"regex", "(a+)+$"}});
  // The 40 letters can be divided among the nested repeats in 2^39 ways, and each fails at the
  // "!". A backtracking search would try them practically without end, so it has to give up with
  // an error.
  const auto event = span(0, 1, {{"title", std::string(40, 'a') + "!"}});
  EXPECT_THROW((void)rule.match(*event), RegexError);
}

TEST(Rule, InvalidUtf8IsAnError) {
  const Rule rule(Json{{"regex", "a"}});
  // The byte 0xFF occurs nowhere in valid UTF-8.
  EXPECT_THROW((void)rule.match(*span(0, 1, {{"title", std::string("\xff")}})), RegexError);
}

ClassList make_classes(const std::vector<std::pair<Json, Json>>& defs) {
  ClassList classes;
  // Order and duplicates are kept, since ties and tag lists depend on them. A bad rule throws
  // here, before categorize or tag is reached.
  for (const auto& [name, rule] : defs) classes.emplace_back(name, Rule(rule));
  return classes;
}

TEST(Categorize, DeepestMatchingCategoryWins) {
  const Json work = {"Work"};
  const Json programming = {"Work", "Programming"};
  const Json music = {"Media", "Music"};
  const Json email = {"Work", "Email"};
  struct Case {
    const char* name;
    std::vector<std::pair<Json, Json>> classes;
    Json expected;
  };
  const Json any = {{"regex", "."}};
  // Depth is the number of elements of a list or of characters of a text. The fallback has depth 1
  // and is replaced at equal depth or more: an empty list (0) never wins, ["Work"] (1) does, and
  // "abc" (3) beats the later two-element category. Among equals the last class wins.
  const Case cases[] = {
      {"deeper after", {{work, any}, {programming, any}}, programming},
      {"deeper before", {{programming, any}, {work, any}}, programming},
      {"tie goes to the later", {{music, any}, {email, any}}, email},
      {"tie, other order", {{email, any}, {music, any}}, music},
      {"no match", {{work, {{"regex", "nomatch"}}}}, {"Uncategorized"}},
      {"no classes", {}, {"Uncategorized"}},
      {"empty category never replaces", {{Json::array(), any}}, {"Uncategorized"}},
      {"depth one replaces the fallback", {{work, any}}, work},
      {"text category counts its characters", {{"abc", any}, {programming, any}}, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const EventList events = {span(0, 1, {{"title", "x"}}), span(1, 2, {{"title", "y"}})};
    // Kept to compare addresses: the result must hold the very same event, not an equal copy.
    const auto first = events[0];
    const EventList result = categorize(events, make_classes(c.classes));
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].get(), first.get()) << "the same event objects";
    EXPECT_EQ(first->data()["$category"], c.expected) << "changed in place";
    EXPECT_EQ(events[1]->data()["$category"], c.expected);
    EXPECT_EQ(first->data()["title"], "x");
  }
}

TEST(Categorize, RunsAgainWithTheSameResult) {
  const EventList events = {span(0, 1, {{"title", "editor"}, {"$category", "old"}})};
  // The second rule looks for "Work", which the first run itself writes into "$category". That
  // value is a list and so is not searched; otherwise "Other", later and equally deep, would win
  // the second run.
  const auto classes =
      make_classes({{{"Work"}, {{"regex", "edit"}}}, {{"Other"}, {{"regex", "Work"}}}});
  (void)categorize(events, classes);
  EXPECT_EQ(events[0]->data()["$category"], Json({"Work"}));
  (void)categorize(events, classes);
  EXPECT_EQ(events[0]->data()["$category"], Json({"Work"}));
  EXPECT_TRUE(categorize({}, classes).empty());
}

TEST(Categorize, MatchingCategoryOfTheWrongKindIsATypeError) {
  const EventList events = {span(0, 1, {{"title", "x"}})};
  // 5 has no depth, but this matters only once its rule matches; the next line shows the same
  // category passing unnoticed.
  EXPECT_THROW((void)categorize(events, make_classes({{5, {{"regex", "x"}}}})), core::TypeError);
  EXPECT_NO_THROW((void)categorize(events, make_classes({{5, {{"regex", "nomatch"}}}})));
}

// categorize written the plain way: test every class in order, then keep the deepest match.
void reference_categorize(const EventList& events, const ClassList& classes) {
  for (const auto& event : events) {
    Json best = {FALLBACK_CATEGORY};
    // The depth of the fallback. Together with >= below it lets a category of depth 1 replace the
    // fallback and a later one win a tie.
    std::size_t best_depth = 1;
    for (const auto& [category, rule] : classes) {
      // The rule runs before depth is looked at, so a rule that throws does so even when its
      // category could not win.
      if (!rule.match(*event)) continue;
      std::size_t depth = 0;
      if (category.is_string()) {
        // Counts characters rather than bytes by leaving out UTF-8 continuation bytes (binary
        // 10xxxxxx): "é" is C3 A9 and adds 1.
        for (unsigned char c : category.get<std::string>()) depth += (c & 0xC0) != 0x80;
      } else if (category.is_array() || category.is_object()) {
        depth = category.size();
      } else {
        throw core::TypeError("category of kind " + core::kind_name(category));
      }
      if (depth >= best_depth) {
        best = category;
        best_depth = depth;
      }
    }
    // Written once per event after all classes have been tested, so an event whose rule throws
    // keeps its old data while earlier events are already changed.
    event->mutable_data()["$category"] = best;
  }
}

// The exception a call ends in, as "<kind>" (the message is the library's own), or "".
template <typename F>
std::string failure_of(F&& call) {
  // An exception of another type passes through and fails the test instead of being mistaken for
  // an expected one.
  try {
    call();
  } catch (const core::TypeError&) {
    return "TypeError";
  } catch (const RegexError&) {
    return "RegexError";
  }
  return "";
}

TEST(Categorize, SameResultsAndFailuresAsTestingEveryClass) {
  const Json deep = {"Work", "Programming", "C++"};
  const Json any_app = {{"regex", "."}, {"select_keys", {"app"}}};
  const Json runaway = {{"regex", "(a+)+$"}};
  struct Case {
    const char* name;
    std::vector<std::pair<Json, Json>> classes;
    const char* failure;  // what both end in
  };
  // In "mixed depths" the four events end differently: ".cc" in the first title gives the category
  // of depth 3, "vim" in the second gives depth 2, the third matches just "Media", and the fourth
  // matches nothing but the empty category and so keeps the fallback. The failing rows put the
  // faulty class where its depth could not win, or make its category a number.
  const Case cases[] = {
      {"mixed depths",
       {{{"Work"}, {{"regex", "Code"}}},
        {{"Media"}, {{"regex", "a"}}},
        {deep, {{"regex", "\\.cc"}}},
        {{"Work", "Programming"}, {{"regex", "Code|vim"}}},
        {Json::array(), {{"regex", "."}}},
        {"ab", {{"regex", "b"}}},
        {{"Other"}, Json::object()}},
       ""},
      {"bad select_keys on a shallow class after a deep match",
       {{deep, any_app}, {{"Work"}, {{"regex", "x"}, {"select_keys", 5}}}},
       "TypeError"},
      {"runaway pattern on a shallow class after a deep match",
       {{deep, any_app}, {{"Work"}, runaway}},
       "RegexError"},
      {"runaway pattern on an empty category", {{Json::array(), runaway}}, "RegexError"},
      {"matching number category after a deep match",
       {{deep, any_app}, {5, {{"regex", "."}}}},
       "TypeError"},
      {"number category that never matches", {{deep, any_app}, {5, Json::object()}}, ""},
  };
  // Builds new events on each call, because both versions write into the events they are given and
  // must not see each other's changes.
  const auto events_for_case = [] {
    return EventList{span(0, 1, {{"app", "Code"}, {"title", "main.cc - Code"}}),
                     span(1, 2, {{"app", "Firefox"}, {"title", "vim tips"}}),
                     span(2, 3, {{"app", "Term"}, {"title", std::string(40, 'a') + "!"}}),
                     span(3, 4, {{"app", "Files"}, {"n", 3}})};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClassList classes = make_classes(c.classes);
    const EventList got = events_for_case();
    const EventList want = events_for_case();
    EXPECT_EQ(failure_of([&] { (void)categorize(got, classes); }), c.failure);
    EXPECT_EQ(failure_of([&] { reference_categorize(want, classes); }), c.failure);
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Compared after failures too. The runaway pattern fails on the third event, so in both
      // lists the first two must be categorized and the last two untouched.
      EXPECT_EQ(got[i]->data(), want[i]->data()) << "event " << i;
    }
  }

  // Text that is not valid UTF-8 fails the first search that meets it, even one whose class
  // could no longer win.
  const ClassList classes = make_classes({{deep, any_app}, {{"Work"}, {{"regex", "x"}}}});
  const EventList bad = {span(0, 1, {{"app", "Code"}, {"title", std::string("\xff")}})};
  EXPECT_EQ(failure_of([&] { (void)categorize(bad, classes); }), "RegexError");
}

TEST(Tag, EveryMatchingTagInClassOrder) {
  const EventList events = {span(0, 1, {{"title", "Code editor"}}), span(1, 2, {{"title", "x"}})};
  const auto classes = make_classes({{"dev", {{"regex", "code"}, {"ignore_case", true}}},
                                     {"text", {{"regex", "edit"}}},
                                     {"dev", {{"regex", "Code"}}},
                                     {"never", Json::object()}});
  const EventList result = tag(events, classes);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].get(), events[0].get());
  // "dev" appears twice because two classes carrying it match; tags are neither merged nor sorted.
  EXPECT_EQ(events[0]->data()["$tags"], Json({"dev", "text", "dev"}));
  EXPECT_EQ(events[1]->data()["$tags"], Json::array());
  // Tagging again without classes replaces the earlier list with an empty one instead of leaving
  // it.
  EXPECT_EQ(tag(events, {}).size(), 2u);
  EXPECT_EQ(events[0]->data()["$tags"], Json::array());
}

}  // namespace
}  // namespace hl::transform
