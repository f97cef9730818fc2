/*
 * Checks how a query Value stores and shares its content: lists that switch between a general form
 * and a vector of events, objects that keep insertion order, and accessors that throw for the
 * wrong kind. Values are built from C++ data or parsed JSON and read back through the accessors,
 * to_json and text_form. Copies of a Value share one list or object, so a change through one shows
 * in the other, and expanded_size counts a shared list at each place it appears.
 */
#include "query/value.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/testing/testing.h"

namespace hl::query {
namespace {

using testing::ev;

TEST(Value, EventListsRoundTripWithoutCopying) {
  core::EventList events{ev("2021-01-01T00:00:00Z", 1), ev("2021-01-01T00:00:01Z", 2)};
  // Both addresses are noted before the move: a moved vector hands over its buffer, so equal
  // addresses afterwards show that nothing was copied.
  const core::Event* first = events[0].get();
  const core::EventPtr* storage = events.data();
  Value v(std::move(events));
  List& list = v.as_list();
  EXPECT_TRUE(list.in_event_form());
  EXPECT_EQ(list.events().data(), storage);  // the very vector, moved in
  EXPECT_EQ(list.at(0).as_event().get(), first);
}

TEST(Value, GeneralListOfEventsTurnsIntoEventForm) {
  auto e = ev("2021-01-01T00:00:00Z", 1);
  Value v(std::vector<Value>{e, e});
  List& list = v.as_list();
  EXPECT_FALSE(list.in_event_form());
  // Asking for events() converts the list in place, which is why in_event_form() answers
  // differently before and after this call.
  const core::EventList& events = list.events();
  EXPECT_TRUE(list.in_event_form());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], e);
}

TEST(Value, ListWithOtherElementsIsNoEventList) {
  Value v(std::vector<Value>{ev("2021-01-01T00:00:00Z"), 5});
  try {
    (void)v.as_list().events();
    ADD_FAILURE() << "no error";
  } catch (const core::ValueError& e) {
    EXPECT_STREQ(e.what(), "List element 1 is not an event but int");
  }
  EXPECT_FALSE(v.as_list().in_event_form());  // unchanged
}

TEST(Value, CopiesShareListsAndObjects) {
  Value a(std::vector<Value>{1});
  Value b = a;
  EXPECT_EQ(&a.as_list(), &b.as_list());
  Value o(std::make_shared<Object>());
  Value p = o;
  p.as_object().set("k", 1);
  EXPECT_EQ(o.as_object().size(), 1u);
}

TEST(Value, ObjectKeepsFirstPlaceAndLastValue) {
  Object o;
  o.set("b", 1);
  o.set("a", 2);
  o.set("b", 3);
  // The second set of "b" replaces 1 with 3 but leaves the key ahead of "a"; the dumped string
  // shows that order.
  EXPECT_EQ(to_json(Value(std::make_shared<Object>(o))).dump(), R"({"b":3,"a":2})");
  ASSERT_NE(o.find("a"), nullptr);
  EXPECT_EQ(o.find("a")->as_integer(), 2);
  EXPECT_EQ(o.find("c"), nullptr);
}

TEST(Value, AccessorsRefuseOtherKindsWithTypeError) {
  Value text("x");
  EXPECT_THROW((void)text.as_integer(), core::TypeError);
  EXPECT_THROW((void)text.as_list(), core::TypeError);
  EXPECT_THROW((void)Value(1).as_text(), core::TypeError);
  // An integer isn't widened to a real, although booleans do read as the integers 1 and 0.
  EXPECT_THROW((void)Value(1).as_real(), core::TypeError);
  EXPECT_EQ(Value(true).as_integer(), 1);
  EXPECT_EQ(Value(false).as_integer(), 0);
}

TEST(Value, FormsAndTruth) {
  struct Case {
    const char* name;
    Value value;
    std::string json;
    std::string text;
    bool truthy;
  };
  auto object = std::make_shared<Object>();
  object->set("k", "v");
  // Durations are written in seconds, so 1500000 microseconds give 1.5. The text form differs from
  // JSON in None, True and False, and in the space after commas and colons.
  const Case cases[] = {
      {"none", Value(), "null", "None", false},
      {"true", true, "true", "True", true},
      {"false", false, "false", "False", false},
      {"zero", 0, "0", "0", false},
      {"integer", -7, "-7", "-7", true},
      {"real", 2.5, "2.5", "2.5", true},
      {"text", "a\"b", R"("a\"b")", "a\"b", true},
      {"empty text", "", R"("")", "", false},
      {"list", std::vector<Value>{1, "x"}, R"([1,"x"])", R"([1, "x"])", true},
      {"empty list", std::vector<Value>{}, "[]", "[]", false},
      {"object", object, R"({"k":"v"})", R"({"k": "v"})", true},
      {"duration", core::Duration(1500000), "1.5", "1.5", true},
      {"event", ev("2021-01-01T00:00:00Z", 1, {{"a", 1}}),
       R"({"id":null,"timestamp":"2021-01-01T00:00:00+00:00","duration":1.0,"data":{"a":1}})",
       R"({"id": null, "timestamp": "2021-01-01T00:00:00+00:00", "duration": 1.0, "data": {"a": 1}})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_json(c.value).dump(), c.json);
    EXPECT_EQ(text_form(c.value), c.text);
    EXPECT_EQ(c.value.truthy(), c.truthy);
  }
}

TEST(Value, FromJson) {
  const core::Json json = core::Json::parse(R"({"b": [1, 2.5, "x", null, true], "a": {}})");
  Value v = from_json(json);
  EXPECT_EQ(to_json(v), json);
  EXPECT_EQ(v.as_object().find("b")->as_list().at(1).kind(), Kind::real);
}

TEST(Value, DepthAndExpandedSize) {
  Value leaf(std::vector<Value>{1, 2});
  Value pair(std::vector<Value>{leaf, leaf});
  EXPECT_EQ(leaf.depth(), 1u);
  EXPECT_EQ(pair.depth(), 2u);
  // Each leaf counts 1 for the list and 2 for its numbers, so the pair is 1 + 3 + 3 = 7.
  EXPECT_EQ(expanded_size(pair, 100), 7u);  // the shared list counts twice, as it is written
  Value v = pair;
  // Each round adds one small list but takes the written size from n to 2n + 1, so 60 rounds come
  // near 2^63; a full count would not finish.
  for (int i = 0; i < 60; ++i) v = Value(std::vector<Value>{v, v});
  EXPECT_EQ(expanded_size(v, 1000), 1001u);  // stops just past the limit
  Value events(core::EventList{ev("2021-01-01T00:00:00Z"), ev("2021-01-01T00:00:01Z")});
  EXPECT_EQ(expanded_size(events, 100), 3u);
}

}  // namespace
}  // namespace hl::query
