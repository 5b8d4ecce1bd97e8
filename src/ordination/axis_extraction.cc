// One axis of the ordination: the projection of the rows onto the line
// between the endpoints, the residual distances and the axis statistics.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ordination/ordination.h"
#include "ordination/ordination_state.h"
#include "ordination/worker_threads.h"

namespace bcpolar {
namespace {

constexpr int32_t kCityBlockProjection = 2;
constexpr int32_t kEuclideanResiduals = 1;
// Smaller squared residuals and residuals count as 0.
constexpr float kResidualFloor = 1e-30f;

// The residual distance of one pair whose distance is `distance` and whose
// scores are xi and xj.
inline float Residual(float distance, float xi, float xj, bool euclidean) {
  const double apart = static_cast<double>(xi) - xj;
  double r;
  if (euclidean) {
    float s = static_cast<float>(static_cast<double>(distance) * distance - apart * apart);
    // A pair whose scores lie farther apart than its distance keeps no
    // residual; this also keeps the root off negative numbers.
    if (s < kResidualFloor) s = 0.0f;
    r = std::sqrt(static_cast<double>(s));
  } else {
    r = std::fabs(static_cast<double>(distance) - std::fabs(apart));
  }
  float stored = static_cast<float>(r);
  if (stored < kResidualFloor) stored = 0.0f;
  return stored;
}

// Below this many pairs the residual update stays on one thread.
constexpr uint64_t kMinimumParallelPairs = uint64_t{1} << 18;
// Rows of the lower half mirrored together, so that the reads of the upper
// half stay within a few cache lines.
constexpr size_t kMirrorBlock = 32;

// Writes the residual of every pair i < j to D(i, j) and D(j, i). Each pair
// reads only its own distance and the scores, so the rows may be shared out
// among threads in any way: first the upper half row by row, then its
// mirror image into the lower half, block by block of rows.
void UpdateResiduals(float* distances, size_t rows, const float* scores, bool euclidean) {
  const uint64_t pairs = static_cast<uint64_t>(rows) * (rows > 0 ? rows - 1 : 0) / 2;
  const int32_t threads = LoopThreads(pairs, kMinimumParallelPairs);
  ParallelFor(rows, threads, [&](size_t i) {
    float* row = distances + i * rows;
    for (size_t j = i + 1; j < rows; ++j) row[j] = Residual(row[j], scores[i], scores[j], euclidean);
  });
  const size_t blocks = (rows + kMirrorBlock - 1) / kMirrorBlock;
  ParallelFor(blocks, threads, [&](size_t block) {
    const size_t begin = block * kMirrorBlock;
    const size_t end = begin + kMirrorBlock < rows ? begin + kMirrorBlock : rows;
    for (size_t i = 0; i + 1 < end; ++i) {
      const float* upper = distances + i * rows;
      for (size_t j = begin > i + 1 ? begin : i + 1; j < end; ++j) distances[j * rows + i] = upper[j];
    }
  });
}

}  // namespace

float OriginalSumOfSquares(const float* distances, int32_t n) {
  const size_t rows = n > 0 ? static_cast<size_t>(n) : 0;
  float sum = 0.0f;
  for (size_t i = 0; i + 1 < rows; ++i) {
    const float* row = distances + i * rows;
    for (size_t j = i + 1; j < rows; ++j)
      sum = static_cast<float>(sum + static_cast<double>(row[j]) * row[j]);
  }
  return sum;
}

void EXTRACTAXIS(float* distances, int32_t n, int32_t firstEndpoint, int32_t secondEndpoint,
                 int32_t projectionGeometry, int32_t residualGeometry, float endpointDistance,
                 float* axisScores, OrdinationState* state) {
  const size_t rows = n > 0 ? static_cast<size_t>(n) : 0;
  const float* fromA = distances + static_cast<size_t>(firstEndpoint - 1) * rows;
  const float* fromB = distances + static_cast<size_t>(secondEndpoint - 1) * rows;
  const double d = endpointDistance;
  if (projectionGeometry == kCityBlockProjection) {
    for (size_t i = 0; i < rows; ++i)
      axisScores[i] = static_cast<float>((d + fromA[i] - fromB[i]) * 0.5);
  } else {
    for (size_t i = 0; i < rows; ++i) {
      const double dai = fromA[i];
      const double dbi = fromB[i];
      axisScores[i] = static_cast<float>((d * d + dai * dai - dbi * dbi) / (2.0 * d));
    }
  }

  // Residuals of the pairs, written over both halves of the matrix; the
  // diagonal stays 0.
  UpdateResiduals(distances, rows, axisScores, residualGeometry == kEuclideanResiduals);

  // The residual sum in pair order, from the upper half just written.
  float residualSum = 0.0f;
  for (size_t i = 0; i + 1 < rows; ++i) {
    const float* row = distances + i * rows;
    for (size_t j = i + 1; j < rows; ++j)
      residualSum = static_cast<float>(residualSum + static_cast<double>(row[j]) * row[j]);
  }
  state->residualSumOfSquares = residualSum;

  const float previousPercent = state->cumulativePercent;
  state->cumulativePercent = static_cast<float>(
      (1.0 - static_cast<double>(residualSum) / state->originalSumOfSquares) * 100.0);
  state->axisPercent =
      static_cast<float>(static_cast<double>(state->cumulativePercent) - previousPercent);
}

}  // namespace bcpolar
