// The residuals of a row sixteen or four pairs at a time (the AVX-512 and
// SSE2 paths of axis extraction) against the one-pair formula, bit for bit,
// on values that reach every branch: pairs whose scores lie farther apart
// than their distance, squares below the floor, zeros of both signs, NaN,
// values near the float range, and row lengths that leave tails of every
// length. The formula is symmetric in the two scores, bit for bit, which
// lets the threads of axis extraction make both halves of the matrix
// without mirroring one.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ordination/residuals.h"

namespace bcpolar {
namespace {

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(ResidualsTest, RowPathGivesTheBitsOfTheOnePairFormula) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> special = {0.0f,  -0.0f, 1e-16f, 1e-15f, 3e-15f, 1.0f,   0.5f,
                                      2.0f,  1e19f, 3e19f,  1e-30f, 1e-31f, nan,    0.3333333f,
                                      -1.0f, 7.25f, 1e-20f, 1e-38f, 1e30f,  0.70710677f};
  std::mt19937 random(42);
  std::uniform_int_distribution<size_t> pick(0, special.size() - 1);
  std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
  for (bool euclidean : {true, false}) {
    for (size_t count = 0; count <= 67; ++count) {
      std::vector<float> row(count), scores(count);
      for (size_t k = 0; k < count; ++k) {
        // Half the pairs from the awkward values, half random; the scores
        // sometimes equal to the distance, so the difference cancels.
        row[k] = random() % 2 ? special[pick(random)] : std::fabs(uniform(random));
        scores[k] = random() % 3 == 0 ? row[k] : random() % 2 ? special[pick(random)]
                                                               : uniform(random);
      }
      for (float xi : {0.0f, 0.75f, -1.5f, 1e19f, 1e-16f}) {
        std::vector<float> fast = row;
        RowResiduals(fast.data(), scores.data(), count, xi, euclidean);
        for (size_t k = 0; k < count; ++k) {
          const float expected = Residual(row[k], xi, scores[k], euclidean);
          ASSERT_EQ(Bits(fast[k]), Bits(expected))
              << (euclidean ? "euclidean" : "city-block") << " count " << count << " k " << k
              << ": d " << row[k] << ", xi " << xi << ", xj " << scores[k];
          ASSERT_EQ(Bits(Residual(row[k], scores[k], xi, euclidean)), Bits(expected))
              << "not symmetric: d " << row[k] << ", xi " << xi << ", xj " << scores[k];
        }
      }
    }
  }
}

TEST(ResidualsTest, OnePairFormula) {
  // 3-4-5: a pair 5 apart whose scores differ by 3 keeps 4; farther apart
  // than its distance it keeps nothing; city-block keeps the difference.
  EXPECT_EQ(Residual(5.0f, 1.0f, 4.0f, true), 4.0f);
  EXPECT_EQ(Residual(2.0f, 0.0f, 3.0f, true), 0.0f);
  EXPECT_EQ(Residual(5.0f, 1.0f, 4.0f, false), 2.0f);
  EXPECT_EQ(Residual(2.0f, 0.0f, 3.0f, false), 1.0f);
  EXPECT_EQ(Residual(1e-16f, 0.0f, 0.0f, true), 0.0f);  // square below the floor
  EXPECT_TRUE(std::isnan(Residual(std::nanf(""), 0.0f, 1.0f, true)));
}

}  // namespace
}  // namespace bcpolar
