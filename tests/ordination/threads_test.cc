// Results with many threads are those of one thread, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "support/test_run.h"
#include "ordination/ordination.h"
#include "ordination_fixtures.h"
#include "support/temp_dir.h"

namespace bcpolar {
namespace {

using testing::RandomMatrix;
using testing::RecordingGauge;
using testing::Square;

bool SameState(const OrdinationState& a, const OrdinationState& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class ThreadsTest : public testing::WorkingDirectoryTest {
 protected:
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    RecordingGauge::Bind();
  }
  void TearDown() override {
    testing::SetTestThreads(0);
    RecordingGauge::Unbind();
    WorkingDirectoryTest::TearDown();
  }
  struct Outcome {
    int32_t result;
    OrdinationState state;
    std::vector<int32_t> positions;
  };
  // ENDPOINTS from a fixed starting state.
  Outcome Choose(int32_t threads, int32_t method, int32_t distanceMinimized, Square m) {
    testing::SetTestThreads(threads);
    testing::TestState() = OrdinationState{};
    RecordingGauge::positions.clear();
    std::vector<float> scratch(m.n);
    Outcome outcome;
    EndpointOutcome result = EndpointOutcome::kChosen;
    ENDPOINTS(testing::TestRun(), method, &result, distanceMinimized, m.data(), m.n,
              scratch.data(), &testing::TestState());
    outcome.result = testing::OutcomeCode(result);
    outcome.state = testing::TestState();
    outcome.positions = RecordingGauge::positions;
    return outcome;
  }
};

TEST_F(ThreadsTest, VarianceRegressionProgressAndCancelMatchOneThread) {
  Square m = RandomMatrix(41, 11, 2, 4);
  for (int32_t cancelAt : {-1, 500}) {
    RecordingGauge::cancelAtPosition = cancelAt;
    // Start each from the same gauge position: the first candidate then
    // sends 0.
    Choose(1, 2, 1, m);
    const Outcome one = Choose(1, 2, 1, m);
    Choose(1, 2, 1, m);
    const Outcome many = Choose(8, 2, 1, m);
    EXPECT_EQ(one.result, cancelAt < 0 ? 0 : 50);
    EXPECT_EQ(many.result, one.result);
    EXPECT_EQ(many.positions, one.positions);
    EXPECT_EQ(one.positions.front(), 0);
    EXPECT_EQ(one.positions.back(), cancelAt < 0 ? 1000 : 500);
    EXPECT_TRUE(SameState(many.state, one.state));
  }
}

TEST_F(ThreadsTest, UnorderedValuesChooseAsThePlainLoopDoes) {
  // Sums that are not numbers never compare; where one seeds a statistic
  // the choice depends on the order, which threads must keep.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (uint32_t seed = 0; seed <= 6; ++seed) {
    Square m = RandomMatrix(23, seed, 2, 3);
    if (seed == 0) {
      // Row 2's first pair is not a number, its pair with row 4 the best.
      m = testing::FromPoints({{5, 1}, {0, 0}, {3, 2}, {10, 0}, {6, -1}}, false);
      m.Set(3, 5, nan);
    } else {
      m.Set(seed == 1 ? 1 : 1 + static_cast<int32_t>(seed * 3), 2 + static_cast<int32_t>(seed),
            nan);
    }
    if (seed > 3) m.Set(1, 2, std::numeric_limits<float>::infinity());
    for (int32_t method : {1, 2, 3}) {
      for (int32_t minimized : {1, 2}) {
        if (method != 3 && minimized == 2) continue;
        OrdinationState expected;
        const int32_t expectedResult = testing::ReferenceEndpoints(method, minimized, m, &expected);
        for (int32_t threads : {1, 5}) {
          const Outcome outcome = Choose(threads, method, minimized, m);
          SCOPED_TRACE(::testing::Message() << seed << " " << method << "/" << minimized << " "
                                            << threads);
          EXPECT_EQ(outcome.result, expectedResult);
          EXPECT_TRUE(SameState(outcome.state, expected));
        }
      }
    }
  }
}

TEST_F(ThreadsTest, ExtractionMatchesOneThread) {
  for (int32_t projection : {1, 2}) {
    for (int32_t residual : {1, 2}) {
      Square one = RandomMatrix(70, 21, 4, projection == 1 ? 0 : 5);
      Square many = one;
      OrdinationState oneState, manyState;
      oneState.originalSumOfSquares = OriginalSumOfSquares(testing::TestRun(), one.data(), one.n);
      manyState = oneState;
      std::vector<float> oneScores(one.n), manyScores(one.n);
      for (int32_t axis = 1; axis <= 3; ++axis) {
        const int32_t a = axis, b = 70 - axis;
        testing::SetTestThreads(1);
        EXTRACTAXIS(testing::TestRun(), one.data(), one.n, a, b, projection, residual, one.at(a, b), oneScores.data(),
                    &oneState);
        testing::SetTestThreads(6);
        EXTRACTAXIS(testing::TestRun(), many.data(), many.n, a, b, projection, residual, many.at(a, b),
                    manyScores.data(), &manyState);
      }
      SCOPED_TRACE(::testing::Message() << projection << "/" << residual);
      EXPECT_EQ(std::memcmp(one.data(), many.data(), one.d.size() * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(oneScores.data(), manyScores.data(), one.n * sizeof(float)), 0);
      EXPECT_TRUE(SameState(oneState, manyState));
      for (int32_t i = 1; i <= one.n; ++i)
        for (int32_t j = 1; j <= one.n; ++j) ASSERT_EQ(many.at(i, j), many.at(j, i));
    }
  }
}

}  // namespace
}  // namespace bcpolar
