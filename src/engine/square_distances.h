// The square distance matrix of a run: its pages touched first by the
// run's threads (the pair loop, SquareDistanceMatrix, then writes both
// halves straight into it), or completed from the lower half of a
// precomputed matrix on several threads. No packed copy of the whole
// matrix is kept beside it.
#ifndef BCPOLAR_ENGINE_SQUARE_DISTANCES_H_
#define BCPOLAR_ENGINE_SQUARE_DISTANCES_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "base/run_context.h"

namespace bcpolar {

// Touches every page of the freshly allocated `rows` x `rows` square, the
// rows shared out in blocks among the run's threads, so that its pages are
// had before the pair loop writes them: many threads faulting
// in the same pages at once (as the pair loop's items, side by side in a
// block of rows, would) wait on one another. Writes 0 to one float in each
// page; every cell is written again after. Nothing on one thread.
void FirstTouchRows(RunContext* run, float* square, uint64_t rows);

// The square from the packed lower triangle (d(i, j) at i * (i - 1) / 2 + j)
// or, with `sourceRows` > 0, from the lower half of a row-major matrix of
// sourceRows columns (its upper half and diagonal not read): each row's
// lower part copied by one of the run's threads, then the diagonal 0 and
// D(j, i) = D(i, j) above it (a copy of the bits), each block of rows's
// upper part written by one thread.
// `run` may be null (one thread, no stop). Returns false on a stop.
bool SquareFromLowerRows(RunContext* run, const float* source, uint64_t sourceRows, uint64_t rows,
                         float* square);

// *copy = the `rows` x `rows` square, its pages first touched and its rows
// copied by the run's threads, block of rows by block of rows (one thread
// faulting in a copy of 64 MB takes 60 ms). `run` may be null (one thread).
void CopySquare(RunContext* run, const float* square, uint64_t rows, std::vector<float>* copy);

// The distances above the diagonal of the `rows` x `rows` square, row by
// row (row i's rows - 1 - i values from column i + 1 on), in an array of
// their own (the parked block, TakeParkedBlock, when it fits), uninitialized
// before the copy: each block of rows is copied,
// and its pages first touched, by one of the run's threads. Half the pages
// of CopySquare. Null when the memory is not available. `run` may be null
// (one thread).
std::shared_ptr<float[]> CopyUpperTriangle(RunContext* run, const float* square, uint64_t rows);

// The square from the packed lower triangle (SquareFromLowerRows).
inline bool UnfoldDistances(RunContext* run, const float* packed, uint64_t rows, float* square) {
  return SquareFromLowerRows(run, packed, 0, rows, square);
}
inline void UnfoldDistances(const float* packed, uint64_t rows, float* square) {
  SquareFromLowerRows(nullptr, packed, 0, rows, square);
}

}  // namespace bcpolar

#endif  // BCPOLAR_ENGINE_SQUARE_DISTANCES_H_
