/*
 * Checks how split_url_events cuts the "url" string of an event into six "$" keys. The function
 * writes into the caller's event objects and returns a reference to the same list, so the first
 * test compares addresses as well as values. The second shows that events without a string under
 * "url" gain no keys.
 */
#include "transform/split_url_events.h"

#include <gtest/gtest.h>

#include "tests/transform/span_events.h"

namespace hl::transform {
namespace {

using core::EventList;
using core::Json;
using test::span;

TEST(SplitUrlEvents, WritesTheParts) {
  struct Case {
    const char* url;
    // $protocol, $domain, $path, $params, $options, $identifier
    std::array<const char*, 6> expected;
  };
  const Case cases[] = {
      {"https://www.example.com:8080/a/b;p?x=1#top",
       {"https", "example.com:8080", "/a/b", "p", "x=1", "top"}},
      {"HTTPS://WWW.Example.com/", {"https", "WWW.Example.com", "/", "", "", ""}},
      {"about:blank", {"about", "", "blank", "", "", ""}},
      {"host/path", {"", "", "host/path", "", "", ""}},
      {"http://user:pw@host.org:81", {"http", "user:pw@host.org:81", "", "", "", ""}},
      {"http://h/a;x/b;y;z", {"http", "h", "/a;x/b", "y;z", "", ""}},
      {"http://h/p?q#f?g#h", {"http", "h", "/p", "", "q", "f?g#h"}},
      {"http://h#frag", {"http", "h", "", "", "", "frag"}},
      {"http://h?a=1/b", {"http", "h", "", "", "a=1/b", ""}},
      {"file:///etc/hosts", {"file", "", "/etc/hosts", "", "", ""}},
      {"1http://x", {"", "", "1http://x", "", "", ""}},
      {"view-source:http://x", {"view-source", "", "http://x", "", "", ""}},
      {"", {"", "", "", "", "", ""}},
      {"www.", {"", "", "www.", "", "", ""}},
      {"http://www.", {"http", "", "", "", "", ""}},
  };
  const char* keys[] = {"$protocol", "$domain", "$path", "$params", "$options", "$identifier"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The old "$domain" must be overwritten, even by an empty string as for "about:blank".
    const EventList events = {span(0, 1, {{"url", c.url}, {"$domain", "old"}})};
    const auto first = events[0];
    // The result refers to the argument, so the argument must outlive it.
    const EventList& result = split_url_events(events);
    EXPECT_EQ(&result, &events) << "the caller's list itself";
    EXPECT_EQ(events[0].get(), first.get());
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(first->data()[keys[k]], c.expected[k]) << keys[k];
    }
    EXPECT_EQ(first->data()["url"], c.url);
  }
}

TEST(SplitUrlEvents, LeavesOtherEventsUntouched) {
  // In turn: no "url", a number, null and an array.
  const EventList events = {span(0, 1, {{"title", "x"}}), span(1, 2, {{"url", 5}}),
                            span(2, 3, {{"url", nullptr}}), span(3, 4, {{"url", {"a"}}})};
  const test::Snapshot before(events);
  (void)split_url_events(events);
  EXPECT_TRUE(before.unchanged());
}

}  // namespace
}  // namespace hl::transform
