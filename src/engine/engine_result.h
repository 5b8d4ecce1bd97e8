// What the ordination core leaves, turned into the engine's Result: shared
// by the engine and by the fronts that run the core their own way (the MPI
// front), so that every front reports the same fields and warnings.
#ifndef BCPOLAR_ENGINE_ENGINE_RESULT_H_
#define BCPOLAR_ENGINE_ENGINE_RESULT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/sound_sum.h"
#include "bcpolar/engine.h"
#include "ordination/ordination.h"

namespace bcpolar {

// The axes a run extracted: one record per axis and the scores, axis after
// axis (rows floats per axis; columns floats per axis, or null without
// column scores).
struct RunAxes {
  const std::vector<AxisRecord>* records = nullptr;
  const float* rowScores = nullptr;
  const float* columnScores = nullptr;
  size_t rows = 0;
  size_t columns = 0;
  int32_t axesExtracted = 0;
  float originalSumOfSquares = 0;
};

// Sets result->axes from `axes`, allInformationExtracted (fewer than
// `axesAsked` axes extracted), originalSumOfSquares, and
// doublePrecisionSums from `sums`, with a warning for each such sum and
// for each column whose scores are NaN (it sums to 0). result->columnNames
// must be set before.
void FillResult(const RunAxes& axes, int32_t axesAsked, const SumLog& sums, Result* result);

}  // namespace bcpolar

#endif  // BCPOLAR_ENGINE_ENGINE_RESULT_H_
