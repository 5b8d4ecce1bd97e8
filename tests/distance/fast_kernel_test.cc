#include <sched.h>

#include <cstdio>
#include <cstring>
#include <iterator>

#include <gtest/gtest.h>

#include "support/test_run.h"
#include "distance_fixture.h"

namespace bcpolar::testing {
namespace {

struct Outcome {
  int32_t status = -1;
  std::vector<float> distances;
  std::vector<int32_t> positions;
  std::vector<std::string> report;
};

struct Kernel {
  const char* name;
  DistanceKernel kernel;
  int32_t threads;
};

// "fast" is the widest path of the processor (AVX-512 where it has it),
// "AVX2" at most 256-bit registers, "portable" the baseline set: every path
// the machine has is compared with the plain loop.
const Kernel kFastKernels[] = {
    {"fast, 1 thread", DistanceKernel::kAutomatic, 1},
    {"fast, 7 threads", DistanceKernel::kAutomatic, 7},
    {"AVX2, 1 thread", DistanceKernel::kFastAvx2, 1},
    {"AVX2, 5 threads", DistanceKernel::kFastAvx2, 5},
    {"portable, 1 thread", DistanceKernel::kFastPortable, 1},
    {"portable, 4 threads", DistanceKernel::kFastPortable, 4},
    {"automatic", DistanceKernel::kAutomatic, 0},
};

class FastKernelTest : public DistanceTest {
 protected:
  // One call with the given kernel, starting from gauge position 1000 (a
  // small successful call first), so that every kernel starts alike.
  Outcome Run(DistanceKernel kernel, int32_t threads, int32_t measure, const Matrix& m) {
    int32_t status = -1;
    testing::SetTestDistanceKernel(DistanceKernel::kReference, 0);
    int32_t savedCancel = cancelAtPosition();
    cancelAtPosition() = -1;
    Distances(4, MakeMatrix(3, 1, {1, 2, 3}), &status);
    cancelAtPosition() = savedCancel;
    positions().clear();
    std::remove("VELTA.ERR");

    testing::SetTestDistanceKernel(kernel, threads);
    Outcome outcome;
    outcome.distances = Distances(measure, m, &outcome.status);
    outcome.positions = positions();
    outcome.report = ErrorFile();
    return outcome;
  }

