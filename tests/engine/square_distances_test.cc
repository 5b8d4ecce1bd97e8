// The square distance matrix made without a packed copy (the pair loop
// writing the lower half into the square, then the mirror on several
// threads) has the bits of the packed triangle unfolded one row after the
// other, for every measure, kernel and thread count, on sizes around the
// edges of the kernel's tiles and blocks and of the mirror's blocks.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/gauge.h"
#include "base/run_context.h"
#include "distance/distance_matrix.h"
#include "distance/distance_measures.h"
#include "engine/engine_input.h"
#include "engine/square_distances.h"
#include "errors/error_report.h"

namespace bcpolar {
namespace {

std::vector<float> RandomTable(int32_t rows, int32_t columns, uint32_t seed, bool negatives) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(0.0f, 9.0f);
  std::vector<float> values(static_cast<size_t>(rows) * columns);
  for (float& v : values) {
    v = random() % 3 == 0 ? 0.0f : value(random);
    if (negatives && random() % 7 == 0) v = -v - 0.5f;
  }
  // Every row and column has a positive value (chi-square refuses empty ones).
  for (int32_t i = 0; i < rows; ++i) values[static_cast<size_t>(i) * columns + i % columns] = 2.5f;
  for (int32_t k = 0; k < columns; ++k) values[static_cast<size_t>(k % rows) * columns + k] += 1.0f;
  return values;
}

// The square as the packed triangle gave it: row by row the lower part, then
// the upper half as the lower one transposed.
std::vector<float> UnfoldedOneByOne(const std::vector<float>& packed, size_t n) {
  std::vector<float> square(n * n);
  const float* from = packed.data();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < i; ++j) square[i * n + j] = *from++;
    square[i * n + i] = 0.0f;
  }
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) square[i * n + j] = square[j * n + i];
  return square;
}

// Cells the tested path must overwrite start as a NaN with a payload no
// computation gives.
std::vector<float> Garbage(size_t count) {
  const uint32_t bits = 0x7fc0beefu;
  float garbage;
  std::memcpy(&garbage, &bits, sizeof garbage);
  return std::vector<float>(count, garbage);
}

void ExpectSameBits(const std::vector<float>& got, const std::vector<float>& expected, size_t n) {
  ASSERT_EQ(got.size(), expected.size());
  if (got.empty() || std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)) == 0) return;
  for (size_t k = 0; k < got.size(); ++k)
    if (std::memcmp(&got[k], &expected[k], sizeof(float)) != 0)
      FAIL() << "first difference at row " << k / n << ", column " << k % n << ": " << got[k]
             << " against " << expected[k];
}

struct Kernel {
  const char* name;
  DistanceKernel kernel;
  int32_t threads;  // forced on the pair loop and the mirror
};

