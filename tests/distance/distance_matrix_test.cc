#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "distance_fixture.h"

namespace bcpolar::testing {
namespace {

struct HandCase {
  const char* what;
  int32_t measure;
  int32_t rows, columns;
  std::vector<float> values;
  std::vector<float> expected;
};

TEST_F(DistanceTest, HandCheckedMatrices) {
  const float root14 = std::sqrt(14.0f);
  const std::vector<HandCase> cases = {
      // Identical rows.
      {"identical", 1, 2, 3, {1, 2, 3, 1, 2, 3}, {0}},
      {"identical", 2, 2, 3, {1, 2, 3, 1, 2, 3}, {0}},
      {"identical", 3, 2, 3, {1, 2, 3, 1, 2, 3}, {0}},
      {"identical", 4, 2, 3, {1, 2, 3, 1, 2, 3}, {0}},
      {"identical", 5, 2, 3, {1, 2, 3, 1, 2, 3}, {0}},
      {"identical", 6, 2, 3, {1, 2, 3, 1, 2, 3}, {0}},
      {"identical", 7, 2, 3, {1, 2, 3, 1, 2, 3}, {0}},
      {"identical", 8, 2, 3, {1, 2, 3, 1, 2, 3}, {0}},
      // Rows with no column in common.
      {"disjoint", 1, 2, 3, {2, 0, 0, 0, 3, 1}, {1}},
      {"disjoint", 2, 2, 3, {2, 0, 0, 0, 3, 1}, {1}},
      {"disjoint", 3, 2, 3, {2, 0, 0, 0, 3, 1}, {1}},
      {"disjoint", 4, 2, 3, {2, 0, 0, 0, 3, 1}, {root14}},
      {"disjoint", 5, 2, 3, {2, 0, 0, 0, 3, 1}, {std::sqrt(2.0f)}},
      {"disjoint", 6, 2, 3, {2, 0, 0, 0, 3, 1}, {0.9369976f}},  // r = -8/sqrt(112)
      {"disjoint", 7, 2, 3, {2, 0, 0, 0, 3, 1}, {std::sqrt(0.75f)}},
      {"disjoint", 8, 2, 3, {2, 0, 0, 0, 3, 1}, {14}},
      // One all-zero row.
      {"zero row", 1, 2, 2, {0, 0, 1, 3}, {1}},
      {"zero row", 3, 2, 2, {0, 0, 1, 3}, {1}},
      {"zero row", 4, 2, 2, {0, 0, 1, 3}, {std::sqrt(10.0f)}},
      {"zero row", 8, 2, 2, {0, 0, 1, 3}, {10}},
      // Negative values where the measure allows them.
      {"negatives", 4, 2, 2, {-1, 2, 1, -2}, {std::sqrt(20.0f)}},
      {"negatives", 5, 2, 2, {-1, 2, 1, -2}, {2}},
      {"negatives", 6, 2, 2, {-1, 2, 1, -2}, {1}},
      {"negatives", 8, 2, 2, {-1, 2, 1, -2}, {20}},
      // Packed order d(2,1), d(3,1), d(3,2).
      {"three rows", 1, 3, 2, {1, 0, 0, 1, 1, 1}, {1, 1.0f / 3, 1.0f / 3}},
      {"three rows", 4, 3, 2, {1, 0, 0, 1, 1, 1}, {std::sqrt(2.0f), 1, 1}},
      {"three rows", 3, 3, 2, {1, 0, 0, 1, 1, 1}, {1, 0.5f, 0.5f}},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", measure " + std::to_string(c.measure));
    int32_t status = -1;
    std::vector<float> d = Distances(c.measure, MakeMatrix(c.rows, c.columns, c.values), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(d.size(), c.expected.size());
    for (size_t m = 0; m < d.size(); ++m) EXPECT_NEAR(d[m], c.expected[m], 1e-6f) << "pair " << m;
  }
}

struct FailureCase {
  const char* what;
  int32_t measure;
  int32_t rows, columns;
  std::vector<float> values;
  int32_t code;
  int32_t number;
  const char* name;  // null: blank
};

TEST_F(DistanceTest, FailuresAndTheirOrder) {
  const std::vector<FailureCase> cases = {
      {"sorensen, two empty rows", 1, 2, 2, {0, 0, 0, 0}, 63, 0, nullptr},
      {"jaccard, two empty rows", 3, 3, 2, {1, 1, 0, 0, 0, 0}, 63, 0, nullptr},
      // Relative Sorensen: the first pair holding an empty row, row i first.
      {"rel. sorensen, row j empty", 2, 3, 2, {0, 0, 1, 1, 0, 0}, 77, 1, nullptr},
      {"rel. sorensen, both empty", 2, 3, 2, {1, 1, 0, 0, 0, 0}, 77, 2, nullptr},
      {"rel. sorensen, late row", 2, 4, 2, {1, 1, 2, 0, 3, 1, 0, 0}, 77, 4, nullptr},
      {"rel. euclidean, row j empty", 5, 3, 2, {0, 0, 1, -1, 2, 2}, 77, 1, nullptr},
      {"rel. euclidean, both empty", 5, 3, 2, {1, 1, 0, 0, 0, 0}, 77, 2, nullptr},
      {"correlation, constant row", 6, 3, 3, {1, 2, 3, 4, 4, 4, 0, 1, 0}, 26, 0, nullptr},
      {"correlation, zero row", 6, 2, 3, {0, 0, 0, 1, 2, 5}, 26, 0, nullptr},
      // Chi-square: columns are summed one by one; an empty column is named
      // before any row is checked.
      {"chi-square, empty column", 7, 3, 3, {1, 0, 2, 0, 0, 0, 3, 0, 1}, 63, 2, "SP2"},
      {"chi-square, empty column before negative", 7, 2, 3, {1, 0, -1, 1, 0, 2}, 63, 2, "SP2"},
      {"chi-square, negative before empty column", 7, 2, 3, {1, 0, 0, -1, 0, 2}, 185, 0, nullptr},
      {"chi-square, empty row", 7, 3, 2, {1, 2, 0, 0, 3, 1}, 77, 2, nullptr},
      // Negatives are refused for 1 to 3 before any pair is formed, even where
      // the first pair would fail.
      {"sorensen, negative", 1, 3, 2, {0, 0, 0, 0, 1, -1}, 185, 0, nullptr},
      {"rel. sorensen, negative", 2, 3, 2, {0, 0, 1, 1, -2, 1}, 185, 0, nullptr},
      {"jaccard, negative", 3, 2, 2, {1, 2, -0.5f, 1}, 185, 0, nullptr},
      // Codes outside 1..8: 0 and below scan negatives first, all fail with
      // 60 in the pair loop.
      {"code 0, negative", 0, 2, 2, {1, 2, -1, 1}, 185, 0, nullptr},
      {"code 0", 0, 2, 2, {1, 2, 1, 1}, 60, 0, nullptr},
      {"code -3", -3, 2, 2, {1, 2, 1, 1}, 60, 0, nullptr},
      {"code 9, negative", 9, 2, 2, {1, 2, -1, 1}, 60, 0, nullptr},
      // A distance beyond the range of a float is refused, never stored as
      // an infinity.
      {"squared euclidean beyond float range", 8, 2, 1, {3e38f, -3e38f}, 51, 0, nullptr},
      {"euclidean beyond float range", 4, 3, 2, {0, 0, 3e38f, 0, -3e38f, 0}, 51, 0, nullptr},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t status = -1;
    Distances(c.measure, MakeMatrix(c.rows, c.columns, c.values), &status);
    EXPECT_EQ(status, c.code);
    Name8 name = c.name != nullptr ? MakeName(c.name) : BlankName();
    EXPECT_EQ(ErrorFile(), Report(c.code, c.number, name));
  }
}

TEST_F(DistanceTest, UnknownCodeWithOneRowHasNoPairToFail) {
  for (int32_t measure : {0, 9}) {
    int32_t status = -1;
    std::vector<float> d = Distances(measure, MakeMatrix(1, 2, {1, 2}), &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(d.empty());
  }
  EXPECT_FALSE(FileExists("VELTA.ERR"));
}

TEST_F(DistanceTest, PerfectCorrelationGivesZeroNotNaN) {
  // Rows proportional to each other over many columns: r rounds to 1 or a
  // step above it, and is limited to 1.
  std::vector<float> values;
  for (int k = 0; k < 50; ++k) values.push_back(0.1f * k + 0.3f);
  for (int k = 0; k < 50; ++k) values.push_back(3.0f * (0.1f * k + 0.3f));
  int32_t status = -1;
  std::vector<float> d = Distances(6, MakeMatrix(2, 50, values), &status);
  ASSERT_EQ(status, 0);
  EXPECT_FALSE(std::isnan(d[0]));
  EXPECT_LT(d[0], 1e-3f);
}

TEST_F(DistanceTest, SquaredEuclideanIsTheSquareOfEuclidean) {
  Matrix m = RandomMatrix(12, 7, 11, true);
  int32_t status4 = -1, status8 = -1;
  std::vector<float> d4 = Distances(4, m, &status4);
  std::vector<float> d8 = Distances(8, m, &status8);
  ASSERT_EQ(status4, 0);
  ASSERT_EQ(status8, 0);
  for (size_t p = 0; p < d4.size(); ++p) {
    double square = static_cast<double>(d4[p]) * d4[p];
    EXPECT_NEAR(d8[p], square, 3e-7 * square) << p;
  }
}

TEST_F(DistanceTest, GaugeMovesOncePerRowWithPositionKeptAcrossCalls) {
  int32_t status = -1;
  // N = 1 and N = 2: no gauge move at all.
  Distances(1, MakeMatrix(1, 2, {1, 2}), &status);
  EXPECT_EQ(status, 0);
  std::vector<float> d = Distances(1, MakeMatrix(2, 2, {1, 2, 3, 4}), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(d.size(), 1u);
  EXPECT_TRUE(positions().empty());

  Matrix five = RandomMatrix(5, 3, 5, false);
  Distances(4, five, &status);
  ASSERT_EQ(status, 0);
  std::vector<int32_t> expected = {333, 667, 1000};
  // Row 2 sends 0 unless the last position sent was already 0.
  if (!positions().empty() && positions().front() == 0) expected.insert(expected.begin(), 0);
  EXPECT_EQ(positions(), expected);

  // The next call starts from 1000, so row 2 moves the gauge back to 0.
  positions().clear();
  Distances(1, five, &status);
  EXPECT_EQ(positions(), (std::vector<int32_t>{0, 333, 667, 1000}));
}

TEST_F(DistanceTest, CancelDuringThePairLoop) {
  int32_t status = -1;
  Matrix m = RandomMatrix(9, 4, 3, false);
  Distances(1, m, &status);  // leaves the gauge at 1000
  positions().clear();
  cancelAtPosition() = 286;  // row 4 of 2..9
  Distances(1, m, &status);
  EXPECT_EQ(status, 50);
  EXPECT_EQ(positions(), (std::vector<int32_t>{0, 143, 286}));
  EXPECT_EQ(ErrorFile(), Report(50));

  // A cancel at row 2 comes before the unknown code's failure.
  positions().clear();
  cancelAtPosition() = 0;
  Distances(1, m, &status);  // moves from 286 to 0 and stops
  EXPECT_EQ(status, 50);
  cancelAtPosition() = 1000;
  positions().clear();
  Distances(12, m, &status);  // row 2 is at 0 already: no gauge call, then 60
  EXPECT_EQ(status, 60);
  EXPECT_TRUE(positions().empty());
}

TEST_F(DistanceTest, AllocationAndReleaseFailures) {
  Matrix m = RandomMatrix(4, 3, 9, false);
  int32_t status = -1;
  // R, Q for every measure; CT as the third array for chi-square.
  for (int32_t at : {1, 2}) {
    allocation_seam::Reset();
    allocation_seam::FailAllocationAt(at);
    Distances(1, m, &status);
    EXPECT_EQ(status, 9) << at;
    EXPECT_EQ(ErrorFile(), Report(9));
  }
  allocation_seam::Reset();
  allocation_seam::FailAllocationAt(3);
  Distances(7, m, &status);
  EXPECT_EQ(status, 9);
  allocation_seam::Reset();
  Distances(7, m, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(allocation_seam::AllocationCount(), 3);

  std::remove("VELTA.ERR");
  for (int32_t at : {1, 2, 3}) {
    allocation_seam::Reset();
    allocation_seam::FailReleaseAt(at);
    Distances(7, m, &status);
    EXPECT_EQ(status, 12) << at;
    EXPECT_EQ(ErrorFile(), Report(12));
  }
  // After a failure the arrays are released, and that failure stays reported.
  allocation_seam::Reset();
  allocation_seam::FailReleaseAt(1);
  Distances(1, MakeMatrix(2, 1, {0, 0}), &status);
  EXPECT_EQ(status, 63);
  EXPECT_EQ(ErrorFile(), Report(63));
}

// A plain computation of d(i,j), written out per measure from the
// definitions, with every sum in double in index order.
float PlainDistance(int32_t measure, const Matrix& m, int32_t i, int32_t j) {
  const int32_t P = m.columns;
  auto a = [&](int32_t row, int32_t k) { return m.values[static_cast<size_t>(row) * P + k]; };
  auto rowTotal = [&](int32_t row) {
    double s = 0;
    for (int32_t k = 0; k < P; ++k) s += a(row, k);
    return s;
  };
  auto rowSquares = [&](int32_t row) {
    double s = 0;
    for (int32_t k = 0; k < P; ++k) s += static_cast<double>(a(row, k)) * a(row, k);
    return s;
  };
  auto columnTotal = [&](int32_t k) {
    double s = 0;
    for (int32_t row = 0; row < m.rows; ++row) s += a(row, k);
    return s;
  };
  double ri = rowTotal(i), rj = rowTotal(j);
  double sum = 0;
  switch (measure) {
    case 1:
      for (int32_t k = 0; k < P; ++k) sum += std::fabs(static_cast<double>(a(i, k)) - a(j, k));
      return static_cast<float>(sum / (ri + rj));
    case 2:
      for (int32_t k = 0; k < P; ++k) sum += std::fabs(a(i, k) / ri - a(j, k) / rj);
      return static_cast<float>(0.5 * sum);
    case 3: {
      for (int32_t k = 0; k < P; ++k) sum += std::min(a(i, k), a(j, k));
      float q = static_cast<float>(sum / (ri + rj - sum));
      return 1.0f - q;
    }
    case 4:
    case 8:
      for (int32_t k = 0; k < P; ++k) {
        double diff = static_cast<double>(a(i, k)) - a(j, k);
        sum += diff * diff;
      }
      return static_cast<float>(measure == 4 ? std::sqrt(sum) : sum);
    case 5: {
      double li = std::sqrt(rowSquares(i)), lj = std::sqrt(rowSquares(j));
      for (int32_t k = 0; k < P; ++k) {
        double diff = a(i, k) / li - a(j, k) / lj;
        sum += diff * diff;
      }
      return static_cast<float>(std::sqrt(sum));
    }
    case 6: {
      double n = P;
      for (int32_t k = 0; k < P; ++k) sum += static_cast<double>(a(i, k)) * a(j, k);
      double c = sum - ri * rj / n;
      double vi = rowSquares(i) - ri * ri / n, vj = rowSquares(j) - rj * rj / n;
      float r = static_cast<float>(c / std::sqrt(vj * vi));
      return static_cast<float>(std::sqrt((1.0 - std::min(r, 1.0f)) * 0.5));
    }
    case 7:
      for (int32_t k = 0; k < P; ++k) {
        double diff = a(i, k) / ri - a(j, k) / rj;
        sum += diff * diff / columnTotal(k);
      }
      return static_cast<float>(std::sqrt(sum));
  }
  return 0;
}

TEST_F(DistanceTest, RandomMatrixMatchesPlainComputationBitForBit) {
  for (int32_t measure = 1; measure <= 8; ++measure) {
    bool negatives = measure >= 4 && measure != 7;
    Matrix m = RandomMatrix(23, 31, 100 + measure, negatives);
    int32_t status = -1;
    std::vector<float> d = Distances(measure, m, &status);
    ASSERT_EQ(status, 0) << measure;
    size_t p = 0;
    for (int32_t i = 1; i < m.rows; ++i)
      for (int32_t j = 0; j < i; ++j, ++p) {
        float expected = PlainDistance(measure, m, i, j);
        ASSERT_EQ(std::memcmp(&d[p], &expected, sizeof expected), 0)
            << "measure " << measure << " pair " << i + 1 << "," << j + 1 << ": " << d[p]
            << " vs " << expected;
      }
  }
}

}  // namespace
}  // namespace bcpolar::testing
