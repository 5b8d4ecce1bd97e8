// The interpretation of a whole table on several threads: the same floats
// as the one-variable functions and a plain loop, whatever the threads,
// and a stop asked for on the first poll ends every long computation with
// nothing half made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bcpolar/interpret.h"
#include "interpret/vector_paths.h"

namespace bcpolar {
namespace {

uint32_t Next(uint32_t* seed) {
  *seed = *seed * 1103515245u + 12345u;
  return *seed >> 16;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Scores of `rows` rows on three axes: continuous, tied (a few levels), and
// continuous with one pair of equal scores.
AxisScores MakeScores(size_t rows, uint32_t seed) {
  AxisScores scores(3, std::vector<float>(rows));
  for (size_t i = 0; i < rows; ++i) {
    scores[0][i] = static_cast<float>(Next(&seed)) / 65536.0f - 0.5f;
    scores[1][i] = static_cast<float>(Next(&seed) % 9) * 0.125f;
    scores[2][i] = static_cast<float>(Next(&seed)) / 4096.0f;
  }
  scores[2][rows - 1] = scores[2][0];
  return scores;
}

TEST(CorrelateColumnsTest, SameFloatsAsOneColumnAtATimeOnAnyThreads) {
  const size_t rows = 257;
  const AxisScores scores = MakeScores(rows, 11);
  // Column kinds: counts (many ties, zeros of both signs), continuous
  // values, whole numbers too far apart for a histogram, a constant, a
  // column with a NaN, negative counts.
  const size_t columns = 37;
  std::vector<float> values(rows * columns);
  uint32_t seed = 5;
  for (size_t i = 0; i < rows; ++i)
    for (size_t c = 0; c < columns; ++c) {
      float v = 0;
      switch (c % 6) {
        case 0: v = Next(&seed) % 3 == 0 ? static_cast<float>(Next(&seed) % 7) : (Next(&seed) % 2 ? 0.0f : -0.0f); break;
        case 1: v = static_cast<float>(Next(&seed)) / 1000.0f; break;
        case 2: v = static_cast<float>(Next(&seed) % 4) * 100000.0f; break;
        case 3: v = 2.5f; break;
        case 4: v = i == 17 ? NAN : static_cast<float>(Next(&seed) % 5); break;
        case 5: v = -static_cast<float>(Next(&seed) % 11); break;
      }
      values[i * columns + c] = v;
    }
  std::vector<AxisCorrelations> expected;
  for (size_t c = 0; c < columns; ++c) {
    std::vector<float> column(rows);
    for (size_t i = 0; i < rows; ++i) column[i] = values[i * columns + c];
    expected.push_back(CorrelateWithAxes(column, scores));
  }
  // -1: the portable path, -2 the AVX2 one, on three threads.
  for (int32_t threads : {1, 3, 0, -1, -2}) {
    interpret::ForceVectorPath(threads == -1   ? interpret::VectorPath::kPortable
                               : threads == -2 ? interpret::VectorPath::kAvx2
                                               : interpret::VectorPath::kAvx512);
    InterpretControl control;
    control.threads = threads < 0 ? 3 : threads;
    std::vector<AxisCorrelations> got;
    ASSERT_TRUE(CorrelateColumnsWithAxes(values, rows, columns, scores, control, &got).ok());
    interpret::ForcePortablePath(false);
    ASSERT_EQ(got.size(), columns);
    for (size_t c = 0; c < columns; ++c)
      for (size_t a = 0; a < scores.size(); ++a) {
        EXPECT_TRUE(SameBits(got[c].pearson[a], expected[c].pearson[a]))
            << "column " << c << " axis " << a << " threads " << threads;
        EXPECT_TRUE(SameBits(got[c].kendall[a], expected[c].kendall[a]))
            << "column " << c << " axis " << a << " threads " << threads;
      }
  }
  EXPECT_TRUE(std::isnan(expected[3].pearson[0]));  // the constant column
  std::vector<AxisCorrelations> got;
  EXPECT_FALSE(CorrelateColumnsWithAxes(values, rows, columns + 1, scores, {}, &got).ok());
}

// Kendall's tau-b by counting every pair, in the expression KendallTauB
// evaluates.
float BruteForceTau(const std::vector<float>& x, const std::vector<float>& y) {
  const size_t n = x.size();
  uint64_t discordant = 0, tiedX = 0, tiedY = 0, tiedBoth = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      const bool sameX = x[i] == x[j], sameY = y[i] == y[j];
      tiedX += sameX;
      tiedY += sameY;
      tiedBoth += sameX && sameY;
      discordant += (x[i] < x[j] && y[i] > y[j]) || (x[i] > x[j] && y[i] < y[j]);
    }
  const double all = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
  const double denominator = (all - static_cast<double>(tiedX)) * (all - static_cast<double>(tiedY));
  if (!(denominator > 0)) return NAN;
  const double difference = all - static_cast<double>(tiedX) - static_cast<double>(tiedY) +
                            static_cast<double>(tiedBoth) - 2 * static_cast<double>(discordant);
  return static_cast<float>(std::clamp(difference / std::sqrt(denominator), -1.0, 1.0));
}

TEST(CorrelateColumnsTest, KendallCountsOfEveryPairWithZerosAndTies) {
  const size_t rows = 300;
  // Axes: continuous; five levels (long runs of ties); continuous with a
  // block of equal scores; and one that puts the zeros of the columns
  // mostly at its ends.
  AxisScores scores(4, std::vector<float>(rows));
  uint32_t seed = 21;
  for (size_t i = 0; i < rows; ++i) {
    scores[0][i] = static_cast<float>(Next(&seed)) / 8192.0f - 2.0f;
    scores[1][i] = static_cast<float>(Next(&seed) % 5) - 2.0f;
    scores[2][i] = i % 7 == 0 ? 0.5f : static_cast<float>(Next(&seed)) / 65536.0f;
    scores[3][i] = i % 10 == 0 ? 3.0f : (i % 10 == 1 ? -3.0f : static_cast<float>(i % 4));
  }
  using Maker = float (*)(size_t i, uint32_t* seed);
  const Maker kinds[] = {
      // relative abundances, 70 % zeros
      [](size_t, uint32_t* s) { return Next(s) % 10 < 7 ? 0.0f : static_cast<float>(Next(s)) / 65536.0f; },
      // counts, mostly zeros of both signs, ties among the others
      [](size_t, uint32_t* s) { return Next(s) % 4 ? (Next(s) % 2 ? 0.0f : -0.0f) : static_cast<float>(Next(s) % 4); },
      // all zero but one row
      [](size_t i, uint32_t*) { return i == 123 ? 0.25f : 0.0f; },
      // all zero but one negative row
      [](size_t i, uint32_t*) { return i == 0 ? -7.0f : 0.0f; },
      // all zero
      [](size_t, uint32_t*) { return 0.0f; },
      // a non-zero constant
      [](size_t, uint32_t*) { return 1.5f; },
      // negative and positive values around many zeros
      [](size_t, uint32_t* s) { return Next(s) % 3 == 0 ? 0.0f : static_cast<float>(static_cast<int>(Next(s) % 9) - 4) / 3.0f; },
      // no zeros, whole numbers too far apart for a histogram
      [](size_t, uint32_t* s) { return static_cast<float>(Next(s) % 3 + 1) * 100000.0f; },
      // two values only, one of them zero
      [](size_t i, uint32_t*) { return i % 3 == 0 ? 2.0f : 0.0f; },
  };
  const size_t columns = std::size(kinds);
  std::vector<float> values(rows * columns);
  for (size_t c = 0; c < columns; ++c)
    for (size_t i = 0; i < rows; ++i) values[i * columns + c] = kinds[c](i, &seed);
  // The widest path the processor has, the portable one (-1) and AVX2 (-2).
  for (int32_t threads : {1, 2, 5, -1, -2}) {
    interpret::ForceVectorPath(threads == -1   ? interpret::VectorPath::kPortable
                               : threads == -2 ? interpret::VectorPath::kAvx2
                                               : interpret::VectorPath::kAvx512);
    InterpretControl control;
    control.threads = threads < 0 ? 3 : threads;
    std::vector<AxisCorrelations> got;
    ASSERT_TRUE(CorrelateColumnsWithAxes(values, rows, columns, scores, control, &got).ok());
    interpret::ForcePortablePath(false);
    for (size_t c = 0; c < columns; ++c) {
      std::vector<float> column(rows);
      for (size_t i = 0; i < rows; ++i) column[i] = values[i * columns + c];
      for (size_t a = 0; a < scores.size(); ++a) {
        const float expected = BruteForceTau(column, scores[a]);
        EXPECT_TRUE(SameBits(got[c].kendall[a], expected) || (std::isnan(got[c].kendall[a]) && std::isnan(expected)))
            << "column kind " << c << " axis " << a << " threads " << threads << ": " << got[c].kendall[a]
            << " against " << expected;
        // Four axes: the products with the last taken on their own.
        const float r = static_cast<float>(PearsonR(column, scores[a]));
        EXPECT_TRUE(SameBits(got[c].pearson[a], r) || (std::isnan(got[c].pearson[a]) && std::isnan(r)))
            << "column kind " << c << " axis " << a << " threads " << threads;
      }
    }
  }
}

TEST(CorrelateColumnsTest, ManyDistinctValuesAsOneColumnAtATime) {
  // More distinct non-zero values than the counts by blocks take: the tree
  // counts them. Against the one-column functions (Knight's algorithm).
  const size_t rows = 4700;
  const AxisScores scores = MakeScores(rows, 17);
  std::vector<float> values(rows * 2);
  uint32_t seed = 8;
  for (size_t i = 0; i < rows; ++i) {
    values[i * 2] = Next(&seed) % 20 == 0 ? 0.0f : static_cast<float>(Next(&seed) * 65536u + Next(&seed)) / 4e9f;
    values[i * 2 + 1] = Next(&seed) % 20 == 0 ? 0.0f : static_cast<float>(static_cast<int>(i) - 2000);
  }
  std::vector<AxisCorrelations> got;
  InterpretControl control;
  control.threads = 2;
  ASSERT_TRUE(CorrelateColumnsWithAxes(values, rows, 2, scores, control, &got).ok());
  for (size_t c = 0; c < 2; ++c) {
    std::vector<float> column(rows);
    for (size_t i = 0; i < rows; ++i) column[i] = values[i * 2 + c];
    const AxisCorrelations expected = CorrelateWithAxes(column, scores);
    for (size_t a = 0; a < scores.size(); ++a)
      EXPECT_TRUE(SameBits(got[c].kendall[a], expected.kendall[a])) << "column " << c << " axis " << a;
  }
}

// FitAxisDistances as plain loops: each sum over the pairs taken row by
// row, a row's terms in four lanes by (j - i - 1) mod 4, the lanes added as
// (l0 + l1) + (l2 + l3), the rows added in order.
struct RowLanes {
  double lane[4] = {0, 0, 0, 0};
  double Total() const { return (lane[0] + lane[1]) + (lane[2] + lane[3]); }
};

std::vector<AxisDistanceFit> PlainAxisFit(const AxisScores& scores, const std::vector<float>& distances) {
  const size_t n = scores[0].size(), axes = scores.size();
  const double pairs = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
  auto ordination = [&](size_t i, size_t j, std::vector<double>* out) {
    double running = 0;
    for (size_t a = 0; a < axes; ++a) {
      double d = static_cast<double>(scores[a][i]) - scores[a][j];
      running += d * d;
      (*out)[a] = std::sqrt(running);
    }
  };
  std::vector<double> d(axes), sum(axes, 0.0), sxx(axes, 0.0), sxy(axes, 0.0);
  double sumOriginal = 0, syy = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    std::vector<RowLanes> row(axes + 1);
    for (size_t j = i + 1; j < n; ++j) {
      const size_t l = (j - i - 1) % 4;
      ordination(i, j, &d);
      for (size_t a = 0; a < axes; ++a) row[a].lane[l] += d[a];
      row[axes].lane[l] += distances[i * n + j];
    }
    for (size_t a = 0; a < axes; ++a) sum[a] += row[a].Total();
    sumOriginal += row[axes].Total();
  }
  for (size_t i = 0; i + 1 < n; ++i) {
    RowLanes yy;
    std::vector<RowLanes> xx(axes), xy(axes);
    for (size_t j = i + 1; j < n; ++j) {
      const size_t l = (j - i - 1) % 4;
      ordination(i, j, &d);
      double dy = static_cast<double>(distances[i * n + j]) - sumOriginal / pairs;
      yy.lane[l] += dy * dy;
      for (size_t a = 0; a < axes; ++a) {
        double dx = d[a] - sum[a] / pairs;
        xx[a].lane[l] += dx * dx;
        xy[a].lane[l] += dx * dy;
      }
    }
    syy += yy.Total();
    for (size_t a = 0; a < axes; ++a) {
      sxx[a] += xx[a].Total();
      sxy[a] += xy[a].Total();
    }
  }
  std::vector<AxisDistanceFit> fits;
  double previous = 0;
  for (size_t a = 0; a < axes; ++a) {
    double r2 = sxy[a] * sxy[a] / (sxx[a] * syy);
    fits.push_back({static_cast<float>(r2), static_cast<float>(r2 - previous)});
    previous = r2;
  }
  return fits;
}

TEST(AxisDistancesTest, SameFloatsAsPlainLoopsOnAnyThreads) {
  // 700 rows make several items of rows for the threads, and rows of every
  // length modulo the lanes; seven axes take the path for any number of
  // axes.
  const size_t n = 700;
  for (size_t axes : {1u, 3u, 7u}) {
    AxisScores scores;
    uint32_t seed = static_cast<uint32_t>(axes);
    for (size_t a = 0; a < axes; ++a) {
      scores.emplace_back(n);
      for (float& s : scores.back()) s = static_cast<float>(Next(&seed)) / 65536.0f;
    }
    std::vector<float> distances(n * n, 0.0f);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j)
        distances[i * n + j] = distances[j * n + i] =
            std::fabs(scores[0][i] - scores[0][j]) + static_cast<float>(Next(&seed) % 100) / 400.0f;
    const std::vector<AxisDistanceFit> expected = PlainAxisFit(scores, distances);
    std::vector<float> upper;
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j) upper.push_back(distances[i * n + j]);
    // -1: the portable path, -2 the AVX2 one, on three threads; from the
    // square and from the triangle above its diagonal.
    for (int32_t threads : {1, 4, 0, -1, -2}) {
      for (bool packed : {false, true}) {
        interpret::ForceVectorPath(threads == -1   ? interpret::VectorPath::kPortable
                                   : threads == -2 ? interpret::VectorPath::kAvx2
                                                   : interpret::VectorPath::kAvx512);
        InterpretControl control;
        control.threads = threads < 0 ? 3 : threads;
        std::vector<AxisDistanceFit> fits;
        ASSERT_TRUE((packed ? FitAxisUpperDistances(scores, upper.data(), upper.size(), &fits, control)
                            : FitAxisDistances(scores, distances, &fits, control))
                        .ok());
        interpret::ForcePortablePath(false);
        ASSERT_EQ(fits.size(), axes);
        for (size_t a = 0; a < axes; ++a) {
          EXPECT_TRUE(SameBits(fits[a].cumulativeR2, expected[a].cumulativeR2))
              << axes << " axes, axis " << a << ", threads " << threads << ", packed " << packed;
          EXPECT_TRUE(SameBits(fits[a].incrementR2, expected[a].incrementR2))
              << axes << " axes, axis " << a << ", threads " << threads << ", packed " << packed;
        }
      }
    }
  }
}

