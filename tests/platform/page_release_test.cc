// Giving a large array's pages back before it is freed: the whole pages
// inside it read 0 afterwards, the bytes that share a page with what lies
// around it keep their values, and the array is then freed as usual (the
// allocator's records beside it untouched).
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/allocation.h"

namespace bcpolar {
namespace {

TEST(PageReleaseTest, WholePagesInsideReadZeroAndTheArrayIsFreedAfter) {
  struct Case {
    size_t bytes;
    size_t offset;  // of the array from the start of its allocation
    int32_t threads;
  };
  const size_t large = kParallelReleaseBytes + 3 * 4096 + 123;  // not whole pages
  const Case cases[] = {
      {large, 0, 1},         {large, 1, 3},  {large, 4095, 15},
      {large * 5, 2048, 64},  // more threads than chunks
      {kParallelReleaseBytes - 1, 7, 4},  // too small: left as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes at +" + std::to_string(c.offset) + ", " +
                 std::to_string(c.threads) + " threads");
    std::unique_ptr<unsigned char[]> storage(new unsigned char[c.bytes + c.offset + 64]);
    unsigned char* array = storage.get() + c.offset;
    std::memset(storage.get(), 0xA5, c.bytes + c.offset + 64);
    ReturnPagesOnThreads(array, c.bytes, c.threads);

    const uintptr_t first = reinterpret_cast<uintptr_t>(array);
    // Pages of 4 KB at least: a larger page only widens the edges kept.
    const uintptr_t inside = (first + 4095) / 4096 * 4096;
    size_t zeros = 0;
    for (size_t k = 0; k < c.bytes + 64; ++k) {
      const uintptr_t at = first + k;
      const bool mayBeGiven = c.bytes >= kParallelReleaseBytes && k < c.bytes && at >= inside &&
                              at / 4096 < (first + c.bytes) / 4096;
      if (array[k] == 0) {
        ASSERT_TRUE(mayBeGiven) << "byte " << k << " of the array lost its value";
        ++zeros;
      } else {
        ASSERT_EQ(array[k], 0xA5) << "byte " << k;
      }
    }
    for (size_t k = 0; k < c.offset; ++k) ASSERT_EQ(storage[k], 0xA5) << "byte " << k << " before";
#if !defined(_WIN32)  // where pages cannot be given back, the array is only freed
    if (c.bytes >= kParallelReleaseBytes) {
      EXPECT_GT(zeros, c.bytes / 2) << "the pages were not given back";
    }
#endif
  }
}

TEST(PageReleaseTest, WorkArrayReturnsItsPagesThenReleases) {
  WorkArray<float> array;
  const size_t count = kParallelReleaseBytes / sizeof(float) * 2;
  ASSERT_EQ(array.AllocateFilled(count, 1.5f), 0);
  array.ReturnPages(4);
  EXPECT_EQ(array.size(), count);
  EXPECT_EQ(array.Release(), 0);
  EXPECT_EQ(array.data(), nullptr);
  WorkArray<float> empty;
  empty.ReturnPages(4);  // nothing to give back
  EXPECT_EQ(empty.Release(), 0);
}

std::atomic<int> g_freed{0};

// Frees given to a thread of their own have all been done once waited for,
// one after another; a large array released so reports its release as any
// other (the test seam's failure included), a small one is freed at once.
TEST(PageReleaseTest, BackgroundFreesAreDoneOnceWaitedFor) {
  g_freed = 0;
  for (int i = 0; i < 3; ++i) {
    unsigned char* array = new unsigned char[kParallelReleaseBytes + 5];
    std::memset(array, i + 1, kParallelReleaseBytes + 5);
    FreeInBackground(array, kParallelReleaseBytes + 5, 2, [](void* data) {
      delete[] static_cast<unsigned char*>(data);
      ++g_freed;
    });
  }
  WaitForBackgroundFrees();
  EXPECT_EQ(g_freed, 3);

  allocation_seam::Reset();
  WorkArray<float> large, small;
  ASSERT_EQ(large.AllocateFilled(kParallelReleaseBytes / sizeof(float), 2.0f), 0);
  ASSERT_EQ(small.AllocateFilled(10, 2.0f), 0);
  allocation_seam::FailReleaseAt(2);
  EXPECT_EQ(small.ReleaseInBackground(4), 0);
  EXPECT_EQ(large.ReleaseInBackground(4), kReleaseFailed);
  EXPECT_EQ(large.data(), nullptr);
  EXPECT_EQ(large.size(), 0u);
  EXPECT_EQ(allocation_seam::ReleaseCount(), 2);
  // A new large array waits for the old one's free.
  ASSERT_EQ(large.Allocate(kParallelReleaseBytes / sizeof(float)), 0);
  allocation_seam::Reset();
}

}  // namespace
}  // namespace bcpolar
