/*
 * Checks deep comparison of JSON values and the spaced, ASCII-only dump. Objects are equal
 * whatever the order of their keys, lists only in the same order, and numbers by exact value. Each
 * pair is compared in both directions, because the result must not depend on which side is walked
 * and which is searched.
 */
#include "core/data_equal.h"

#include <gtest/gtest.h>

namespace hl::core {
namespace {

TEST(DataEqual, ComparesDeeplyAndNumbersByValue) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool equal;
  };
  // Booleans count as 1 and 0 here, unlike in the configuration comparison. Large integers must
  // not be compared as doubles: 9007199254740993 would round to 9007199254740992.0 and seem equal.
  // Nor may an unsigned value be cast to signed, which would turn 18446744073709551615 into -1.
  const Case cases[] = {
      {"int vs real", R"({"a": 1})", R"({"a": 1.0})", true},
      {"int vs true", R"({"a": 1})", R"({"a": true})", true},
      {"zero vs false", R"({"a": 0.0})", R"({"a": false})", true},
      {"int vs text", R"({"a": 1})", R"({"a": "1"})", false},
      {"key order", R"({"a": 1, "b": 2})", R"({"b": 2, "a": 1})", true},
      {"extra null key", R"({"a": 1})", R"({"a": 1, "b": null})", false},
      {"nested", R"({"a": {"x": [1, 2.0, {"y": true}]}})", R"({"a": {"x": [1.0, 2, {"y": 1}]}})",
       true},
      {"list order", R"([1, 2])", R"([2, 1])", false},
      {"text exact", R"("abc")", R"("ABC")", false},
      {"null vs null", "null", "null", true},
      {"null vs zero", "null", "0", false},
      {"object vs list", "{}", "[]", false},
      {"large ints", "9007199254740993", "9007199254740992", false},
      {"large int vs real", "9007199254740993", "9007199254740992.0", false},
      {"unsigned vs int", "18446744073709551615", "-1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json a = Json::parse(c.a);
    const Json b = Json::parse(c.b);
    EXPECT_EQ(data_equal(a, b), c.equal);
    EXPECT_EQ(data_equal(b, a), c.equal);
  }
}

// Objects large enough to be compared through a key index, in the same and in another order.
TEST(DataEqual, WideObjectsInAnyOrder) {
  constexpr int N = 5000;
  Json forward = Json::object(), backward = Json::object();
  for (int i = 0; i < N; ++i) forward["k" + std::to_string(i)] = i;
  for (int i = N - 1; i >= 0; --i) backward["k" + std::to_string(i)] = i;
  Json rotated = Json::object();  // same keys in place up to the middle, then shifted
  // Gives k0 to k2499 in place, then k4999 down to k2500, so a comparison that starts in step
  // loses it halfway.
  for (int i = 0; i < N / 2; ++i) rotated["k" + std::to_string(i)] = i;
  for (int i = N - 1; i >= N / 2; --i) rotated["k" + std::to_string(i)] = i;
  Json last_differs = forward;
  last_differs["k" + std::to_string(N - 1)] = -1;
  // Keeps the member count and even the value 0, so only the key itself tells the two apart.
  Json renamed = backward;
  renamed.erase("k0");
  renamed["other"] = 0;
  struct Case {
    const char* name;
    const Json& a;
    const Json& b;
    bool equal;
  };
  // Json(forward) makes a separate equal object. Brace initialisation keeps that temporary alive
  // as long as the array.
  const Case cases[] = {
      {"same order", forward, Json(forward), true},
      {"reversed", forward, backward, true},
      {"second half reversed", forward, rotated, true},
      {"last value differs", forward, last_differs, false},
      {"last value differs, reversed", backward, last_differs, false},
      {"one key renamed", forward, renamed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(data_equal(c.a, c.b), c.equal);
    EXPECT_EQ(data_equal(c.b, c.a), c.equal);
  }
}

TEST(DumpSpaced, UsesSpacedSeparatorsAndAsciiEscapes) {
  // The emoji lies beyond U+FFFF, so its escape is a surrogate pair. 0.0 keeps its fraction, and
  // members keep their input order.
  const Json v = Json::parse(R"({"b": [1, 2.5, 0.0], "a": "é😀", "c": {"x": null}})");
  EXPECT_EQ(dump_spaced(v), R"({"b": [1, 2.5, 0.0], "a": "\u00e9\ud83d\ude00", "c": {"x": null}})");
  EXPECT_EQ(dump_spaced(Json::object()), "{}");
}

}  // namespace
}  // namespace hl::core
