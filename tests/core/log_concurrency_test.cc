/*
 * Has several threads log through one rotating file sink, then reads every file back to check that
 * each line is whole and no record is lost.
 */
#include <filesystem>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/log.h"
#include "tests/core/log_fixture.h"

namespace hl::core {
namespace {

namespace fs = std::filesystem;

class LogConcurrencyTest : public testing::LoggingTest {};

TEST_F(LogConcurrencyTest, RecordsFromManyThreadsNeverInterleave) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "c.log";
  // Small files so that rotation happens while the threads write.
  add_root_sink(std::make_shared<RotatingFileSink>(file.string(), 64 * 1024, 1000));
  constexpr int THREADS = 4;
  // In all 8000 records of more than 100 characters, over 800,000 bytes against a limit of 65,536
  // per file.
  constexpr int RECORDS = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t] {
      const auto log = get_logger("thread" + std::to_string(t));
      for (int i = 0; i < RECORDS; ++i) HL_INFO(log, "{}-{} {}", t, i, std::string(100, 'a' + t));
    });
  }
  for (auto& thread : threads) thread.join();
  // Comes after the joins and before the files are read, so nothing is still being written.
  remove_all_root_sinks();

  // A repeated group keeps its last match, so m[3] is the final letter of the run.
  const std::regex line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[INFO \]: (\d)-(\d+) ([a-d])+  \(thread(\d):\d+\))");
  std::set<std::string> seen;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    for (const auto& text : testing::split_lines(testing::read_file(entry.path()))) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(text, m, line)) << text;
      EXPECT_EQ(m[1], m[4]);
      EXPECT_EQ(m[3], std::string(1, static_cast<char>('a' + std::stoi(m[1]))));
      seen.insert(m[1].str() + "-" + m[2].str());
    }
  }
  // The set holds thread and record number pairs, so a lost record makes it smaller than 8000.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(THREADS * RECORDS));
}

}  // namespace
}  // namespace hl::core
