// The data generator: deterministic days, sound event lists, and an export document that the
// server can import.
#include "bench/gen/generator.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/testing/testing.h"

namespace hl::gen {
namespace {

using namespace std::chrono_literals;
using testing::ts;

// A real Monday, held as midnight UTC. Counting seven days from it covers each weekday and the
// weekend once.
constexpr std::chrono::sys_days MONDAY{2024y / 3 / 4};

TEST(SimulateDay, SameSeedAndDaySameEvents) {
  const auto a = simulate_day(MONDAY, 1);
  const auto b = simulate_day(MONDAY, 1);
  const auto c = simulate_day(MONDAY, 2);
  // Equal sizes are required first, because the loop indexes both lists by the length of the
  // first.
  ASSERT_EQ(a.window.size(), b.window.size());
  for (std::size_t i = 0; i < a.window.size(); ++i) ASSERT_EQ(a.window[i], b.window[i]);
  // Both seeds are fixed, so this either holds on every run or on none; it is not a matter of
  // chance.
  EXPECT_NE(a.window.size(), c.window.size()) << "another seed, another day";
}

TEST(SimulateDay, ListsAreOrderedWithoutOverlapsAndInsideTheDay) {
  for (int d = 0; d < 7; ++d) {
    const auto day = MONDAY + std::chrono::days{d};
    SCOPED_TRACE(d);
    const auto activity = simulate_day(day, 1);
    for (const auto* list : {&activity.window, &activity.afk, &activity.web}) {
      ASSERT_FALSE(list->empty());
      EXPECT_GE(list->front().timestamp(), core::Timestamp{day});
      // An event may end exactly at the next midnight, but not later.
      EXPECT_LE(list->back().end(), core::Timestamp{day + std::chrono::days{1}});
      for (std::size_t i = 1; i < list->size(); ++i) {
        // Neighbours may touch, with one ending at the instant the next starts. Only a real
        // overlap fails.
        ASSERT_LE((*list)[i - 1].end(), (*list)[i].timestamp()) << (*list)[i].repr();
        ASSERT_GT((*list)[i].duration(), core::Duration{0});
      }
    }
    // The afk bucket covers the whole day.
    core::Duration covered{0};
    // The events were just shown to stay inside the day without overlapping, so a sum of exactly
    // 24 hours leaves no room for a gap.
    for (const auto& e : activity.afk) covered += e.duration();
    EXPECT_EQ(covered, std::chrono::days{1});
  }
}

TEST(SimulateDay, AboutTenThousandEventsADayOnAverage) {
  std::size_t total = 0;
  // Fourteen days are two full weeks, so quiet and busy weekdays enter the average in their
  // natural proportion.
  for (int d = 0; d < 14; ++d) {
    const auto activity = simulate_day(MONDAY + std::chrono::days{d}, 1);
    total += activity.window.size() + activity.afk.size() + activity.web.size();
  }
  EXPECT_GT(total / 14, 8'000u);
  EXPECT_LT(total / 14, 13'000u);
}

TEST(SimulateDay, WindowActivityMostlyFallsInsideNotAfkTime) {
  const auto activity = simulate_day(MONDAY, 3);
  core::Duration window{0};
  core::Duration inside{0};
  for (const auto& w : activity.window) {
    window += w.duration();
    // Adds up how much of each window event lies in not-afk time. A window from 10:00 to 10:10
    // against a not-afk event from 10:05 to 11:00 adds five minutes. Since afk events do not
    // overlap, no time is counted twice and the share cannot exceed 1.
    for (const auto& a : activity.afk) {
      if (a.data()["status"] != "not-afk") continue;
      const auto from = std::max(w.timestamp(), a.timestamp());
      const auto to = std::min(w.end(), a.end());
      if (to > from) inside += to - from;
    }
  }
  // The counts are converted first, as dividing the integers would round any share below 1 down to
  // 0.
  EXPECT_GT(static_cast<double>(inside.count()) / static_cast<double>(window.count()), 0.9);
}

TEST(SimulateDay, NothingAtOrAfterTheCutOff) {
  // The cut falls on half a second, so a generator that rounds the limit to whole seconds would
  // miss it.
  const auto cut = ts("2024-03-04T10:00:00.5Z");
  const auto activity = simulate_day(MONDAY, 1, cut);
  for (const auto* list : {&activity.window, &activity.afk, &activity.web}) {
    ASSERT_FALSE(list->empty());
    EXPECT_LE(list->back().end(), cut);
  }
  EXPECT_EQ(activity.afk.back().end(), cut) << "the running event is cut, not dropped";
}

TEST(WriteExport, DocumentWithThreeBucketsNewestFirst) {
  std::ostringstream out;
  // Two days ending on Monday 4 March means 3 and 4 March, hence the creation time at midnight on
  // the 3rd.
  write_export(out, {.days = 2, .last_day = MONDAY, .seed = 1, .host = "box"});
  const core::Json doc = core::Json::parse(out.str());
  const auto& buckets = doc.at("buckets");
  ASSERT_EQ(buckets.size(), 3u);
  const std::pair<const char*, const char*> expected[] = {
      {"hl-watcher-window_box", "currentwindow"},
      {"hl-watcher-afk_box", "afkstatus"},
      {"hl-watcher-web_box", "web.tab.current"}};
  for (const auto& [id, type] : expected) {
    SCOPED_TRACE(id);
    const auto& b = buckets.at(id);
    EXPECT_EQ(b.at("id"), id);
    EXPECT_EQ(b.at("type"), type);
    EXPECT_EQ(b.at("hostname"), "box");
    EXPECT_EQ(b.at("created"), "2024-03-03T00:00:00+00:00");
    const auto& events = b.at("events");
    ASSERT_GT(events.size(), 10u);
    // Events run from newest to oldest, so the first must belong to the last day. The loop carries
    // "previous" down the list, and afterwards it holds the oldest event, which must lie before 4
    // March.
    core::Event previous = core::Event::from_json(events[0]);
    EXPECT_GE(previous.timestamp(), ts("2024-03-04T00:00:00Z"));
    for (std::size_t i = 1; i < events.size(); ++i) {
      EXPECT_FALSE(events[i].contains("id"));
      const core::Event e = core::Event::from_json(events[i]);
      ASSERT_LE(e.timestamp(), previous.timestamp());
      previous = e;
    }
    EXPECT_LT(previous.timestamp(), ts("2024-03-04T00:00:00Z")) << "both days";
  }
  const auto& web = buckets.at("hl-watcher-web_box").at("events")[0].at("data");
  EXPECT_EQ(web.at("audible"), false);
  EXPECT_EQ(web.at("incognito"), false);
  EXPECT_TRUE(web.at("url").get<std::string>().starts_with("https://"));
}

}  // namespace
}  // namespace hl::gen
