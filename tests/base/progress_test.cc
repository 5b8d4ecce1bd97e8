/*
 * Checks PROGRESS, GaugePosition and ShowCaption against a fake gauge that records what it
 * receives and answers with a chosen cancel flag. The fakes are plain functions, so they share
 * their records through globals that SetUp clears before each test. The caller keeps lastPosition
 * between steps, and its value decides whether the gauge is called.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "base/gauge.h"

namespace bcpolar {
namespace {

// A fake gauge that records every call and sets the flag it is told to.
std::vector<int32_t> g_positions;
std::vector<std::string> g_captionBuffers;  // the 70 bytes UPDATE received
int32_t g_flagToReturn = 0;

void FakeUpdate(const char* caption, int32_t* cancelFlag) {
  // Copies exactly 70 bytes instead of stopping at the NUL, so the padding behind it can be
  // checked.
  g_captionBuffers.emplace_back(caption, 70);
  *cancelFlag = g_flagToReturn;
}

void FakeGauge(const int32_t* position, int32_t* cancelFlag) {
  g_positions.push_back(*position);
  *cancelFlag = g_flagToReturn;
}

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_positions.clear();
    g_captionBuffers.clear();
    g_flagToReturn = 0;
    run_.gauge = &gauge_;
  }

  void Step(int32_t first, int32_t last, int32_t current, int32_t* lastPosition,
            int32_t* flag) {
    PROGRESS(&run_, &first, &last, &current, lastPosition, flag);
  }

  FunctionGauge gauge_{GaugeBinding{FakeUpdate, FakeGauge}};
  RunContext run_;
};

// The position is the covered share of the loop's span in thousandths: for 1 to 7 at 2, 1/6 gives
// 166.67 and so 167. The last case has a span of 4294967295, too wide for int32_t.
TEST_F(ProgressTest, PositionRoundsHalfAwayFromZero) {
  struct {
    int32_t first, last, current, position;
  } cases[] = {
      {1, 2001, 2, 1},  // 0.5
      {1, 2001, 0, -1},  // -0.5
      {1, 3, 2, 500},
      {1, 3, 1, 0},
      {1, 3, 3, 1000},
      {1, 2001, 1, 0},
      {1, 2001, 2001, 1000},
      {1, 7, 2, 167},  // 166.67
      {10, 1, 1, 1000},  // a loop that counts down
      {INT32_MIN, INT32_MAX, INT32_MAX, 1000},  // no integer overflow
  };
  for (const auto& c : cases)
    EXPECT_EQ(GaugePosition(c.first, c.last, c.current), c.position)
        << c.first << " " << c.last << " " << c.current;
}

// The span here is zero, which no share can be taken of; the untouched -1 shows that no position
// was stored.
TEST_F(ProgressTest, SingleValueLoopNeverCallsGauge) {
  int32_t lastPosition = -1;
  int32_t flag = 0;
  for (int32_t v : {5, 5, 5}) Step(5, 5, v, &lastPosition, &flag);
  EXPECT_TRUE(g_positions.empty());
  EXPECT_EQ(lastPosition, -1);
}

TEST_F(ProgressTest, CallsGaugeOncePerPositionChange) {
  int32_t lastPosition = -1;
  int32_t flag = 0;
  // Each step adds 0.5, so the positions run 0, 1, 1, 2, 2 and so on to 1000, which makes 1001
  // distinct ones. Starting from -1 lets position 0 count as a change.
  for (int32_t current = 1; current <= 2001; ++current) Step(1, 2001, current, &lastPosition, &flag);
  ASSERT_EQ(g_positions.size(), 1001u);
  for (size_t i = 0; i < g_positions.size(); ++i) EXPECT_EQ(g_positions[i], int32_t(i));
  EXPECT_EQ(lastPosition, 1000);

  // Repeating a position (the caller's loop standing still) calls nothing.
  Step(1, 2001, 2001, &lastPosition, &flag);
  EXPECT_EQ(g_positions.size(), 1001u);

  // A new pass with the same lastPosition starts again at 0.
  Step(1, 2001, 1, &lastPosition, &flag);
  ASSERT_EQ(g_positions.size(), 1002u);
  EXPECT_EQ(g_positions.back(), 0);
}

TEST_F(ProgressTest, FlagComesFromTheGaugeOnlyWhenCalled) {
  int32_t lastPosition = -1;
  int32_t flag = 0;
  g_flagToReturn = 1;
  Step(1, 3, 2, &lastPosition, &flag);
  EXPECT_EQ(flag, 1);
  g_flagToReturn = 0;
  // The fake gauge would write 0 here, so a surviving 7 proves that nothing touched the flag.
  flag = 7;
  Step(1, 3, 2, &lastPosition, &flag);  // same position: gauge not called
  EXPECT_EQ(flag, 7);
  EXPECT_EQ(g_positions, (std::vector<int32_t>{500}));
}

TEST_F(ProgressTest, WithoutGaugeStillTracksPosition) {
  run_.gauge = nullptr;
  int32_t lastPosition = -1;
  int32_t flag = 0;
  Step(1, 3, 2, &lastPosition, &flag);
  EXPECT_EQ(lastPosition, 500);
  EXPECT_EQ(flag, 0);
  ShowCaption(&run_, "Reading main matrix...", &flag);
  EXPECT_EQ(flag, 0);
}

TEST_F(ProgressTest, CaptionBufferIsTextNulThenBlanks) {
  int32_t flag = 0;
  g_flagToReturn = 1;
  ShowCaption(&run_, "Calculating axis 1", &flag);
  EXPECT_EQ(flag, 1);
  ShowCaption(&run_, std::string(100, 'x'), &flag);
  ShowCaption(&run_, "", &flag);
  ASSERT_EQ(g_captionBuffers.size(), 3u);
  // 18 characters and the NUL leave 51 blanks; 100 characters are cut to 69 so that the NUL still
  // fits.
  EXPECT_EQ(g_captionBuffers[0],
            std::string("Calculating axis 1") + '\0' + std::string(70 - 19, ' '));
  EXPECT_EQ(g_captionBuffers[1], std::string(69, 'x') + '\0');
  EXPECT_EQ(g_captionBuffers[2], std::string(1, '\0') + std::string(69, ' '));
}

}  // namespace
}  // namespace bcpolar
