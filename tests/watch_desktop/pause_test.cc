// The pause file: written by --pause, removed by --resume, read by the running watcher.
#include "watchers/common/pause.h"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/testing/testing.h"

namespace hl::watch {
namespace {

using hl::testing::secs;
using hl::testing::TempDir;
using hl::testing::ts;

TEST(Pause, FileContentDecidesThePause) {
  const auto now = ts("2024-05-01T10:00:00Z");
  struct Case {
    const char* name;
    std::optional<std::string> content;  // absent: no file
    bool paused;
  };
  const Case cases[] = {
      {"no file", std::nullopt, false},
      {"until resumed", "until resume\n", true},
      {"until later", "until " + std::to_string((now + secs(60)).time_since_epoch().count()), true},
      {"until a time that passed", "until " + std::to_string(now.time_since_epoch().count()),
       false},
      {"garbage", "pause please", false},
      {"bad number", "until 12x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = (dir.path() / "pause").string();
    if (c.content) std::ofstream(path) << *c.content;
    EXPECT_EQ(paused_at(read_pause(path), now), c.paused);
    EXPECT_EQ(PauseWatch(path).paused(now), c.paused);
  }
}

TEST(Pause, WatchSeesWritesAndRemovals) {
  TempDir dir;
  const std::string path = (dir.path() / "pause").string();
  const auto now = ts("2024-05-01T10:00:00Z");
  PauseWatch watch(path);
  EXPECT_FALSE(watch.paused(now));
  write_pause(path, std::nullopt);
  EXPECT_TRUE(watch.paused(now));
  write_pause(path, now + secs(30));
  EXPECT_TRUE(watch.paused(now + secs(29)));
  EXPECT_FALSE(watch.paused(now + secs(30)));
  write_pause(path, std::nullopt);
  EXPECT_TRUE(clear_pause(path));
  EXPECT_FALSE(watch.paused(now));
  EXPECT_FALSE(clear_pause(path));
}

}  // namespace
}  // namespace hl::watch
