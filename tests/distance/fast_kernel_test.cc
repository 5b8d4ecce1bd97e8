#include <sched.h>

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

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

const Kernel kFastKernels[] = {
    {"fast, 1 thread", DistanceKernel::kFast, 1},
    {"fast, 7 threads", DistanceKernel::kFast, 7},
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
    SetDistanceKernelForTesting(DistanceKernel::kReference, 0);
    int32_t savedCancel = cancelAtPosition();
    cancelAtPosition() = -1;
    Distances(4, MakeMatrix(3, 1, {1, 2, 3}), &status);
    cancelAtPosition() = savedCancel;
    positions().clear();
    std::remove("VELTA.ERR");

    SetDistanceKernelForTesting(kernel, threads);
    Outcome outcome;
    outcome.distances = Distances(measure, m, &outcome.status);
    outcome.positions = positions();
    outcome.report = ErrorFile();
    return outcome;
  }

  void ExpectSameAsReference(int32_t measure, const Matrix& m) {
    Outcome expected = Run(DistanceKernel::kReference, 0, measure, m);
    for (const Kernel& k : kFastKernels) {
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

TEST_F(FastKernelTest, BitIdenticalToThePlainLoopOnAwkwardSizes) {
  for (int32_t measure = 1; measure <= 8; ++measure)
    for (int32_t columns : {1, 3, 17, 1000})
      for (int32_t rows : {2, 3, 9, 257}) {
        SCOPED_TRACE("measure " + std::to_string(measure) + ", N " + std::to_string(rows) +
                     ", P " + std::to_string(columns));
        bool negatives = measure >= 4 && measure != 7;
        ExpectSameAsReference(measure, RandomMatrix(rows, columns, rows * 31 + columns, negatives));
      }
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
  SetDistanceKernelForTesting(DistanceKernel::kFast, 4);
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