  template <size_t kCount = std::size(kFastKernels)>
  void ExpectSameAsReference(int32_t measure, const Matrix& m,
                             const Kernel (&kernels)[kCount] = kFastKernels) {
    Outcome expected = Run(DistanceKernel::kReference, 0, measure, m);
    for (const Kernel& k : kernels) {
      SCOPED_TRACE(k.name);
      Outcome got = Run(k.kernel, k.threads, measure, m);
      ASSERT_EQ(got.status, expected.status);
      EXPECT_EQ(got.report, expected.report);
      EXPECT_EQ(got.positions, expected.positions);
      if (expected.status == 0) {
        ASSERT_EQ(got.distances.size(), expected.distances.size());
        EXPECT_EQ(std::memcmp(got.distances.data(), expected.distances.data(),
                              expected.distances.size() * sizeof(float)),
                  0);
      }
    }
  }
};

// With the tiles' terms kept (as for any table up to 256 MB of them) and
// formed again by every item (as above that).
TEST_F(FastKernelTest, BitIdenticalToThePlainLoopOnAwkwardSizes) {
  for (int64_t kept : {int64_t{-1}, int64_t{0}}) {
    SetKeptTileBytesForTesting(kept);
    for (int32_t measure = 1; measure <= 8; ++measure)
      for (int32_t columns : {1, 3, 17, 1000})
        for (int32_t rows : {2, 3, 9, 257}) {
          SCOPED_TRACE(std::string(kept == 0 ? "terms formed by each item" : "terms kept") +
                       ", measure " + std::to_string(measure) + ", N " + std::to_string(rows) +
                       ", P " + std::to_string(columns));
          bool negatives = measure >= 4 && measure != 7;
          ExpectSameAsReference(measure,
                                RandomMatrix(rows, columns, rows * 31 + columns, negatives));
        }
  }
  SetKeptTileBytesForTesting(-1);
}

// Rows set to 0 (or to a constant) deep in a matrix of several blocks: the
// failure, its number and the gauge calls before it are those of the
// sequential order.
TEST_F(FastKernelTest, FirstFailureAndGaugeAsInSequentialOrder) {
  struct Case {
    const char* what;
    int32_t measure;
    std::vector<int32_t> emptyRows;  // 0-based
    float fill;
  };
  const Case cases[] = {
      {"sorensen, two empty rows", 1, {190, 150}, 0.0f},
      {"rel. sorensen, empty rows", 2, {230, 200}, 0.0f},
      {"rel. sorensen, empty row in the first block", 2, {7}, 0.0f},
      {"rel. euclidean, empty rows", 5, {131, 129}, 0.0f},
      {"jaccard, empty rows", 3, {70, 250, 66}, 0.0f},
      {"correlation, constant rows", 6, {255, 100}, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Matrix m = RandomMatrix(257, 19, 77, false);
    for (int32_t row : c.emptyRows)
      for (int32_t k = 0; k < m.columns; ++k) m.values[static_cast<size_t>(row) * m.columns + k] = c.fill;
    ExpectSameAsReference(c.measure, m);
  }
  Matrix chi = RandomMatrix(140, 12, 5, false);
  for (int32_t i = 0; i < chi.rows; ++i) chi.values[static_cast<size_t>(i) * chi.columns + 9] = 0.0f;
  ExpectSameAsReference(7, chi);
}

// A matrix of many row blocks with the first failing pair (or the cancel)
// deep inside it, so that many threads hold items on both sides of it: the
// pairs before it are all computed, the gauge reaches the same rows, and the
// failure reported is the sequential one. P = 130 also crosses the column
// chunks of a tile.
TEST_F(FastKernelTest, FailureDeepInALargeMatrixAsInSequentialOrder) {
  const Kernel kManyThreads[] = {
      {"fast, 1 thread", DistanceKernel::kAutomatic, 1},
      {"fast, 15 threads", DistanceKernel::kAutomatic, 15},
      {"AVX2, 15 threads", DistanceKernel::kFastAvx2, 15},
      {"portable, 32 threads", DistanceKernel::kFastPortable, 32},
  };
  struct Cell {
    int32_t row, column;  // 0-based
    float value;
  };
  struct Case {
    const char* what;
    int32_t measure;
    std::vector<int32_t> filledRows;  // 0-based, every value set to `fill`
    float fill;
    std::vector<Cell> cells;
    int32_t cancelAt;  // gauge position, -1 for none
  };
  // Squared Euclidean overflows a 4-byte real only for the pairs of rows
  // 895 and 5 (column 1) and of rows 800 and 700 (column 2): the first item
  // of a block fails at a pair that comes after the true first failure,
  // which lies in a tile handed out much later.
  const std::vector<Cell> overflows = {
      {5, 1, 1e19f}, {895, 1, -1e19f}, {700, 2, 1e19f}, {800, 2, -1e19f}};
  const Case cases[] = {
      // Sorensen fails only where both rows are empty: pair (810, 517), in
      // the middle of a row and of a block.
      {"sorensen, both rows of a pair empty", 1, {810, 517, 1010}, 0.0f, {}, -1},
      // Relative Sorensen names row 778 at its first pair; row 1001 is met
      // later.
      {"rel. sorensen, empty rows", 2, {1000, 777}, 0.0f, {}, -1},
      {"correlation, a constant row", 6, {901}, 2.0f, {}, -1},
      {"squared euclidean, a later pair fails first", 8, {}, 0.0f, overflows, -1},
      // 540 is the gauge position first reached at the start of row 810,
      // where the failing pair lies: the cancel comes first. 539 is reached
      // two rows earlier.
      {"cancel at the failure's row", 1, {810, 517}, 0.0f, {}, 540},
      {"cancel before the failure's row", 1, {810, 517}, 0.0f, {}, 539},
      {"cancel with no failure", 1, {}, 0.0f, {}, 437},
  };
  const Matrix base = RandomMatrix(1500, 130, 4242, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Matrix m = base;
    for (int32_t row : c.filledRows)
      for (int32_t k = 0; k < m.columns; ++k) m.values[static_cast<size_t>(row) * m.columns + k] = c.fill;
    for (const Cell& cell : c.cells)
      m.values[static_cast<size_t>(cell.row) * m.columns + cell.column] = cell.value;
    cancelAtPosition() = c.cancelAt;
    ExpectSameAsReference(c.measure, m, kManyThreads);
  }
}

TEST_F(FastKernelTest, CancelStopsAtTheSameRow) {
  Matrix m = RandomMatrix(300, 8, 13, false);
  for (int32_t position : {0, 3, 500, 1000}) {
    SCOPED_TRACE(position);
    cancelAtPosition() = position;
    Outcome expected = Run(DistanceKernel::kReference, 0, 1, m);
    EXPECT_EQ(expected.status, 50);
    for (const Kernel& k : kFastKernels) {
      SCOPED_TRACE(k.name);
      Outcome got = Run(k.kernel, k.threads, 1, m);
      EXPECT_EQ(got.status, 50);
      EXPECT_EQ(got.positions, expected.positions);
      EXPECT_EQ(got.report, expected.report);
    }
  }
}

// The fast loop's scratch buffers are its own: the module's working arrays
// (and so the allocation seam's count) are R, Q and CT as in the plain loop.
TEST_F(FastKernelTest, AllocatesTheSameWorkArraysAsThePlainLoop) {
  Matrix m = RandomMatrix(100, 30, 8, false);
  testing::SetTestDistanceKernel(DistanceKernel::kAutomatic, 4);
  allocation_seam::Reset();
  int32_t status = -1;
  Distances(7, m, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(allocation_seam::AllocationCount(), 3);
}

TEST_F(FastKernelTest, AvailableProcessorsFollowTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(AvailableProcessorCount(), CPU_COUNT(&saved));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(AvailableProcessorCount(), 1);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

}  // namespace
}  // namespace bcpolar::testing
