// Threads that intern the same texts and change copies of events holding the shared objects at
// once: each sees its own changes only, and the shared objects stay as parsed. Run under
// ThreadSanitizer by the test command.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/models.h"
#include "core/shared_data.h"
#include "tests/testing/testing.h"

namespace hl::core {
namespace {

TEST(SharedDataConcurrency, ThreadsChangeOnlyTheirOwnCopies) {
  DataInterner table(/*capacity_bytes=*/512);  // small: the table is also cleared meanwhile
  constexpr int THREADS = 4;
  constexpr int ROUNDS = 2000;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < ROUNDS; ++i) {
        const std::string text = R"({"app": "a)" + std::to_string(i % 37) + "\"}";
        Event e = Event::with_shared_data(testing::ts("2024-01-01T00:00:00Z"), Duration{0},
                                          table.intern(text));
        Event copy = e;
        copy.mutable_data()["thread"] = t;
        if (dump_spaced(e.data()) != text) ++failures;
        if (copy.data()["thread"] != t) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace hl::core
