#include "core/json_parse.h"

#include <string>

#include <gtest/gtest.h>

namespace hl::core {
namespace {

// A wide object whose key `repeat` appears again at the end with another value.
std::string wide_text(int members, int repeat) {
  std::string text = "{";
  for (int i = 0; i < members; ++i)
    text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  return text + "\"k" + std::to_string(repeat) + "\": \"again\"}";
}

// parse_json gives what nlohmann's parse gives: the same value with its members in the same order
// (the same dump), a repeated key in its first place with its last value.
TEST(ParseJson, SameValueAndOrderAsNlohmann) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"scalars", R"([null, true, false, 0, -1, 18446744073709551615, 2.5, -0.0, 1e-06, "x"])"},
      {"nested", R"({"b": {"z": [1, {"y": [], "x": {}}], "a": null}, "a": [[["deep"]]]})"},
      {"order kept", R"({"title": "t", "app": "a", "url": "u"})"},
      {"repeated key, small object", R"({"a": 1, "b": 2, "a": 3})"},
      {"repeated key holding objects", R"({"a": {"x": 1}, "b": 2, "a": {"y": 2}})"},
      {"repeated key, wide object", wide_text(1000, 3)},
      {"repeated key, first of a wide object", wide_text(40, 0)},
      {"escapes", R"({"\u00e9t\u00e9": "\ud83d\ude00\n\"", "": ""})"},
      {"whitespace around", " \n\t{\"a\" : [ 1 , 2 ] }\r\n"},
      {"top-level string", R"("text")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json expected = Json::parse(c.text);
    const Json got = parse_json(c.text);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.dump(), expected.dump());
  }
}

TEST(ParseJson, FailsAsNlohmannDoes) {
  const char* const texts[] = {"",    "{",          R"({"a": })", "[1, 2",       "{} {}",
                               "tru", R"({"a" 1})", "1e400",      "\"\\ud800\"", "[1,]"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string expected;
    try {
      (void)Json::parse(text);
      FAIL() << "nlohmann accepted it";
    } catch (const Json::exception& e) {
      expected = e.what();
    }
    try {
      (void)parse_json(text);
      ADD_FAILURE() << "parse_json accepted it";
    } catch (const Json::exception& e) {
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

}  // namespace
}  // namespace hl::core