// The triangle above the diagonal refused as the square is: its size, and
// the first distance that is not finite, by its row and column, found by
// whichever thread reads it.
TEST(AxisDistancesTest, UpperDistancesRefusedByCountAndFirstNotFinite) {
  const size_t n = 300;
  const AxisScores scores = MakeScores(n, 2);
  std::vector<float> upper(n * (n - 1) / 2, 0.5f);
  std::vector<AxisDistanceFit> fits;
  EXPECT_FALSE(FitAxisUpperDistances(scores, upper.data(), upper.size() - 1, &fits).ok());
  // d(5, 250) and d(7, 8) (from 1): row 5's comes first.
  auto at = [n](size_t i, size_t j) { return i * (n - 1) - i * (i - 1) / 2 + (j - i - 1); };
  upper[at(6, 7)] = INFINITY;
  upper[at(4, 249)] = NAN;
  for (int32_t threads : {1, 4}) {
    InterpretControl control;
    control.threads = threads;
    fits.assign(2, AxisDistanceFit());
    Status status = FitAxisUpperDistances(scores, upper.data(), upper.size(), &fits, control);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.message(), "distance 5,250 is not finite");
    EXPECT_TRUE(fits.empty());
  }
}

TEST(InterpretStopTest, AStopOnTheFirstPollCancelsAndLeavesNothing) {
  const size_t rows = 200, columns = 50;
  const AxisScores scores = MakeScores(rows, 3);
  std::vector<float> values(rows * columns), distances(rows * rows, 0.0f), variable(rows);
  uint32_t seed = 9;
  for (float& v : values) v = static_cast<float>(Next(&seed) % 4);
  for (size_t i = 0; i < rows; ++i) {
    variable[i] = static_cast<float>(Next(&seed) % 13);
    for (size_t j = 0; j < i; ++j)
      distances[i * rows + j] = distances[j * rows + i] = static_cast<float>(Next(&seed) % 50) / 50.0f;
  }
  std::vector<std::string> factor(rows);
  for (size_t i = 0; i < rows; ++i) factor[i] = i % 3 ? "a" : "b";
  for (int32_t threads : {1, 4}) {
    std::atomic<int> polls{0};
    InterpretControl control;
    control.threads = threads;
    control.stop = [&polls] {
      ++polls;
      return true;
    };
    std::vector<AxisCorrelations> correlations = {AxisCorrelations()};
    EXPECT_EQ(CorrelateColumnsWithAxes(values, rows, columns, scores, control, &correlations).kind(),
              Status::Kind::kCancelled);
    EXPECT_TRUE(correlations.empty());
    std::vector<AxisDistanceFit> fits(2);
    EXPECT_EQ(FitAxisDistances(scores, distances, &fits, control).kind(), Status::Kind::kCancelled);
    EXPECT_TRUE(fits.empty());
    VectorFit vector;
    EXPECT_EQ(FitVector(scores, {0, 1}, variable, {999, 1}, control, &vector).kind(), Status::Kind::kCancelled);
    EXPECT_TRUE(vector.direction.empty());
    FactorFit fit;
    EXPECT_EQ(FitFactor(scores, {0, 1}, factor, {999, 1}, control, &fit).kind(), Status::Kind::kCancelled);
    EXPECT_TRUE(fit.levels.empty());
    EXPECT_GT(polls.load(), 0);
  }
  // Not stopped: the same as without a control.
  InterpretControl never;
  never.stop = [] { return false; };
  VectorFit a, b;
  ASSERT_TRUE(FitVector(scores, {0, 1}, variable, {99, 4}, never, &a).ok());
  ASSERT_TRUE(FitVector(scores, {0, 1}, variable, {99, 4}, &b).ok());
  EXPECT_EQ(a.p, b.p);
  EXPECT_EQ(a.r2, b.r2);
}

}  // namespace
}  // namespace bcpolar
