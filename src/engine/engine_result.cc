/*
 * Copies a finished run's axis records and flat score arrays into the caller's Result, one
 * self-contained entry per axis, then derives the flags and warnings from them. The axes are
 * rebuilt from empty, while warnings are appended to whatever the Result already holds.
 */
#include "engine/engine_result.h"

#include <cmath>
#include <string>

namespace bcpolar {

void FillResult(const RunAxes& axes, int32_t axesAsked, const SumLog& sums, Result* result) {
  const size_t rows = axes.rows;
  const size_t columns = axes.columns;
  result->axes.clear();
  for (size_t k = 0; k < axes.records->size(); ++k) {
    const AxisRecord& record = (*axes.records)[k];
    AxisResult axis;
    axis.method = static_cast<EndpointMethod>(record.method);
    // Endpoints are counted from 1 in the record and from 0 in the result: 5 becomes 4, and 0
    // would become -1.
    axis.firstEndpoint = record.state.firstEndpoint - 1;
    axis.secondEndpoint = record.state.secondEndpoint - 1;
    axis.endpointDistance = record.endpointDistance;
    axis.regressionCoefficient = record.state.regressionCoefficient;
    axis.firstEndpointVariance = record.state.firstEndpointVariance;
    axis.deviationSum = record.state.deviationSum;
    axis.residualSumOfSquares = record.state.residualSumOfSquares;
    axis.percent = record.state.axisPercent;
    axis.cumulativePercent = record.state.cumulativePercent;
    // Scores lie axis after axis, so with 10 rows the axis at k = 2 takes floats 20 to 29.
    axis.rowScores.assign(axes.rowScores + k * rows, axes.rowScores + (k + 1) * rows);
    if (axes.columnScores != nullptr)
      axis.columnScores.assign(axes.columnScores + k * columns,
                               axes.columnScores + (k + 1) * columns);
    result->axes.push_back(std::move(axis));
  }
  result->allInformationExtracted = axes.axesExtracted < axesAsked;
  result->originalSumOfSquares = axes.originalSumOfSquares;
  result->doublePrecisionSums = sums.Names();
  for (const std::string& name : result->doublePrecisionSums)
    result->warnings.push_back("carried in double precision, as its 4-byte running sum drifted "
                               "by more than 1e-4 relative: the " + name);
  // The first axis alone is tested, so a column gets at most one warning however many axes there
  // are; the empty check keeps axes[0] valid when none was extracted.
  if (axes.columnScores != nullptr && !result->axes.empty()) {
    for (size_t j = 0; j < columns; ++j) {
      if (std::isnan(result->axes[0].columnScores[j]))
        result->warnings.push_back("column " + result->columnNames[j] +
                                   " sums to 0: it has no weighted-average score");
    }
  }
}

}  // namespace bcpolar
