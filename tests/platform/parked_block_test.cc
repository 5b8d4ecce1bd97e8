// The parked block: taken only by an array it fits without wasting more
// than half of it, once, and replaced or released otherwise.
#include <cstring>
#include <new>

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

}  // namespace
}  // namespace bcpolar
