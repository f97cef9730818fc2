#include "server/zero_pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// An anonymous mapping of a few pages, each either written with a byte pattern, written with
// zeros (resident, holding nothing) or never touched.
enum class Fill { DATA, ZEROS, UNTOUCHED };

class Region {
 public:
  explicit Region(const std::vector<Fill>& fills)
      : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))), fills_(fills) {
    void* p = ::mmap(nullptr, page_ * fills.size(), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<unsigned char*>(p);
    for (std::size_t i = 0; i < fills.size(); ++i) {
      if (fills[i] == Fill::DATA) std::memset(page(i), static_cast<int>(0x40 + i), page_);
      if (fills[i] == Fill::ZEROS) std::memset(page(i), 0, page_);
    }
    // A page whose only non-zero byte is its last must stay: the check reads the whole page.
    if (fills.size() > 1 && fills[1] == Fill::DATA) {
      std::memset(page(1), 0, page_);
      page(1)[page_ - 1] = 0x41;
    }
  }
  ~Region() { ::munmap(base_, page_ * fills_.size()); }

  unsigned char* page(std::size_t i) { return base_ + i * page_; }
  std::vector<bool> resident() {
    std::vector<unsigned char> v(fills_.size());
    if (::mincore(base_, page_ * fills_.size(), v.data()) != 0) throw std::runtime_error("mincore");
    std::vector<bool> out;
    for (unsigned char c : v) out.push_back((c & 1) != 0);
    return out;
  }
  // Whether every page holds what it was written with (untouched and zero pages read as zeros).
  bool holds_what_was_written() {
    for (std::size_t i = 0; i < fills_.size(); ++i) {
      for (std::size_t b = 0; b < page_; ++b) {
        unsigned char expected = 0;
        if (fills_[i] == Fill::DATA) {
          expected = static_cast<unsigned char>(0x40 + i);
          if (i == 1) expected = b == page_ - 1 ? 0x41 : 0;
        }
        if (page(i)[b] != expected) return false;
      }
    }
    return true;
  }
  std::size_t page_size() const { return page_; }

 private:
  std::size_t page_;
  std::vector<Fill> fills_;
  unsigned char* base_ = nullptr;
};

const std::vector<Fill> FILLS = {Fill::DATA,  Fill::DATA,      Fill::ZEROS, Fill::ZEROS,
                                 Fill::DATA,  Fill::UNTOUCHED, Fill::ZEROS, Fill::DATA,
                                 Fill::ZEROS, Fill::UNTOUCHED};

TEST(ZeroPages, HandsBackOnlyPagesHoldingZeros) {
  Region region(FILLS);
  const auto result = hl::server::give_back_zero_pages();

  const auto resident = region.resident();
  for (std::size_t i = 0; i < FILLS.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    EXPECT_EQ(resident[i], FILLS[i] == Fill::DATA);
  }
  EXPECT_TRUE(region.holds_what_was_written());
  EXPECT_GE(result.given_back, 4 * region.page_size());  // at least this region's zero pages
  EXPECT_GE(result.checked, result.given_back + 4 * region.page_size());

  // A page handed back takes writes again like any other.
  region.page(2)[7] = 9;
  EXPECT_EQ(region.page(2)[7], 9);
  EXPECT_TRUE(region.resident()[2]);
}

TEST(ZeroPages, TheProgramsOwnMemoryStaysIntact) {
  // Zero-initialised static storage and the heap are looked at too; what they hold stays.
  static std::vector<unsigned char> kept_static(64 * 1024);
  std::vector<long> on_heap(100000);
  for (std::size_t i = 0; i < on_heap.size(); i += 1000) on_heap[i] = static_cast<long>(i) + 1;
  kept_static[40000] = 3;

  const auto result = hl::server::give_back_zero_pages();
  EXPECT_GT(result.checked, 0u);
  for (std::size_t i = 0; i < on_heap.size(); ++i)
    ASSERT_EQ(on_heap[i], i % 1000 == 0 ? static_cast<long>(i) + 1 : 0) << i;
  EXPECT_EQ(kept_static[40000], 3);
  EXPECT_EQ(kept_static[0], 0);
}

TEST(ZeroPages, NothingIsHandedBackWhileAnotherThreadRuns) {
  Region region(FILLS);
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread other([&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
  });
  const auto result = hl::server::give_back_zero_pages();
  {
    std::scoped_lock lock(m);
    done = true;
  }
  cv.notify_one();
  other.join();

  EXPECT_EQ(result.given_back, 0u);
  EXPECT_EQ(result.checked, 0u);
  const auto resident = region.resident();
  for (std::size_t i = 0; i < FILLS.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    EXPECT_EQ(resident[i], FILLS[i] != Fill::UNTOUCHED);
  }
}

}  // namespace
