// The route table: exact paths, path parameters and their kinds, methods.
#include "server/rest/router.h"

#include <gtest/gtest.h>

#include "server/api/exceptions.h"

namespace hl::server {
namespace {

// The handlers are placeholders that no test calls; only matching and registration count here. One
// path carries both GET and POST so that a third method has something to list, and two templates
// differ only in their last segment, the literal count against an integer parameter.
Router table() {
  Router r;
  const auto ok = [](const RestRequest&) { return RestResponse::json(nullptr); };
  r.add({.method = "GET", .path = "/api/0/buckets/", .handler = ok});
  r.add({.method = "GET", .path = "/api/0/buckets/<bucket_id>", .handler = ok});
  r.add({.method = "POST", .path = "/api/0/buckets/<bucket_id>", .handler = ok});
  r.add({.method = "GET", .path = "/api/0/buckets/<bucket_id>/events/count", .handler = ok});
  r.add(
      {.method = "GET", .path = "/api/0/buckets/<bucket_id>/events/<int:event_id>", .handler = ok});
  return r;
}

// A template must cover the whole path: /api/0/buckets/b1/ has an empty segment after b1, so
// neither the listing nor the bucket route takes it. An int parameter refuses signs and fractions
// and must fit a signed 64-bit integer; 9223372036854775807 matches, while one more is a plain
// miss and not an error.
TEST(Router, MatchesExactlyWithTypedParameters) {
  const Router r = table();
  struct Case {
    std::string name, method, path, route;  // route "" for no match
    // Expected in template order and as decoded text; an int parameter stays text too, so event 42
    // is compared as a string.
    std::vector<std::pair<std::string, std::string>> params;
  };
  const std::vector<Case> cases = {
      {"listing", "GET", "/api/0/buckets/", "/api/0/buckets/", {}},
      {"listing without slash", "GET", "/api/0/buckets", "", {}},
      {"bucket", "GET", "/api/0/buckets/b 1", "/api/0/buckets/<bucket_id>", {{"bucket_id", "b 1"}}},
      {"bucket with a trailing slash", "GET", "/api/0/buckets/b1/", "", {}},
      {"HEAD as GET",
       "HEAD",
       "/api/0/buckets/b1",
       "/api/0/buckets/<bucket_id>",
       {{"bucket_id", "b1"}}},
      {"count is a literal",
       "GET",
       "/api/0/buckets/b1/events/count",
       "/api/0/buckets/<bucket_id>/events/count",
       {{"bucket_id", "b1"}}},
      {"event id",
       "GET",
       "/api/0/buckets/b1/events/42",
       "/api/0/buckets/<bucket_id>/events/<int:event_id>",
       {{"bucket_id", "b1"}, {"event_id", "42"}}},
      {"negative id", "GET", "/api/0/buckets/b1/events/-1", "", {}},
      {"id with a sign", "GET", "/api/0/buckets/b1/events/+1", "", {}},
      {"id with a fraction", "GET", "/api/0/buckets/b1/events/1.0", "", {}},
      {"id beyond 64 bits", "GET", "/api/0/buckets/b1/events/9223372036854775808", "", {}},
      {"encoded slash stays in its segment",
       "GET",
       "/api/0/buckets/b1%2Fevents%2F42",
       "/api/0/buckets/<bucket_id>",
       {{"bucket_id", "b1/events/42"}}},
      {"segments decoded after splitting",
       "GET",
       "/api/0/buckets/%62%20%2B+/events/count",
       "/api/0/buckets/<bucket_id>/events/count",
       {{"bucket_id", "b ++"}}},
      {"encoded UTF-8",
       "GET",
       "/api/0/buckets/caf%C3%A9",
       "/api/0/buckets/<bucket_id>",
       {{"bucket_id", "caf\xC3\xA9"}}},
      {"largest id",
       "GET",
       "/api/0/buckets/b1/events/9223372036854775807",
       "/api/0/buckets/<bucket_id>/events/<int:event_id>",
       {{"bucket_id", "b1"}, {"event_id", "9223372036854775807"}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto m = r.match(tc.method, tc.path);
    EXPECT_EQ(m.route ? m.route->path : "", tc.route);
    if (m.route) {
      EXPECT_EQ(m.params, tc.params);
    }
  }
}

// Bad text in a segment throws instead of counting as a miss. %C0%AF is an overlong slash,
// %ED%A0%80 a surrogate, %F4%90%80%80 lies just above U+10FFFF and %E2%82 stops one byte short of
// a three-byte character. %zz and %4 are broken escapes, and the last path holds a raw invalid
// byte with no escape at all.
TEST(Router, SegmentsThatAreNotUtf8OrMalformedAre400) {
  const Router r = table();
  for (const std::string path :
       {"/api/0/buckets/bad%FFutf8", "/api/0/buckets/%C0%AF", "/api/0/buckets/%ED%A0%80",
        "/api/0/buckets/%F4%90%80%80", "/api/0/buckets/%E2%82", "/api/0/buckets/%zz",
        "/api/0/buckets/%4", "/api/0/buckets/b\xFF"}) {
    SCOPED_TRACE(path);
    try {
      (void)r.match("GET", path);
      ADD_FAILURE() << "matched";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.status(), 400);
    }
  }
}

// A null route with a non-empty list means the path exists under other methods; a null route with
// an empty list means no template fits the path.
TEST(Router, OtherMethodsOfAMatchingPathAreListed) {
  const Router r = table();
  const auto m = r.match("DELETE", "/api/0/buckets/b1");
  EXPECT_EQ(m.route, nullptr);
  EXPECT_EQ(m.allowed_methods, (std::vector<std::string>{"GET", "POST"}));
  EXPECT_TRUE(r.match("DELETE", "/api/0/nothing").allowed_methods.empty());
}

// The three refusals are a method and path already in the table, a path without its leading slash,
// and a parameter without a name.
TEST(Router, RefusesBadTemplatesAndDuplicates) {
  Router r = table();
  const auto ok = [](const RestRequest&) { return RestResponse::json(nullptr); };
  EXPECT_THROW(r.add({.method = "GET", .path = "/api/0/buckets/", .handler = ok}),
               std::invalid_argument);
  EXPECT_THROW(r.add({.method = "GET", .path = "api/0", .handler = ok}), std::invalid_argument);
  EXPECT_THROW(r.add({.method = "GET", .path = "/api/<>", .handler = ok}), std::invalid_argument);
}

// The content type decides 415 whatever the body holds, so {} sent as text/plain is refused
// although it is valid JSON; a body that cannot be decoded gives 400. Nesting depth counts
// structure and not characters: 300 open brackets are too deep, but the same 300 inside a string
// pass.
TEST(RestRequestJson, DecodesOnceAndRefusesWhatIsNotJson) {
  struct Case {
    std::string name, content_type, body;
    int status;  // 0: decodes
  };
  const std::vector<Case> cases = {
      {"json", "application/json", R"({"a": 1})", 0},
      {"json with charset", "application/json; charset=utf-8", "[1]", 0},
      {"vendor json", "application/vnd.x+json", "1", 0},
      {"no content type", "", "null", 0},
      {"text", "text/plain", "{}", 415},
      {"form", "application/x-www-form-urlencoded", "a=1", 415},
      {"empty", "application/json", "  ", 400},
      {"malformed", "application/json", "{\"a\":", 400},
      {"too deep", "application/json", std::string(300, '[') + std::string(300, ']'), 400},
      {"deep brackets inside a string are text", "application/json",
       "\"" + std::string(300, '[') + "\"", 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    httplib::Request http;
    // An empty content_type means the header is absent, not present with an empty value.
    if (!tc.content_type.empty()) http.set_header("Content-Type", tc.content_type);
    http.body = tc.body;
    const RestRequest req(http, {});
    if (tc.status == 0) {
      // Addresses are compared because a second decoding would give an equal value in another
      // object.
      EXPECT_EQ(&req.json(), &req.json());  // decoded once, kept
    } else {
      try {
        (void)req.json();
        ADD_FAILURE() << "decoded";
      } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), tc.status);
      }
    }
  }
}

}  // namespace
}  // namespace hl::server
