#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/test_run.h"
#include "ordination/ordination.h"
#include "ordination/pair_square_sum.h"
#include "ordination/row_block.h"
#include "ordination/wide_row_sums.h"
#include "ordination_fixtures.h"
#include "support/temp_dir.h"

namespace bcpolar {
namespace {

using testing::FromPoints;
using testing::FromUpper;
using testing::RandomMatrix;
using testing::RecordingGauge;
using testing::ReferenceEndpoints;
using testing::SameBits;
using testing::Square;

class EndpointsTest : public testing::WorkingDirectoryTest {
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
  int32_t Choose(int32_t method, Square& m, int32_t distanceMinimized = 1) {
    std::vector<float> scratch(m.n);
    EndpointOutcome result = EndpointOutcome::kChosen;
    ENDPOINTS(testing::TestRun(), method, &result, distanceMinimized, m.data(), m.n,
              scratch.data(), &testing::TestState());
    return testing::OutcomeCode(result);
  }
  OrdinationState& state() { return testing::TestState(); }
};

TEST_F(EndpointsTest, OriginalTiesTakeEarlierFirstAndLaterSecond) {
  Square equilateral = FromUpper(3, {1, 1, 1});
  EXPECT_EQ(Choose(1, equilateral), 0);
  EXPECT_EQ(state().firstEndpoint, 1);
  EXPECT_EQ(state().secondEndpoint, 3);
}

TEST_F(EndpointsTest, NoInformationLeftKeepsThePreviousEndpoints) {
  // Method 1 with no positive sum, method 2 with no spread above the
  // threshold, method 3 with no pair to examine.
  Square zero(4);
  Square flat = FromUpper(4, {1, 1, 1, 1, 1, 1});
  Square tiny = FromUpper(3, {0.001f, 0.001f, 0.001f});
  struct Case {
    int32_t method;
    Square* matrix;
  } cases[] = {{1, &zero}, {2, &zero}, {2, &flat}, {2, &tiny}, {3, &zero}};
  for (const Case& c : cases) {
    state().firstEndpoint = 7;
    state().secondEndpoint = 9;
    EXPECT_EQ(Choose(c.method, *c.matrix), 1) << c.method;
    if (c.method == 1 || c.method == 3) {
      EXPECT_EQ(state().firstEndpoint, 7) << c.method;
    }
    EXPECT_EQ(state().secondEndpoint, 9) << c.method;
  }
  EXPECT_FALSE(testing::FileExists("VELTA.ERR"));
}

TEST_F(EndpointsTest, OtherMethodCodesChooseNothing) {
  Square m = FromUpper(3, {1, 2, 1});
  state().firstEndpoint = 5;
  state().secondEndpoint = 6;
  for (int32_t method : {0, 4, -1, 99}) {
    EXPECT_EQ(Choose(method, m), 0);
    EXPECT_EQ(state().firstEndpoint, 5);
    EXPECT_EQ(state().secondEndpoint, 6);
  }
}

TEST_F(EndpointsTest, VarianceRegressionTiesGoToTheLaterRow) {
  // Points on a line at 0, 0, 1, 3, 3: rows 1 and 2 share the largest
  // spread, rows 4 and 5 the most negative coefficient.
  Square m = FromPoints({{0, 0}, {0, 0}, {1, 0}, {3, 0}, {3, 0}}, false);
  state().regressionCoefficient = -1000.0f;  // left from before: must not count
  EXPECT_EQ(Choose(2, m), 0);
  EXPECT_EQ(state().firstEndpoint, 2);
  EXPECT_EQ(state().secondEndpoint, 5);
  // v = 19 - 49/3 and b = (2 - 7*8/5) / ((19 - 49/5) / 5).
  EXPECT_FLOAT_EQ(state().firstEndpointVariance, 19.0f - 49.0f / 3.0f);
  EXPECT_FLOAT_EQ(state().regressionCoefficient, -5.0f);
}

TEST_F(EndpointsTest, VarianceRegressionReportsEachCandidateAcrossCalls) {
  Square m = RandomMatrix(5, 3);
  ASSERT_EQ(Choose(2, m), 0);  // ends at 1000 whatever came before
  RecordingGauge::positions.clear();
  ASSERT_EQ(Choose(2, m), 0);
  // The position is kept from the last call, so the first candidate sends 0
  // again.
  EXPECT_EQ(RecordingGauge::positions, (std::vector<int32_t>{0, 250, 500, 750, 1000}));
  EXPECT_NE(state().secondEndpoint, state().firstEndpoint);
}

TEST_F(EndpointsTest, CancelDuringVarianceRegressionEndsWith50) {
  Square m = RandomMatrix(5, 4);
  RecordingGauge::cancelAtPosition = 500;
  EXPECT_EQ(Choose(2, m), 50);
  EXPECT_EQ(RecordingGauge::positions.back(), 500);
  EXPECT_EQ(testing::ReadFile("VELTA.ERR"), "Program interrupted by user.\n");
  // The flag is the routine's own and starts at 0 on each call.
  RecordingGauge::cancelAtPosition = -1;
  EXPECT_EQ(Choose(2, m), 0);
}

TEST_F(EndpointsTest, MinimumDeviationTiesGoToTheLaterPair) {
  // Rows 2 and 3 are the same point: pairs (1,2) and (1,3) leave the same
  // smallest deviation. A smaller sum left by an earlier call must not count.
  Square line = FromPoints({{0, 0}, {1, 0}, {3, 0}}, false);
  ASSERT_EQ(Choose(3, line), 0);
  ASSERT_EQ(state().deviationSum, 0.0f);
  for (bool cityBlock : {false, true}) {
    Square m = FromPoints({{0, 0}, {10, 0}, {10, 0}, {5, 1}}, cityBlock);
    EXPECT_EQ(Choose(3, m, cityBlock ? 2 : 1), 0);
    EXPECT_EQ(state().firstEndpoint, 1) << cityBlock;
    EXPECT_EQ(state().secondEndpoint, 3) << cityBlock;
    if (cityBlock) {
      EXPECT_EQ(state().deviationSum, 1.0f);  // |6 - 5| for the off-axis row
    } else {
      EXPECT_NEAR(state().deviationSum, 1.0f, 1e-5f);
    }
  }
}

// Every method and geometry against the plain reference, bit for bit, on
// continuous data and on data full of ties, with one thread and with many.
TEST_F(EndpointsTest, AgreesWithPlainComputation) {
  struct Case {
    int32_t method, distanceMinimized;
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {3, 2}};
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    const int32_t threads = seed <= 12 ? 1 : 1 + static_cast<int32_t>(seed % 7);
    testing::SetTestThreads(threads);
    const int levels = seed % 2 == 0 ? 3 : 0;
    Square m = RandomMatrix(9 + static_cast<int32_t>(seed % 12) * 3, seed, 3, levels);
    for (const Case& c : cases) {
      OrdinationState expected = state();
      const int32_t expectedResult = ReferenceEndpoints(c.method, c.distanceMinimized, m, &expected);
      ASSERT_EQ(Choose(c.method, m, c.distanceMinimized), expectedResult);
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " method " << c.method << "/"
                                        << c.distanceMinimized << " threads " << threads);
      EXPECT_EQ(state().firstEndpoint, expected.firstEndpoint);
      EXPECT_EQ(state().secondEndpoint, expected.secondEndpoint);
      EXPECT_TRUE(SameBits(state().firstEndpointVariance, expected.firstEndpointVariance));
      EXPECT_TRUE(SameBits(state().regressionCoefficient, expected.regressionCoefficient));
      EXPECT_TRUE(SameBits(state().deviationSum, expected.deviationSum));
    }
  }
}


