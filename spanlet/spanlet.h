// Spanlet: a time span from a start instant to an end instant, with the interval tests and
// operations that the period transforms need. A plain value: construction stores both ends
// unchanged (no normalisation, no check that end >= start; a reversed span has a negative
// duration and every test applies its comparisons to it as written).
//
//   Spanlet a{t0, t0 + 10s}, b{t0 + 5s, t0 + 15s};
//   a.intersection(b);   // [t0 + 5s, t0 + 10s]
//   a.gap(b);            // nothing: they overlap
//   a.union_with(b);     // [t0, t0 + 15s]
//
// Every operation is side-effect free and thread-safe on distinct or const objects.
#pragma once

#include <optional>
#include <string>

#include "core/time.h"

namespace hl::spanlet {

class Spanlet {
 public:
  Spanlet(core::Timestamp start, core::Timestamp end) : start_(start), end_(end) {}

  [[nodiscard]] core::Timestamp start() const { return start_; }
  [[nodiscard]] core::Timestamp end() const { return end_; }
  // end - start; negative for a reversed span.
  [[nodiscard]] core::Duration duration() const { return end_ - start_; }

  // True when start <= other.start < end, or start < other.end <= end, or `other` contains this
  // span. Spans that only touch do not overlap; a zero-length span within the other does.
  [[nodiscard]] bool overlaps(const Spanlet& other) const;
  // The same test as overlaps.
  [[nodiscard]] bool intersects(const Spanlet& other) const { return overlaps(other); }
  // start <= other.start and other.end <= end (both ends included).
  [[nodiscard]] bool contains(const Spanlet& other) const;
  // start <= t <= end (both ends included).
  [[nodiscard]] bool contains(core::Timestamp t) const;

  // The common part, or nothing. A returned span always counts, also with zero length: decide
  // whether spans intersect by whether a span came back, never by its duration.
  [[nodiscard]] std::optional<Spanlet> intersection(const Spanlet& other) const;
  // start == other.end or end == other.start.
  [[nodiscard]] bool adjacent(const Spanlet& other) const;
  // The span strictly between the two, or nothing when they touch or overlap. A returned gap
  // always has a positive duration.
  [[nodiscard]] std::optional<Spanlet> gap(const Spanlet& other) const;
  // From the earlier start to the later end. Throws core::ValueError "Spanlets must not have a
  // gap if they are to be unioned" when gap(other) returns a span.
  [[nodiscard]] Spanlet union_with(const Spanlet& other) const;

  // "<Spanlet(start=2018-01-01 00:00:00+00:00, end=...)>"; a 6-digit fraction follows the
  // seconds only when the sub-second part is not zero.
  [[nodiscard]] std::string to_string() const;

  // Both starts equal and both ends equal.
  bool operator==(const Spanlet& other) const = default;
  // Ordered by start only: spans with the same start are neither less nor greater.
  bool operator<(const Spanlet& other) const { return start_ < other.start_; }

 private:
  core::Timestamp start_;
  core::Timestamp end_;
};

}  // namespace hl::spanlet
