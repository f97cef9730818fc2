// Test helpers for the period transforms: events written as [a, b] in seconds from a common
// origin, and a snapshot that tells whether the caller's events changed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/models.h"
#include "tests/testing/testing.h"

namespace hl::transform::test {

inline core::Timestamp origin() { return testing::ts("2021-01-01T00:00:00Z"); }

// An event from a to b seconds after the origin.
inline core::EventPtr span(double a, double b, core::Json data = core::Json::object(),
                           core::Json id = nullptr) {
  return core::make_event(origin() + testing::secs(a), testing::secs(b - a), std::move(data),
                          std::move(id));
}

using Spans = std::vector<std::pair<double, double>>;

// The [a, b] of every event, in list order.
inline Spans spans_of(const core::EventList& events) {
  Spans out;
  for (const auto& e : events) {
    out.emplace_back(core::duration_to_seconds(e->timestamp() - origin()),
                     core::duration_to_seconds(e->end() - origin()));
  }
  return out;
}

// A deep copy of a list, with ids, to compare the caller's events against after a call.
class Snapshot {
 public:
  explicit Snapshot(const core::EventList& events)
      : original_(events), copy_(core::deep_copy(events)) {}

  // True when the list holds the same objects in the same order and none of them changed.
  [[nodiscard]] ::testing::AssertionResult unchanged() const {
    if (original_.size() != copy_.size()) return ::testing::AssertionFailure() << "size changed";
    for (std::size_t i = 0; i < copy_.size(); ++i) {
      const core::Event& now = *original_[i];
      const core::Event& before = *copy_[i];
      if (!(now == before) || now.id() != before.id() ||
          now.data().dump() != before.data().dump()) {
        return ::testing::AssertionFailure()
               << "event " << i << " changed: " << before.repr() << " -> " << now.repr();
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  const core::EventList& original_;
  core::EventList copy_;
};

// Hands `transform` a fresh copy of `events` as a list to give up (an rvalue), the copy's first
// event held by another list as well, as a query variable would hold it. Returns the result;
// fails the test when that event changed or is part of the result.
template <typename Transform>
core::EventList given_up(const core::EventList& events, Transform&& transform) {
  core::EventList list = core::deep_copy(events);
  core::EventList elsewhere;
  if (!list.empty()) elsewhere.push_back(list.front());
  const Snapshot before(elsewhere);
  core::EventList result = transform(std::move(list));
  EXPECT_TRUE(before.unchanged());
  for (const auto& e : result) {
    for (const auto& held : elsewhere) EXPECT_NE(e.get(), held.get());
  }
  return result;
}

}  // namespace hl::transform::test
