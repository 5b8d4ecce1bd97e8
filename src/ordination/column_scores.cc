// Weighted-average scores of the columns on the row-score axes, written to
// GRAPHCOL.GPH.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "base/error_codes.h"
#include "base/sound_sum.h"
#include "errors/error_report.h"
#include "ordination/ordination.h"
#include "platform/allocation.h"
#include "report/result_report.h"

namespace bcpolar {
namespace {

constexpr const char* kColumnGraphFileName = "GRAPHCOL.GPH";

// Fills `totals` and `scores` (columns x axes, column-major); returns 0 or
// 63 (reported) at the first column whose total is exactly 0.
int32_t ComputeScores(RunContext* run, const float* values, size_t rows, size_t columns,
                      const float* rowScores, size_t axes, bool emptyColumnsGetNaN, float* totals,
                      float* scores) {
  for (size_t j = 0; j < columns; ++j) {
    SoundSum total;
    for (size_t i = 0; i < rows; ++i) total.Add(values[i * columns + j]);
    totals[j] = SoundValue(run, total, RunningSum::kColumnTotals);
  }
  // Axes that the loop did not reach hold row scores of 0, so their column
  // scores are 0 as well.
  for (size_t k = 0; k < axes; ++k) {
    const float* axis = rowScores + k * rows;
    for (size_t j = 0; j < columns; ++j) {
      // Values that cancel to exactly 0 count as an empty column too.
      if (totals[j] == 0.0f) {
        if (emptyColumnsGetNaN) {
          scores[k * columns + j] = std::numeric_limits<float>::quiet_NaN();
          continue;
        }
        REPORTERROR(run, kEmptyVariables, 0);
        return kEmptyVariables;
      }
      SoundSum weighted;
      for (size_t i = 0; i < rows; ++i)
        weighted.Add(static_cast<double>(values[i * columns + j]) * axis[i]);
      const float sum = SoundValue(run, weighted, RunningSum::kColumnScoreSums);
      scores[k * columns + j] = static_cast<float>(static_cast<double>(sum) / totals[j]);
    }
  }
  return 0;
}

}  // namespace

int32_t ColumnScores(RunContext* run, const float* values, int32_t rowCount, int32_t columnCount,
                     const float* rowScores, int32_t numberOfAxes, bool emptyColumnsGetNaN,
                     float* scores) {
  const size_t rows = rowCount > 0 ? static_cast<size_t>(rowCount) : 0;
  const size_t columns = columnCount > 0 ? static_cast<size_t>(columnCount) : 0;
  const size_t axes = numberOfAxes > 0 ? static_cast<size_t>(numberOfAxes) : 0;
  WorkArray<float> totals;
  if (totals.Allocate(columns) != 0) {
    REPORTERROR(run, kOutOfMemory, 0);
    return kOutOfMemory;
  }
  int32_t status = ComputeScores(run, values, rows, columns, rowScores, axes, emptyColumnsGetNaN,
                                 totals.data(), scores);
  if (totals.Release() != 0 && status == 0) {
    status = kReleaseFailed;
    REPORTERROR(run, status, 0);
  }
  return status;
}

int32_t COLSCORES(RunContext* run, const float* values, int32_t rowCount, int32_t columnCount,
                  const float* rowScores, int32_t numberOfAxes, const Name8* columnNames,
                  const std::array<char, 80>& title) {
  const size_t rows = rowCount > 0 ? static_cast<size_t>(rowCount) : 0;
  const size_t columns = columnCount > 0 ? static_cast<size_t>(columnCount) : 0;
  // No axes asked for: no score columns, the names are still written.
  const int32_t axisCount = numberOfAxes > 0 ? numberOfAxes : 0;
  const size_t axes = static_cast<size_t>(axisCount);

  WorkArray<float> totals;
  WorkArray<float> scores;
  int32_t status = 0;
  if (totals.Allocate(columns) != 0 || scores.Allocate(static_cast<uint64_t>(columns) * axes) != 0) {
    status = kOutOfMemory;
    REPORTERROR(run, status, 0);
  }
  if (status == 0)
    status = ComputeScores(run, values, rows, columns, rowScores, axes, false, totals.data(),
                           scores.data());
  if (status == 0) {
    status = WRITEGRAPH(run, kColumnGraphFileName, title, axisCount, columnCount, scores.data(),
                        columnNames);  // reports its own failures
  }

  const bool totalsReleased = totals.Release() == 0;
  const bool scoresReleased = scores.Release() == 0;
  if (!totalsReleased || !scoresReleased) {
    status = kReleaseFailed;
    REPORTERROR(run, status, 0);
  }
  return status;
}

}  // namespace bcpolar
