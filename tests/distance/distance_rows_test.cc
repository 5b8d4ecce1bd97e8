// DistanceRows gives every pair the bits of DISTMATRIX's packed triangle,
// for any block of rows, and finds the pair that DISTMATRIX fails on.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "distance/distance_matrix.h"
#include "distance/distance_rows.h"
#include "errors/error_report.h"

namespace bcpolar {
namespace {

// Builds seeded random tables and holds DistanceRows to what DISTMATRIX gives for the same table
// and measure. ComputeDistanceStatistics has to run first in both tests, because DistanceRows
// takes the statistics it fills in. One test compares distances cell by cell, the other the
// failing pair and its code. About a third of the table's values are exactly zero, and a fixed
// seed makes a failing run repeatable.
std::vector<float> RandomTable(int32_t rows, int32_t columns, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(0.0f, 9.0f);
  std::vector<float> values(static_cast<size_t>(rows) * columns);
  for (float& v : values) v = random() % 3 == 0 ? 0.0f : value(random);
  return values;
}

TEST(DistanceRowsTest, EveryBlockHasThePackedBits) {
  const int32_t rows = 37, columns = 11;
  const std::vector<float> values = RandomTable(rows, columns, 5);
  for (int32_t measure = 1; measure <= 8; ++measure) {
    SCOPED_TRACE(measure);
    LastErrorSink errors;
    RunContext run;
    run.errors = &errors;
    std::vector<float> packed(rows * (rows - 1) / 2);
    ASSERT_EQ(DISTMATRIX(&run, measure, values.data(), rows, columns, nullptr, packed.data()), 0);
    DistanceStatistics statistics;
    ASSERT_EQ(ComputeDistanceStatistics(&run, measure, values.data(), rows, columns, nullptr,
                                        &statistics), 0);
    // The three blocks are the first row alone (0 to 1), fourteen rows from the middle (5 to 19)
    // and the last row alone (36 to 37); end is exclusive.
    for (int32_t begin : {0, 5, 36}) {
      const int32_t end = begin == 5 ? 19 : begin + 1;
      // The -1 fill makes a cell that was never written show up, for instance on the diagonal,
      // where 0 is expected.
      std::vector<float> block(static_cast<size_t>(end - begin) * rows, -1.0f);
      PairFailure failure;
      DistanceRows(measure, values.data(), rows, statistics.stats, begin, end, block.data(), &failure);
      EXPECT_EQ(failure.packedIndex, -1);
      for (int32_t i = begin; i < end; ++i) {
        for (int32_t j = 0; j < rows; ++j) {
          // The packed triangle holds a pair once, larger row first, while a block has full rows,
          // so cells right of the diagonal are looked up with i and j swapped.
          const float expected = i == j ? 0.0f
                                 : i > j ? packed[PackedPairIndex(i, j)]
                                         : packed[PackedPairIndex(j, i)];
          const float got = block[static_cast<size_t>(i - begin) * rows + j];
          // Comparing bytes is stricter than ==, which would let -0.0 pass for 0.0.
          ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << i << "," << j;
        }
      }
    }
  }
}

TEST(DistanceRowsTest, FindsTheFirstFailingPairInPackedOrder) {
  // Correlation fails on a row of constant values (zero variance): rows 3
  // and 6 (0-based) are constant, so pair (3, 0) fails first.
  const int32_t rows = 8, columns = 4;
  std::vector<float> values = RandomTable(rows, columns, 9);
  for (int32_t k = 0; k < columns; ++k) values[3 * columns + k] = values[6 * columns + k] = 2.0f;
  DistanceStatistics statistics;
  RunContext run;
  LastErrorSink errors;
  run.errors = &errors;
  ASSERT_EQ(ComputeDistanceStatistics(&run, kCorrelation, values.data(), rows, columns, nullptr,
                                      &statistics), 0);
  std::vector<float> block(static_cast<size_t>(rows) * 3);
  PairFailure failure;
  // The constant rows 3 and 6 lie outside the block of rows 0 to 2, so the failure can only be met
  // through the columns: row 0 with column 3 is pair (3, 0).
  DistanceRows(kCorrelation, values.data(), rows, statistics.stats, 0, 3, block.data(), &failure);
  EXPECT_EQ(failure.packedIndex, PackedPairIndex(3, 0));
  EXPECT_EQ(failure.code, kZeroVariance);
  std::vector<float> packed(rows * (rows - 1) / 2);
  EXPECT_EQ(DISTMATRIX(&run, kCorrelation, values.data(), rows, columns, nullptr, packed.data()),
            kZeroVariance);
}

}  // namespace
}  // namespace bcpolar
