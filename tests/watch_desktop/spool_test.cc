// The spool: order, merging as the server would, the size cap and survival across restarts.
#include "watchers/common/spool.h"

#include <gtest/gtest.h>

#include "tests/testing/testing.h"

namespace hl::watch {
namespace {

using hl::testing::secs;
using hl::testing::TempDir;
using hl::testing::ts;

Heartbeat beat(const std::string& bucket, const char* iso, const std::string& app,
               double duration = 0, double pulsetime = 2) {
  return {bucket, core::Event(ts(iso), secs(duration), {{"app", app}}), secs(pulsetime)};
}

// Entries as "bucket app start+duration" for readable comparisons.
std::vector<std::string> listing(const Spool& spool) {
  std::vector<std::string> out;
  for (const auto& e : spool.oldest(1000)) {
    const auto& ev = e.heartbeat.event;
    out.push_back(e.heartbeat.bucket + " " + ev.data()["app"].get<std::string>() + " " +
                  core::format_iso(ev.timestamp()).substr(11, 8) + "+" +
                  std::to_string(core::duration_to_seconds(ev.duration())).substr(0, 4));
  }
  return out;
}

TEST(Spool, KeepsOrderAndMergesLikeTheServer) {
  struct Case {
    const char* name;
    std::vector<Heartbeat> pushed;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"equal data inside the pulse window merge",
       {beat("w", "2024-01-01T10:00:00Z", "a"), beat("w", "2024-01-01T10:00:01Z", "a"),
        beat("w", "2024-01-01T10:00:02.5Z", "a")},
       {"w a 10:00:00+2.50"}},
      {"a change starts a new entry; the old one is not extended",
       {beat("w", "2024-01-01T10:00:00Z", "a"), beat("w", "2024-01-01T10:00:01Z", "b"),
        beat("w", "2024-01-01T10:00:02Z", "a")},
       {"w a 10:00:00+0.00", "w b 10:00:01+0.00", "w a 10:00:02+0.00"}},
      {"a gap past the pulse window starts a new entry",
       {beat("w", "2024-01-01T10:00:00Z", "a"), beat("w", "2024-01-01T10:00:05Z", "a")},
       {"w a 10:00:00+0.00", "w a 10:00:05+0.00"}},
      {"buckets merge on their own, interleaved, in order of arrival",
       {beat("w", "2024-01-01T10:00:00Z", "a"), beat("k", "2024-01-01T10:00:00Z", "x", 3),
        beat("w", "2024-01-01T10:00:01Z", "a"), beat("k", "2024-01-01T10:00:04Z", "x")},
       {"w a 10:00:00+1.00", "k x 10:00:00+4.00"}},
      {"a heartbeat before the last entry's start does not merge",
       {beat("w", "2024-01-01T10:00:05Z", "a"), beat("w", "2024-01-01T10:00:04Z", "a")},
       {"w a 10:00:05+0.00", "w a 10:00:04+0.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Spool spool((dir.path() / "spool.sqlite").string());
    for (const auto& hb : c.pushed) spool.push(hb);
    EXPECT_EQ(listing(spool), c.expected);
    EXPECT_EQ(spool.size(), c.expected.size());
  }
}

TEST(Spool, RemovesSentEntriesAndSurvivesARestart) {
  TempDir dir;
  const std::string path = (dir.path() / "spool.sqlite").string();
  {
    Spool spool(path);
    spool.push(beat("w", "2024-01-01T10:00:00Z", "a"));
    spool.push(beat("w", "2024-01-01T10:00:01Z", "b"));
    spool.push(beat("w", "2024-01-01T10:00:02Z", "c"));
    spool.remove(spool.oldest(1).front().id);
    spool.remove(12345);  // unknown: nothing happens
  }
  Spool again(path);
  EXPECT_EQ(again.size(), 2u);
  EXPECT_EQ(listing(again), (std::vector<std::string>{"w b 10:00:01+0.00", "w c 10:00:02+0.00"}));
  // New entries go after the old ones, and a pulse time survives the file.
  again.push(beat("w", "2024-01-01T10:00:03Z", "c", 0, 7));
  const auto entries = again.oldest(10);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_LT(entries[0].id, entries[1].id);
  EXPECT_EQ(entries[1].heartbeat.pulsetime, secs(2));
  EXPECT_EQ(entries[1].heartbeat.event.duration(), secs(1));
}

TEST(Spool, FullSpoolMergesTheOldestIntoTheNextOfItsBucketWithALogLine) {
  TempDir dir;
  hl::testing::LogCapture log;
  Spool spool((dir.path() / "spool.sqlite").string(), 3);
  spool.push(beat("w", "2024-01-01T10:00:00Z", "a", 1));
  spool.push(beat("k", "2024-01-01T10:00:00Z", "x", 1));
  spool.push(beat("w", "2024-01-01T10:00:10Z", "b", 1));
  spool.push(beat("w", "2024-01-01T10:00:20Z", "c", 1));
  // "a" (the oldest) went into "b", which now spans from a's start to b's end.
  EXPECT_EQ(listing(spool), (std::vector<std::string>{"k x 10:00:00+1.00", "w b 10:00:00+11.0",
                                                      "w c 10:00:20+1.00"}));
  EXPECT_EQ(log.count("Spool full (3 heartbeats): merged the oldest heartbeat of w"), 1);
  // Next the oldest is "x", alone in its bucket: dropped, with a line that says so.
  spool.push(beat("w", "2024-01-01T10:00:30Z", "d", 1));
  EXPECT_EQ(listing(spool), (std::vector<std::string>{"w b 10:00:00+11.0", "w c 10:00:20+1.00",
                                                      "w d 10:00:30+1.00"}));
  EXPECT_EQ(log.count("Spool full (3 heartbeats): dropped the oldest heartbeat of k"), 1);
}

TEST(Spool, UnusablePathThrows) {
  TempDir dir;
  EXPECT_THROW(Spool((dir.path() / "missing" / "spool.sqlite").string()), SpoolError);
}

}  // namespace
}  // namespace hl::watch