// Method 1's row sums and the rows' sums of squares many rows at a time
// (in wide registers where the processor has them, 32, 16 and 8 rows, then
// one by one) against the one-row sums, bit for bit: short rows and rows with a tail past a multiple
// of 8 columns, rows whose 4-byte chain drifts (a large value first, then
// many small ones) and rows where it holds, NaN and zeros.
TEST(RowSumsTest, ManyRowsAtATimeGiveTheOneRowSums) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  for (size_t n : {1, 7, 8, 9, 31, 100, 3001}) {
    std::vector<float> square(n * n);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) {
        float& value = square[i * n + j];
        value = uniform(random);
        if (i % 5 == 1) value = j == 0 ? 1e7f : value * 1e-3f;  // the chain drifts
        if (i % 7 == 3 && j % 3 == 0) value = 0.0f;
      }
    if (n > 20) square[19 * n + n / 2] = std::nanf("");
    for (size_t begin : {size_t{0}, size_t{3}}) {
      SCOPED_TRACE("n " + std::to_string(n) + ", from row " + std::to_string(begin));
      if (begin >= n) continue;
      std::vector<float> sums(n, -1.0f);
      RowSums(nullptr, square.data(), n, begin, n, sums.data());
      for (size_t i = begin; i < n; ++i) {
        const float expected = RowSum(nullptr, square.data() + i * n, n);
        uint32_t got, want;
        std::memcpy(&got, &sums[i], sizeof got);
        std::memcpy(&want, &expected, sizeof want);
        ASSERT_EQ(got, want) << "row " << i;
      }
      // The rows' upper parts squared and summed in double, many rows at a
      // time, against one row at a time.
      for (size_t count : {8, 16, 32, 5}) {
        if (begin + count > n) continue;
        std::vector<double> partials(count, -1.0);
        UpperSquareSums(square.data(), n, begin, count, partials.data());
        for (size_t r = 0; r < count; ++r) {
          const size_t i = begin + r;
          const double expected =
              i + 1 < n ? SquaresInDouble(square.data() + i * n + i + 1, n - i - 1) : 0.0;
          ASSERT_EQ(std::memcmp(&partials[r], &expected, sizeof expected), 0)
              << count << " rows, row " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace bcpolar
