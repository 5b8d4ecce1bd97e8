// The distance matrix among the rows of the main matrix, with one of eight
// measures, as a packed lower triangle or straight into the lower half of
// the square matrix.
#ifndef BCPOLAR_DISTANCE_DISTANCE_MATRIX_H_
#define BCPOLAR_DISTANCE_DISTANCE_MATRIX_H_

#include <cstdint>

#include "base/module_types.h"
#include "base/run_context.h"

namespace bcpolar {

// Computes d(i, j) for i = 2..rowCount, j = 1..i-1 into `packedDistances`
// (rowCount * (rowCount - 1) / 2 floats, caller-allocated) with measure
// `measure` (1..8) from `values` (row-major rowCount x columnCount).
// Reports every failure through REPORTERROR itself (codes 9, 12, 26, 50, 60,
// 63, 77, 185) and returns its code; 0 on success. Calls PROGRESS once per
// row with the run's distanceRows position. The run's distanceKernel and
// threads choose the pair loop.
int32_t DISTMATRIX(RunContext* run, int32_t measure, const float* values, int32_t rowCount, int32_t columnCount,
                   const Name8* columnNames, float* packedDistances);

// DISTMATRIX with the same values, failures and gauge calls, each d(i, j)
// written to square[i * rowCount + j] and square[j * rowCount + i] of the
// caller's rowCount x rowCount array, and 0 on the diagonal: the whole
// square on success (after a failure, what the pairs before it made). The
// rows are written by the pair loop's threads, so a square allocated
// without being filled gets its pages from them (the fast loop faults in
// each row's pages, one thread per row, before any pair is written). The pair loop's kept
// terms, when it had any, are left parked (ParkLargeBlock) for the
// caller's next array: the caller takes them (TakeParkedBlock) or
// releases them (ReleaseParkedBlock).
int32_t SquareDistanceMatrix(RunContext* run, int32_t measure, const float* values,
                             int32_t rowCount, int32_t columnCount, const Name8* columnNames,
                             float* square);

}  // namespace bcpolar

#endif  // BCPOLAR_DISTANCE_DISTANCE_MATRIX_H_
