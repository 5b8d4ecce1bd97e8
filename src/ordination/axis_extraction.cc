// One axis of the ordination: the projection of the rows onto the line
// between the endpoints, the residual distances and the axis statistics.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "base/sound_sum.h"
#include "ordination/ordination.h"
#include "ordination/pair_square_sum.h"
#include "ordination/residuals.h"
#include "base/ordination_state.h"
#include "ordination/worker_threads.h"

namespace bcpolar {
namespace {

constexpr int32_t kCityBlockProjection = 2;
constexpr int32_t kEuclideanResiduals = 1;
// Below this many pairs the residual update stays on one thread.
constexpr uint64_t kMinimumParallelPairs = uint64_t{1} << 18;
// Rows of the lower half mirrored together, so that the reads of the upper
// half stay within a few cache lines.
constexpr size_t kMirrorBlock = 64;

// Row sums of squares in double, one per row of the upper half, computed
// on `threads` threads; null when one thread is asked for or there is no
// memory for them (the caller then sums each row where it is needed).
std::unique_ptr<double[]> RowSquareSums(const float* distances, size_t rows, int32_t threads) {
  if (threads <= 1 || rows < 2) return nullptr;
  std::unique_ptr<double[]> partials(new (std::nothrow) double[rows]);
  if (partials == nullptr) return nullptr;
  ParallelFor(rows - 1, threads, [&](size_t i) {
    partials[i] = SquaresInDouble(distances + i * rows + i + 1, rows - i - 1);
  });
  return partials;
}

// Copies the upper half into the lower half, block by block of rows: for
// the rows j of a block, D(j, i) = D(i, j) for every i < j. Where SSE2 is
// there, the rows above the block go over in 4 x 4 transposes (a copy of
// the bits, nothing computed).
void MirrorUpperHalf(float* distances, size_t rows, int32_t threads) {
  const size_t blocks = (rows + kMirrorBlock - 1) / kMirrorBlock;
  ParallelFor(blocks, threads, [&](size_t block) {
    const size_t begin = block * kMirrorBlock;
    const size_t end = begin + kMirrorBlock < rows ? begin + kMirrorBlock : rows;
    size_t i = 0;
#if defined(__SSE2__)
    // Rows i < begin (a multiple of 4) lie wholly above the block.
    for (; i + 4 <= begin; i += 4) {
      const float* upper = distances + i * rows;
      size_t j = begin;
      for (; j + 4 <= end; j += 4) {
        __m128 r0 = _mm_loadu_ps(upper + j);
        __m128 r1 = _mm_loadu_ps(upper + rows + j);
        __m128 r2 = _mm_loadu_ps(upper + 2 * rows + j);
        __m128 r3 = _mm_loadu_ps(upper + 3 * rows + j);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(distances + j * rows + i, r0);
        _mm_storeu_ps(distances + (j + 1) * rows + i, r1);
        _mm_storeu_ps(distances + (j + 2) * rows + i, r2);
        _mm_storeu_ps(distances + (j + 3) * rows + i, r3);
      }
      for (; j < end; ++j)
        for (size_t k = 0; k < 4; ++k) distances[j * rows + i + k] = upper[k * rows + j];
    }
#endif
    for (; i + 1 < end; ++i) {
      const float* upper = distances + i * rows;
      for (size_t j = begin > i + 1 ? begin : i + 1; j < end; ++j)
        distances[j * rows + i] = upper[j];
    }
  });
}

// Writes the residual of every pair i < j to D(i, j) and D(j, i) and
// returns the sum of their squares in pair order (i, then j, ascending).
// Each pair reads only its own distance and the scores, so the rows may be
// shared out among threads in any way: first the upper half row by row,
// then its mirror image into the lower half. On one thread the sum is taken
// row by row as the residuals are made, while they are still in cache.
float UpdateResiduals(RunContext* run, float* distances, size_t rows, const float* scores,
                      bool euclidean) {
  const uint64_t pairs = static_cast<uint64_t>(rows) * (rows > 0 ? rows - 1 : 0) / 2;
  const int32_t threads = LoopThreads(run, pairs, kMinimumParallelPairs);
  PairSquareSum residualSum;
  std::unique_ptr<double[]> partials;
  if (threads > 1 && rows > 1) partials.reset(new (std::nothrow) double[rows]);
  // A stop leaves the residuals half made and the sum 0; the caller asks
  // StopRequested after.
  LoopStop stop(run);
  if (partials == nullptr) {
    for (size_t i = 0; i + 1 < rows; ++i) {
      if (stop.Check()) return 0.0f;
      float* upper = distances + i * rows + i + 1;
      RowResiduals(upper, scores + i + 1, rows - i - 1, scores[i], euclidean);
      residualSum.AddRow(upper, rows - i - 1);
    }
  } else {
    // Each row's double sum is taken while its residuals are in cache; the
    // chain then runs over the rows in order as long as it is kept.
    const bool finished = ParallelFor(
        rows - 1, threads,
        [&](size_t i) {
          float* upper = distances + i * rows + i + 1;
          RowResiduals(upper, scores + i + 1, rows - i - 1, scores[i], euclidean);
          partials[i] = SquaresInDouble(upper, rows - i - 1);
        },
        &stop);
    if (!finished) return 0.0f;
    for (size_t i = 0; i + 1 < rows; ++i) {
      if (stop.Check()) return 0.0f;
      residualSum.AddRow(distances + i * rows + i + 1, rows - i - 1, partials[i]);
    }
  }
  if (stop.Check()) return 0.0f;
  MirrorUpperHalf(distances, rows, threads);
  return residualSum.Value(run, RunningSum::kResidualSumOfSquares);
}

}  // namespace

// Adds the squares of `count` residuals to the running float sum, in order.
// Kept out of line: inlined into the row loop, the compiler parks the sum in
// an integer register across the calls around it and moves it to and fro
// on every addition, which doubles the length of the chain.
__attribute__((noinline)) float AddSquares(float sum, const float* values, size_t count) {
  for (size_t k = 0; k < count; ++k)
    sum = static_cast<float>(sum + static_cast<double>(values[k]) * values[k]);
  return sum;
}

// AddSquares, and the same squares summed in double from 0 into *exact.
__attribute__((noinline)) float AddSquaresTwice(float sum, double* exact, const float* values,
                                                size_t count) {
  double partial = 0.0;
  for (size_t k = 0; k < count; ++k) {
    const double square = static_cast<double>(values[k]) * values[k];
    sum = static_cast<float>(sum + square);
    partial += square;
  }
  *exact = partial;
  return sum;
}

double SquaresInDouble(const float* values, size_t count) {
  double partial = 0.0;
  for (size_t k = 0; k < count; ++k) partial += static_cast<double>(values[k]) * values[k];
  return partial;
}

void ProjectRows(const float* fromA, const float* fromB, size_t n, float endpointDistance,
                 int32_t projectionGeometry, float* axisScores) {
  const double d = endpointDistance;
  if (projectionGeometry == kCityBlockProjection) {
    for (size_t i = 0; i < n; ++i)
      axisScores[i] = static_cast<float>((d + fromA[i] - fromB[i]) * 0.5);
  } else {
    for (size_t i = 0; i < n; ++i) {
      const double dai = fromA[i];
      const double dbi = fromB[i];
      axisScores[i] = static_cast<float>((d * d + dai * dai - dbi * dbi) / (2.0 * d));
    }
  }
}

void SetAxisPercents(float residualSumOfSquares, OrdinationState* state) {
  state->residualSumOfSquares = residualSumOfSquares;
  const float previousPercent = state->cumulativePercent;
  state->cumulativePercent = static_cast<float>(
      (1.0 - static_cast<double>(residualSumOfSquares) / state->originalSumOfSquares) * 100.0);
  state->axisPercent =
      static_cast<float>(static_cast<double>(state->cumulativePercent) - previousPercent);
}

float OriginalSumOfSquares(RunContext* run, const float* distances, int32_t n) {
  const size_t rows = n > 0 ? static_cast<size_t>(n) : 0;
  const uint64_t pairs = static_cast<uint64_t>(rows) * (rows > 0 ? rows - 1 : 0) / 2;
  const std::unique_ptr<double[]> partials =
      RowSquareSums(distances, rows, LoopThreads(run, pairs, kMinimumParallelPairs));
  PairSquareSum sum;
  // A stop leaves the sum incomplete; the caller asks StopRequested after.
  for (size_t i = 0; i + 1 < rows && !StopRequested(run); ++i) {
    const float* upper = distances + i * rows + i + 1;
    if (partials != nullptr) {
      sum.AddRow(upper, rows - i - 1, partials[i]);
    } else {
      sum.AddRow(upper, rows - i - 1);
    }
  }
  return sum.Value(run, RunningSum::kOriginalSumOfSquares);
}

void EXTRACTAXIS(RunContext* run, float* distances, int32_t n, int32_t firstEndpoint, int32_t secondEndpoint,
                 int32_t projectionGeometry, int32_t residualGeometry, float endpointDistance,
                 float* axisScores, OrdinationState* state) {
  const size_t rows = n > 0 ? static_cast<size_t>(n) : 0;
  const float* fromA = distances + static_cast<size_t>(firstEndpoint - 1) * rows;
  const float* fromB = distances + static_cast<size_t>(secondEndpoint - 1) * rows;
  ProjectRows(fromA, fromB, rows, endpointDistance, projectionGeometry, axisScores);

  // Residuals of the pairs, written over both halves of the matrix (the
  // diagonal stays 0), and their sum of squares in pair order.
  const float residualSum =
      UpdateResiduals(run, distances, rows, axisScores, residualGeometry == kEuclideanResiduals);
  SetAxisPercents(residualSum, state);
}

}  // namespace bcpolar
