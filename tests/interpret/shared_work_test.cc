// The interpretation of a whole table on several threads: the same floats
// as the one-variable functions and a plain loop, whatever the threads,
// and a stop asked for on the first poll ends every long computation with
// nothing half made.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bcpolar/interpret.h"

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
  for (int32_t threads : {1, 3, 0}) {
    InterpretControl control;
    control.threads = threads;
    std::vector<AxisCorrelations> got;
    ASSERT_TRUE(CorrelateColumnsWithAxes(values, rows, columns, scores, control, &got).ok());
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

// FitAxisDistances as one plain loop over the pairs.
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
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      ordination(i, j, &d);
      for (size_t a = 0; a < axes; ++a) sum[a] += d[a];
      sumOriginal += distances[i * n + j];
    }
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      ordination(i, j, &d);
      double dy = static_cast<double>(distances[i * n + j]) - sumOriginal / pairs;
      syy += dy * dy;
      for (size_t a = 0; a < axes; ++a) {
        double dx = d[a] - sum[a] / pairs;
        sxx[a] += dx * dx;
        sxy[a] += dx * dy;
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

TEST(AxisDistancesTest, SameFloatsAsOnePlainLoopOnAnyThreads) {
  // 300 rows make several chunks of pairs; seven axes take the path for
  // any number of axes.
  const size_t n = 300;
  for (size_t axes : {3u, 7u}) {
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
    for (int32_t threads : {1, 4, 0}) {
      InterpretControl control;
      control.threads = threads;
      std::vector<AxisDistanceFit> fits;
      ASSERT_TRUE(FitAxisDistances(scores, distances, &fits, control).ok());
      ASSERT_EQ(fits.size(), axes);
      for (size_t a = 0; a < axes; ++a) {
        EXPECT_TRUE(SameBits(fits[a].cumulativeR2, expected[a].cumulativeR2)) << axes << " axes, axis " << a;
        EXPECT_TRUE(SameBits(fits[a].incrementR2, expected[a].incrementR2)) << axes << " axes, axis " << a;
      }
    }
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
