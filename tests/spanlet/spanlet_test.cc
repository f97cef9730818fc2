/*
 * Pins down Spanlet's interval rules at their boundaries, where touching spans, zero-length spans
 * and reversed arguments are easy to get wrong. Spans are built from second offsets on one shared
 * origin, so expected results read as plain numbers. The table-driven tests give each row a trace
 * name that shows up on failure, and several rows repeat a case with the operands swapped to check
 * symmetry.
 */
#include "spanlet/spanlet.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "tests/testing/testing.h"

namespace hl::spanlet {
namespace {

// [a, b] in seconds from a common origin.
Spanlet sp(double a, double b) {
  // The origin cancels out when spans are compared with each other, but TextForm spells this date
  // out in its expected strings.
  const core::Timestamp origin = testing::ts("2018-01-01T00:00:00Z");
  return Spanlet{origin + testing::secs(a), origin + testing::secs(b)};
}

struct Pair {
  const char* name;
  Spanlet a;
  Spanlet b;
};

TEST(Spanlet, Intersection) {
  struct Case {
    const char* name;
    Spanlet a;
    Spanlet b;
    // No value differs from a zero-length result: sp(0, 10) meets the point sp(10, 10) in sp(10,
    // 10), yet meets sp(10, 20) in nothing, though both share instant 10.
    std::optional<Spanlet> expected;
  };
  const Case cases[] = {
      {"overlap from the left", sp(0, 10), sp(5, 15), sp(5, 10)},
      {"overlap from the right", sp(5, 15), sp(0, 10), sp(5, 10)},
      {"contains", sp(0, 10), sp(2, 3), sp(2, 3)},
      {"contained", sp(2, 3), sp(0, 10), sp(2, 3)},
      {"equal", sp(0, 10), sp(0, 10), sp(0, 10)},
      {"touching", sp(0, 10), sp(10, 20), std::nullopt},
      {"touching from the right", sp(10, 20), sp(0, 10), std::nullopt},
      {"zero length at the end", sp(0, 10), sp(10, 10), sp(10, 10)},
      {"zero length within, reversed", sp(10, 10), sp(0, 10), sp(10, 10)},
      {"zero length at the start", sp(0, 10), sp(0, 0), sp(0, 0)},
      {"apart", sp(0, 10), sp(11, 12), std::nullopt},
      {"two equal points", sp(5, 5), sp(5, 5), sp(5, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = c.a.intersection(c.b);
    // Must be an ASSERT: with a mismatch, *c.expected below could dereference an empty optional.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.expected) << got->to_string();
    }
    EXPECT_EQ(c.a.intersects(c.b), c.expected.has_value());
    EXPECT_EQ(c.a.overlaps(c.b), c.expected.has_value());
  }
}

TEST(Spanlet, ContainsBothEnds) {
  const Spanlet s = sp(0, 10);
  EXPECT_TRUE(s.contains(s.start()));
  EXPECT_TRUE(s.contains(s.end()));
  // One Duration tick is a microsecond, so this is the nearest instant outside the closed end.
  EXPECT_FALSE(s.contains(s.end() + core::Duration{1}));
  EXPECT_FALSE(s.contains(s.start() - core::Duration{1}));
  EXPECT_TRUE(s.contains(sp(10, 10)));
  EXPECT_TRUE(s.contains(sp(0, 10)));
  EXPECT_FALSE(s.contains(sp(9, 11)));
  EXPECT_FALSE(s.contains(sp(-1, 1)));
}

TEST(Spanlet, Gap) {
  struct Case {
    const char* name;
    Spanlet a;
    Spanlet b;
    std::optional<Spanlet> expected;
  };
  const Case cases[] = {
      {"touching", sp(0, 10), sp(10, 20), std::nullopt},
      {"apart", sp(0, 10), sp(11, 20), sp(10, 11)},
      {"apart, reversed", sp(11, 20), sp(0, 10), sp(10, 11)},
      {"overlapping", sp(0, 10), sp(5, 20), std::nullopt},
      {"contained", sp(0, 10), sp(2, 3), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Optionals compare whole, so two empty ones match. Touching spans give no gap rather than an
    // empty one.
    EXPECT_EQ(c.a.gap(c.b), c.expected);
  }
}

TEST(Spanlet, Union) {
  EXPECT_EQ(sp(0, 10).union_with(sp(10, 20)), sp(0, 20));
  EXPECT_EQ(sp(10, 20).union_with(sp(0, 10)), sp(0, 20));
  // The later end wins, not the second operand's: 0-10 with 2-3 stays 0-10.
  EXPECT_EQ(sp(0, 10).union_with(sp(2, 3)), sp(0, 10));
  EXPECT_EQ(sp(2, 3).union_with(sp(0, 10)), sp(0, 10));
  try {
    (void)sp(0, 10).union_with(sp(11, 20));
    ADD_FAILURE() << "a union across a gap must fail";
  } catch (const core::ValueError& e) {
    EXPECT_STREQ(e.what(), "Spanlets must not have a gap if they are to be unioned");
  }
}

TEST(Spanlet, Adjacent) {
  const Pair adjacent[] = {
      {"end meets start", sp(0, 10), sp(10, 20)},
      {"start meets end", sp(10, 20), sp(0, 10)},
      {"two equal points", sp(5, 5), sp(5, 5)},
  };
  for (const auto& c : adjacent) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.a.adjacent(c.b));
  }
  // Adjacency needs one span's end to equal the other's start. Equal spans share both ends and
  // still fail: 10 is not 0.
  const Pair not_adjacent[] = {
      {"equal spans", sp(0, 10), sp(0, 10)},
      {"apart", sp(0, 10), sp(11, 20)},
      {"overlapping", sp(0, 10), sp(5, 20)},
  };
  for (const auto& c : not_adjacent) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.a.adjacent(c.b));
  }
}

TEST(Spanlet, OrderingLooksAtStartsOnly) {
  EXPECT_TRUE(sp(0, 100) < sp(1, 2));
  EXPECT_FALSE(sp(1, 2) < sp(0, 100));
  // Equal starts make neither span less, yet the spans are unequal, so a tie under < must not be
  // taken for equality.
  EXPECT_FALSE(sp(0, 1) < sp(0, 2));
  EXPECT_FALSE(sp(0, 2) < sp(0, 1));
  EXPECT_FALSE(sp(0, 1) == sp(0, 2));
}

TEST(Spanlet, ReversedSpanKeepsItsEnds) {
  // Ends are neither swapped nor rejected, so the length is 5 - 10 = -5 seconds.
  const Spanlet s = sp(10, 5);
  EXPECT_EQ(s.duration(), testing::secs(-5));
  EXPECT_EQ(s.end() - s.start(), testing::secs(-5));
  EXPECT_FALSE(s.contains(sp(6, 7)));
}

TEST(Spanlet, TextForm) {
  // The fraction is left out when zero and otherwise padded to six digits.
  EXPECT_EQ(sp(0, 0.25).to_string(),
            "<Spanlet(start=2018-01-01 00:00:00+00:00, end=2018-01-01 00:00:00.250000+00:00)>");
  const Spanlet micro{testing::ts("2018-01-01T00:00:00Z"),
                      testing::ts("2018-01-01T00:00:00Z") + core::Duration{1}};
  EXPECT_EQ(micro.to_string(),
            "<Spanlet(start=2018-01-01 00:00:00+00:00, end=2018-01-01 00:00:00.000001+00:00)>");
}

}  // namespace
}  // namespace hl::spanlet
