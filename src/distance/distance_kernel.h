// The pair loop of the distance matrix, in two interchangeable forms: the
// plain loop that defines the results, and a fast one (SIMD lanes across
// pairs, several threads) that gives the same bits, the same gauge calls and
// the same first failure.
#ifndef BCPOLAR_DISTANCE_DISTANCE_KERNEL_H_
#define BCPOLAR_DISTANCE_DISTANCE_KERNEL_H_

#include <cstdint>

#include "platform/processors.h"

#include "distance/distance_measures.h"
#include "distance/tile_sums.h"

namespace bcpolar {

// Receives the start of each row of the pair loop, on the calling thread, in
// row order. Returns true when the user asked to stop.
class RowGauge {
 public:
  virtual ~RowGauge() = default;
  virtual bool StartRow(int32_t row) = 0;  // row is 1-based, 2..N
};

// The inputs of a pair loop: the main matrix (row-major, N x P), the sums of
// its rows and columns, and the caller's array for the distances.
struct PairLoopInput {
  int32_t measure = 0;
  const float* values = nullptr;
  int32_t rowCount = 0;
  RowStatistics stats;
  // Where d(i, j), j < i, goes: with squareRows 0 the packed triangle, at
  // i * (i - 1) / 2 + j; otherwise the lower half of a row-major square of
  // squareRows columns, at i * squareRows + j. Either way the i values of
  // row i lie side by side; nothing else is written.
  float* distances = nullptr;
  int64_t squareRows = 0;
  // With a square: d(i, j) goes to the upper half too, at j * squareRows +
  // i, by the thread that made it (the loop's tiles write the transposed
  // values while they are in cache, so no pass over the matrix mirrors them
  // after).
  bool bothHalves = false;
  // The fast loop's kept tile terms are parked when it ends
  // (ParkLargeBlock) for the caller's next array, rather than freed.
  bool parkKeptTiles = false;
  // With a square whose pages are not in memory yet: the fast loop faults
  // in each row's pages as it forms the row's terms (TouchRows), so that
  // the faults are spread over its threads and never met by two at once.
  bool touchRows = false;
};

// The first value of row i (d(i, 0)) in the input's array.
inline float* DistanceRowStart(const PairLoopInput& input, int64_t i) {
  return input.distances + (input.squareRows == 0 ? i * (i - 1) / 2 : i * input.squareRows);
}

// Rows i = 2..N in order: StartRow(i), then d(i,1)..d(i,i-1). Returns 0, 50
// after a cancel, or the first pair's failure code (26, 60, 63, 77) with
// *failedNumber as FinishPair sets it.
int32_t ReferencePairLoop(const PairLoopInput& input, RowGauge* gauge, int32_t* failedNumber);

// The same results as ReferencePairLoop, gauge calls and failure included,
// computed by `threads` threads (>= 1) that take blocks of rows against
// tiles of earlier rows from one queue; the gauge is called only from the
// calling thread. Needs a measure in 1..8. `path` is the widest
// instruction set it may use (narrower when the processor lacks it).
// Returns -1, before any gauge call, when its scratch buffers cannot be
// had (the caller then runs the plain loop).
int32_t FastPairLoop(const PairLoopInput& input, int32_t threads, TilePath path, RowGauge* gauge,
                     int32_t* failedNumber);

// The most memory FastPairLoop keeps every tile's transposed terms in
// (256 MB; above it each item forms its own, chunk by chunk); negative
// restores the default. For tests, which reach both ways on small tables.
void SetKeptTileBytesForTesting(int64_t bytes);

}  // namespace bcpolar

#endif  // BCPOLAR_DISTANCE_DISTANCE_KERNEL_H_
