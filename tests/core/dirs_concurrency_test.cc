/*
 * Starts several threads that ask for the same missing nested directory at once; each must get the
 * path, even if another thread creates a level first.
 */
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/dirs.h"
#include "tests/core/user_dirs_fixture.h"

namespace hl::core {
namespace {

class DirsConcurrencyTest : public testing::UserDirsTest {};

TEST_F(DirsConcurrencyTest, ThreadsCreatingTheSameDirectoryAllSucceed) {
  constexpr int THREADS = 8;
  // Each thread writes only its own slot, so no lock is needed.
  std::vector<std::string> results(THREADS);
  std::vector<std::string> errors(THREADS);
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([&, i] {
      // An exception leaving a thread would end the whole process.
      try {
        results[i] = get_data_dir("hl-server/a/b/c");
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < THREADS; ++i) {
    EXPECT_EQ(errors[i], "");
    EXPECT_EQ(results[i], (root() / "data/hourlight/hl-server/a/b/c").string());
  }
  EXPECT_TRUE(std::filesystem::is_directory(results[0]));
}

}  // namespace
}  // namespace hl::core
