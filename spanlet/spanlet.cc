/*
 * Compares and combines time spans through their two end instants. Spans that merely touch, such
 * as [0, 5] and [5, 10], have no gap and can be joined, yet don't overlap; union_with() relies on
 * gap() for that test.
 */
#include "spanlet/spanlet.h"

#include <algorithm>

#include "core/errors.h"

namespace hl::spanlet {

bool Spanlet::overlaps(const Spanlet& other) const {
  return (start_ <= other.start_ && other.start_ < end_) ||
         (start_ < other.end_ && other.end_ <= end_) || other.contains(*this);
}

bool Spanlet::contains(const Spanlet& other) const {
  return start_ <= other.start_ && other.end_ <= end_;
}

bool Spanlet::contains(core::Timestamp t) const { return start_ <= t && t <= end_; }

// Containment must be tested first: for [0, 10] and [2, 4] the next test also holds and would
// return [2, 10].
std::optional<Spanlet> Spanlet::intersection(const Spanlet& other) const {
  if (contains(other)) return other;
  if (start_ <= other.start_ && other.start_ < end_) return Spanlet{other.start_, end_};
  if (start_ < other.end_ && other.end_ <= end_) return Spanlet{start_, other.end_};
  if (other.contains(*this)) return *this;
  return std::nullopt;
}

// A zero-length span can be adjacent and overlap at once, as [5, 5] does with [5, 10].
bool Spanlet::adjacent(const Spanlet& other) const {
  return start_ == other.end_ || end_ == other.start_;
}

std::optional<Spanlet> Spanlet::gap(const Spanlet& other) const {
  if (end_ < other.start_) return Spanlet{end_, other.start_};
  if (other.end_ < start_) return Spanlet{other.end_, start_};
  return std::nullopt;
}

Spanlet Spanlet::union_with(const Spanlet& other) const {
  if (gap(other)) throw core::ValueError("Spanlets must not have a gap if they are to be unioned");
  return Spanlet{std::min(start_, other.start_), std::max(end_, other.end_)};
}

std::string Spanlet::to_string() const {
  return "<Spanlet(start=" + core::format_log(start_) + ", end=" + core::format_log(end_) + ")>";
}

}  // namespace hl::spanlet