TEST(SquareDistancesTest, SameBitsAsThePackedTriangleUnfolded) {
  const Kernel kernels[] = {
      {"plain loop, 1 thread", DistanceKernel::kReference, 1},
      {"fast, 1 thread", DistanceKernel::kAutomatic, 1},
      {"fast, 4 threads", DistanceKernel::kAutomatic, 4},
      {"portable, 3 threads", DistanceKernel::kFastPortable, 3},
      {"fast, 15 threads", DistanceKernel::kAutomatic, 15},
  };
  for (int32_t measure = 1; measure <= 8; ++measure) {
    // 17 and 63..65: a tile of 16 and the mirror's 64-row blocks; 129 and
    // 257: the kernel's 128-row blocks; the columns cross a chunk of 128.
    for (int32_t rows : {2, 3, 17, 63, 64, 65, 129, 257}) {
      const int32_t columns = rows == 257 ? 131 : 9;
      SCOPED_TRACE("measure " + std::to_string(measure) + ", " + std::to_string(rows) + " x " +
                   std::to_string(columns));
      const std::vector<float> values =
          RandomTable(rows, columns, static_cast<uint32_t>(rows * 13 + measure),
                      measure >= 4 && measure != 7);
      const size_t n = static_cast<size_t>(rows);
      LastErrorSink errors;
      RunContext packedRun;
      packedRun.errors = &errors;
      packedRun.distanceKernel = DistanceKernel::kReference;
      std::vector<float> packed(n * (n - 1) / 2);
      ASSERT_EQ(DISTMATRIX(&packedRun, measure, values.data(), rows, columns, nullptr,
                           packed.data()),
                0);
      const std::vector<float> expected = UnfoldedOneByOne(packed, n);

      for (const Kernel& k : kernels) {
        SCOPED_TRACE(k.name);
        RunContext run;
        run.errors = &errors;
        run.distanceKernel = k.kernel;
        run.threads = k.threads;
        run.forceThreads = true;
        std::vector<float> square = Garbage(n * n);
        ASSERT_EQ(SquareDistanceMatrix(&run, measure, values.data(), rows, columns, nullptr,
                                       square.data()),
                  0);
        // Both halves and the diagonal come from the pair loop itself.
        ExpectSameBits(square, expected, n);

        // The same from the packed triangle, and from a square whose upper
        // half and diagonal are not read.
        std::vector<float> unfolded = Garbage(n * n);
        ASSERT_TRUE(UnfoldDistances(&run, packed.data(), n, unfolded.data()));
        ExpectSameBits(unfolded, expected, n);
        std::vector<float> given = expected;
        for (size_t i = 0; i < n; ++i)
          for (size_t j = i; j < n; ++j) given[i * n + j] = -1.0f;
        std::vector<float> fromSquare = Garbage(n * n);
        ASSERT_TRUE(SquareFromLowerRows(&run, given.data(), n, n, fromSquare.data()));
        ExpectSameBits(fromSquare, expected, n);
      }
    }
  }
}

// A failing pair deep in the matrix: the square path fails with the code
// and the message of the packed one, on one thread and on several.
TEST(SquareDistancesTest, FailsAsThePackedPath) {
  const int32_t rows = 300, columns = 7;
  std::vector<float> values = RandomTable(rows, columns, 3, false);
  for (int32_t k = 0; k < columns; ++k) values[static_cast<size_t>(211) * columns + k] = 4.0f;
  LastErrorSink packedErrors;
  RunContext packedRun;
  packedRun.errors = &packedErrors;
  std::vector<float> packed(static_cast<size_t>(rows) * (rows - 1) / 2);
  const int32_t expected =
      DISTMATRIX(&packedRun, kCorrelation, values.data(), rows, columns, nullptr, packed.data());
  ASSERT_NE(expected, 0);
  for (int32_t threads : {1, 6}) {
    SCOPED_TRACE(threads);
    LastErrorSink errors;
    RunContext run;
    run.errors = &errors;
    run.threads = threads;
    run.forceThreads = true;
    std::vector<float> square(static_cast<size_t>(rows) * rows);
    EXPECT_EQ(SquareDistanceMatrix(&run, kCorrelation, values.data(), rows, columns, nullptr,
                                   square.data()),
              expected);
    EXPECT_EQ(errors.lines(), packedErrors.lines());
  }
}

// The kept copy of the square has its bits on one thread and on several,
// over a vector that held something before, across the blocks of 64 rows.
TEST(SquareDistancesTest, CopyHasTheSquaresBits) {
  for (size_t n : {1, 63, 65, 700}) {
    std::vector<float> square(n * n);
    for (size_t k = 0; k < square.size(); ++k) square[k] = static_cast<float>(k % 977) * 0.25f;
    for (int32_t threads : {1, 5}) {
      SCOPED_TRACE(std::to_string(n) + " rows, " + std::to_string(threads) + " threads");
      RunContext run;
      run.threads = threads;
      run.forceThreads = true;
      std::vector<float> copy = Garbage(n * 3 + 5);
      CopySquare(&run, square.data(), n, &copy);
      ExpectSameBits(copy, square, n);
    }
  }
}

