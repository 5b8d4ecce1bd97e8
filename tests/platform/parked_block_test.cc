// The parked block: taken only by an array it fits without wasting more
// than half of it, once, and replaced or released otherwise; its touching
// threads never write to it once it is taken.
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "platform/allocation.h"

namespace bcpolar {
namespace {

ParkedBlock NewBlock(size_t bytes) { return ParkedBlock{::operator new(bytes), bytes}; }

TEST(ParkedBlockTest, TakenOnceByAnArrayItFits) {
  const ParkedBlock block = NewBlock(1000);
  std::memset(block.data, 7, block.bytes);
  ParkLargeBlock(block, 1);
  EXPECT_EQ(TakeParkedBlock(1001).data, nullptr);  // too small for it
  EXPECT_EQ(TakeParkedBlock(499).data, nullptr);   // more than half left over
  const ParkedBlock taken = TakeParkedBlock(500);
  EXPECT_EQ(taken.data, block.data);
  EXPECT_EQ(taken.bytes, 1000u);
  EXPECT_EQ(static_cast<unsigned char*>(taken.data)[999], 7);  // the same memory
  EXPECT_EQ(TakeParkedBlock(500).data, nullptr);  // taken only once
  ::operator delete(taken.data);
}

TEST(ParkedBlockTest, ASecondBlockOrAReleaseFreesTheOneParked) {
  // The first block is freed (a leak checker would see it otherwise).
  ParkLargeBlock(NewBlock(64), 1);
  const ParkedBlock second = NewBlock(128);
  ParkLargeBlock(second, 1);
  const ParkedBlock taken = TakeParkedBlock(64);  // fits either: the second is there
  EXPECT_EQ(taken.data, second.data);
  ParkLargeBlock(taken, 1);
  ReleaseParkedBlock(1);
  EXPECT_EQ(TakeParkedBlock(64).data, nullptr);
  WaitForBackgroundFrees();
}

TEST(ParkedBlockTest, TouchingStopsWhenTheBlockIsTaken) {
  // 64 MB: the touchers are still at work when the block is taken at once,
  // and a page's first float written after the take must stay as written.
  constexpr size_t kBytes = size_t{64} << 20;
  const size_t floats = kBytes / sizeof(float);
  for (int round = 0; round < 3; ++round) {
    ParkLargeBlock(NewBlock(kBytes), 1, 8);
    const ParkedBlock taken = TakeParkedBlock(kBytes);
    ASSERT_NE(taken.data, nullptr);
    float* values = static_cast<float*>(taken.data);
    for (size_t i = 0; i < floats; i += 1024) values[i] = 1.0f;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    size_t changed = 0;
    for (size_t i = 0; i < floats; i += 1024) changed += values[i] != 1.0f;
    EXPECT_EQ(changed, 0u);
    ::operator delete(taken.data);
  }
  // A block released while it is touched is freed after its touchers end.
  ParkLargeBlock(NewBlock(kBytes), 1, 8);
  ReleaseParkedBlock(1);
  WaitForBackgroundFrees();
}

}  // namespace
}  // namespace bcpolar
