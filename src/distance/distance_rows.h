// Whole rows of the square distance matrix, for a front that shares the
// rows out among processes. Each pair is computed as the pair loop of
// DISTMATRIX computes it (the later row first), so every value has the bits
// of the packed triangle.
#ifndef BCPOLAR_DISTANCE_DISTANCE_ROWS_H_
#define BCPOLAR_DISTANCE_DISTANCE_ROWS_H_

#include <cstdint>
#include <vector>

#include "base/module_types.h"
#include "base/run_context.h"
#include "distance/distance_measures.h"
#include "platform/allocation.h"

namespace bcpolar {

// The row and column sums that the measures read, and their arrays.
struct DistanceStatistics {
  WorkArray<double> totals;
  WorkArray<double> squares;
  WorkArray<double> columnTotals;
  RowStatistics stats;
};

// The sums of `values` (row-major rowCount x columnCount) for `measure`,
// with the checks that DISTMATRIX makes before its pair loop (negative
// values, empty columns and rows for chi-square), reported the same way.
// Returns 0 or the code reported.
int32_t ComputeDistanceStatistics(RunContext* run, int32_t measure, const float* values,
                                  int64_t rowCount, int64_t columnCount, const Name8* columnNames,
                                  DistanceStatistics* statistics);

// Where a pair failed: the packed index of the first failing pair (as the
// pair loop meets them) and its code and number; packedIndex -1 when none.
struct PairFailure {
  int64_t packedIndex = -1;
  int32_t code = 0;
  int32_t number = 0;
};

// The measure's terms of every row (rowCount x columnCount doubles, row
// after row), which the pair kernel reads: made once for all the blocks of
// rows a caller asks for. Empty for a code that is no measure.
std::vector<double> DistanceRowTerms(int32_t measure, const float* values, int32_t rowCount,
                                     const RowStatistics& stats);

// Rows [begin, end) (0-based) of the square matrix into `rows`
// ((end - begin) x rowCount, row-major; the diagonal 0), every element
// written. Every pair is computed; *failure gets the failing pair that
// comes first in packed order among those computed here (nothing is
// reported). `terms` are DistanceRowTerms of the same table.
void DistanceRows(int32_t measure, const float* values, const std::vector<double>& terms,
                  int32_t rowCount, const RowStatistics& stats, int32_t begin, int32_t end,
                  float* rows, PairFailure* failure);

// The same, making the terms for this call alone.
void DistanceRows(int32_t measure, const float* values, int32_t rowCount,
                  const RowStatistics& stats, int32_t begin, int32_t end, float* rows,
                  PairFailure* failure);

// The packed index of pair (i, j), i > j (0-based).
inline int64_t PackedPairIndex(int64_t i, int64_t j) { return i * (i - 1) / 2 + j; }

}  // namespace bcpolar

#endif  // BCPOLAR_DISTANCE_DISTANCE_ROWS_H_