// The kept triangle above the diagonal: row i's distances from column
// i + 1 on, after those of the rows before it, on one thread and on
// several, across the blocks of 64 rows.
TEST(SquareDistancesTest, UpperTriangleHoldsTheRowsAboveTheDiagonal) {
  for (size_t n : {1, 2, 63, 65, 700}) {
    std::vector<float> square(n * n);
    for (size_t k = 0; k < square.size(); ++k) square[k] = static_cast<float>(k % 977) * 0.25f;
    for (int32_t threads : {1, 5}) {
      SCOPED_TRACE(std::to_string(n) + " rows, " + std::to_string(threads) + " threads");
      RunContext run;
      run.threads = threads;
      run.forceThreads = true;
      const std::shared_ptr<float[]> upper = CopyUpperTriangle(&run, square.data(), n);
      ASSERT_TRUE(upper);
      std::vector<float> expected;
      for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) expected.push_back(square[i * n + j]);
      ExpectSameBits(std::vector<float>(upper.get(), upper.get() + expected.size()), expected, expected.size());
    }
  }
}

TEST(SquareDistancesTest, StopsWhenTheUserAsks) {
  FunctionGauge gauge{GaugeBinding{}};
  RunContext run;
  run.gauge = &gauge;
  run.stopRequested = true;
  run.threads = 3;
  run.forceThreads = true;
  const size_t n = 200;
  std::vector<float> square(n * n, 1.0f);
  const std::vector<float> given(n * n, 1.0f);
  EXPECT_FALSE(SquareFromLowerRows(&run, given.data(), n, n, square.data()));
  std::vector<float> packed(n * (n - 1) / 2, 1.0f);
  EXPECT_FALSE(UnfoldDistances(&run, packed.data(), n, square.data()));
}

}  // namespace
}  // namespace bcpolar

namespace bcpolar {
namespace {

// The checks of a given matrix run on blocks of rows in parallel, yet name
// the first bad cell in row order, on any number of threads: bad cells in
// two blocks, in one block (a later row with an earlier column), and in
// one row (two tiles).
TEST(SquareDistancesTest, GivenMatrixNamesItsFirstBadCellOnAnyThreads) {
  const size_t n = 1100;  // more than a million cells: checked in parallel
  DistanceInput clean;
  for (size_t i = 0; i < n; ++i) clean.names.push_back("s" + std::to_string(i + 1));
  clean.values.resize(n * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) clean.values[i * n + j] = i == j ? 0.0f : 1.0f + (i + j) % 7;
  struct Bad {
    size_t i, j;
    float value;
  };
  struct Case {
    std::vector<Bad> cells;
    const char* expected;
  };
  const Case cases[] = {
      {{{900, 5, NAN}, {70, 1000, -1.0f}}, "the distance at row 71 (\"s71\"), column 1001 (\"s1001\") is negative"},
      {{{10, 900, -2.0f}, {12, 3, NAN}}, "the distance at row 11 (\"s11\"), column 901 (\"s901\") is negative"},
      {{{3, 700, NAN}, {3, 200, INFINITY}}, "the distance at row 4 (\"s4\"), column 201 (\"s201\") is infinite"},
      {{{1, 500, 2.5f}, {600, 600, 1.0f}},
       "not symmetric at row 501 (\"s501\"), column 2 (\"s2\") and row 2 (\"s2\"), column 501"},
      {{{600, 600, 1.0f}}, "the diagonal distance at row 601 (\"s601\"), column 601 (\"s601\") is not 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    DistanceInput bad = clean;
    for (const Bad& cell : c.cells) bad.values[cell.i * n + cell.j] = cell.value;
    for (int32_t threads : {1, 4, 15}) {
      const Status status = CheckDistanceInput(bad, threads);
      EXPECT_EQ(status.kind(), Status::Kind::kInvalidInput) << threads;
      EXPECT_NE(status.message().find(c.expected), std::string::npos)
          << threads << " threads: " << status.message();
    }
  }
  EXPECT_TRUE(CheckDistanceInput(clean, 4).ok());
}

}  // namespace
}  // namespace bcpolar
