// The running sums against double-precision computations: a table whose
// 4-byte chains drift gets its sums in double (and says so), the same on
// every thread count, and the printed percentages of a large random table
// stay within 0.01 points of a double computation of the same ordination.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bcpolar/engine.h"

namespace bcpolar {
namespace {

// Every Sorensen distance of this table is 1/3: each row holds a common
// species of 2 and a species of its own of 1. The same square added over
// and over is where a float chain drifts fastest.
Table DriftingTable(size_t rows) {
  Table table;
  table.columnNames.push_back("common");
  for (size_t i = 0; i < rows; ++i) {
    table.rowNames.push_back("u" + std::to_string(i + 1));
    table.columnNames.push_back("sp" + std::to_string(i + 1));
  }
  const size_t columns = rows + 1;
  table.values.assign(rows * columns, 0.0f);
  for (size_t i = 0; i < rows; ++i) {
    table.values[i * columns] = 2.0f;
    table.values[i * columns + 1 + i] = 1.0f;
  }
  return table;
}

Table RandomTable(size_t rows, size_t columns, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  Table table;
  for (size_t i = 0; i < rows; ++i) table.rowNames.push_back("r" + std::to_string(i + 1));
  for (size_t j = 0; j < columns; ++j) table.columnNames.push_back("c" + std::to_string(j + 1));
  table.values.resize(rows * columns);
  for (float& v : table.values) v = value(random);
  return table;
}

// The residual of one pair as the engine makes it (Euclidean geometry).
float Residual(float distance, float xi, float xj) {
  const double apart = static_cast<double>(xi) - xj;
  float s = static_cast<float>(static_cast<double>(distance) * distance - apart * apart);
  if (s < 1e-30f) s = 0.0f;
  float r = static_cast<float>(std::sqrt(static_cast<double>(s)));
  return r < 1e-30f ? 0.0f : r;
}

// The cumulative percents of `result`'s axes with every sum of squares in
// double, from the distances it started from and the scores it gave.
std::vector<double> DoublePercents(const Result& result) {
  const size_t n = result.rowCount;
  std::vector<float> d = result.distances;
  double original = 0.0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) original += static_cast<double>(d[i * n + j]) * d[i * n + j];
  std::vector<double> cumulative;
  for (const AxisResult& axis : result.axes) {
    double residual = 0.0;
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = i + 1; j < n; ++j) {
        const float r = Residual(d[i * n + j], axis.rowScores[i], axis.rowScores[j]);
        d[i * n + j] = d[j * n + i] = r;
        residual += static_cast<double>(r) * r;
      }
    }
    cumulative.push_back((1.0 - residual / original) * 100.0);
  }
  return cumulative;
}

TEST(SoundSumsTest, DriftingChainsGiveWayToDoubleSumsOnEveryThreadCount) {
  const Table table = DriftingTable(1200);
  Settings settings;
  settings.keepDistances = true;
  settings.threads = 1;
  Result one;
  ASSERT_TRUE(Engine().Run(table, settings, &one).ok());
  ASSERT_FALSE(one.axes.empty());

  // The chain of the original sum of squares stalls far below the sum.
  const size_t n = one.rowCount;
  float chain = 0.0f;
  double exact = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double row = 0.0;
    for (size_t j = i + 1; j < n; ++j) {
      const double square = static_cast<double>(one.distances[i * n + j]) * one.distances[i * n + j];
      chain = static_cast<float>(chain + square);
      row += square;
    }
    exact += row;
  }
  EXPECT_GT(std::fabs(chain - exact) / exact, 1e-3);
  EXPECT_EQ(one.originalSumOfSquares, static_cast<float>(exact));
  ASSERT_FALSE(one.doublePrecisionSums.empty());
  EXPECT_EQ(one.doublePrecisionSums[0], "original sum of squares");
  bool warned = false;
  for (const std::string& warning : one.warnings)
    warned = warned || warning.find("original sum of squares") != std::string::npos;
  EXPECT_TRUE(warned);

  settings.threads = 7;
  Result many;
  ASSERT_TRUE(Engine().Run(table, settings, &many).ok());
  // The two runs may fall in different minutes: the report's date line aside.
  auto withoutDate = [](std::string report) {
    size_t program = report.find("VELTA, bcpolar");
    size_t date = program == std::string::npos ? program : report.find('\n', program);
    if (date != std::string::npos) report.erase(date + 1, report.find('\n', date + 1) - date - 1);
    return report;
  };
  EXPECT_EQ(withoutDate(many.report), withoutDate(one.report));
  EXPECT_EQ(many.doublePrecisionSums, one.doublePrecisionSums);
  ASSERT_EQ(many.axes.size(), one.axes.size());
  for (size_t k = 0; k < one.axes.size(); ++k) {
    EXPECT_EQ(many.axes[k].rowScores, one.axes[k].rowScores);
    EXPECT_EQ(many.axes[k].residualSumOfSquares, one.axes[k].residualSumOfSquares);
  }
  const std::vector<double> percents = DoublePercents(one);
  for (size_t k = 0; k < one.axes.size(); ++k)
    EXPECT_NEAR(one.axes[k].cumulativePercent, percents[k], 1e-3) << "axis " << k + 1;
}

TEST(SoundSumsTest, PrintedPercentsOfALargeTableMatchADoubleComputation) {
  // Random tables of this size print 0.00 % for every axis with 4-byte
  // sums of squares well before 10,000 rows; at 4,000 rows they are off by
  // several hundredths.
  const Table table = RandomTable(4000, 200, 17);
  Settings settings;
  settings.keepDistances = true;
  Result result;
  ASSERT_TRUE(Engine().Run(table, settings, &result).ok());
  const std::vector<double> percents = DoublePercents(result);
  ASSERT_EQ(percents.size(), 3u);
  double previous = 0.0;
  for (size_t k = 0; k < 3; ++k) {
    const AxisResult& axis = result.axes[k];
    const double printedCumulative = std::round(axis.cumulativePercent * 100.0) / 100.0;
    const double printedAxis = std::round(axis.percent * 100.0) / 100.0;
    EXPECT_NEAR(printedCumulative, percents[k], 0.01) << "axis " << k + 1;
    EXPECT_NEAR(printedAxis, percents[k] - previous, 0.01) << "axis " << k + 1;
    previous = percents[k];
  }
}

}  // namespace
}  // namespace bcpolar
