// The eight measures, one pair at a time: the column sum that each measure
// accumulates, and the step that turns a finished sum into the stored
// distance (with the measure's guards). The pair loops, plain and fast, share
// the finishing step, so that a failure carries the same code and number on
// every path.
#ifndef BCPOLAR_DISTANCE_DISTANCE_MEASURES_H_
#define BCPOLAR_DISTANCE_DISTANCE_MEASURES_H_

#include <cstdint>

#include "base/error_codes.h"

namespace bcpolar {

enum DistanceMeasureCode : int32_t {
  kSorensen = 1,
  kRelativeSorensen = 2,
  kJaccard = 3,
  kEuclidean = 4,
  kRelativeEuclidean = 5,
  kCorrelation = 6,
  kChiSquare = 7,
  kSquaredEuclidean = 8,
};

inline bool IsDistanceMeasure(int32_t measure) { return measure >= 1 && measure <= 8; }

// Failure codes raised by the measures.
// A distance too large for a 4-byte real.

// The per-row and per-column sums of the main matrix that the measures read.
// Rows and columns are 0-based here. rowSquares is filled only for measures
// 5 and 6, columnTotals only for measure 7.
struct RowStatistics {
  const double* rowTotals = nullptr;    // R(i)
  const double* rowSquares = nullptr;   // Q(i)
  const double* columnTotals = nullptr; // CT(k)
  int32_t columnCount = 0;
};

// The values that measure `measure` adds up over the columns for row `row`
// (0-based), before any pairing: a(i,k)/R(i) for measures 2 and 7,
// a(i,k)/sqrt(Q(i)) for measure 5, a(i,k) itself for the others, each in
// double. Pair sums over these terms give the same bits as forming them
// inside the pair loop.
void RowTerms(int32_t measure, const RowStatistics& stats, int32_t row, const float* values,
              double* terms);

// The column sum of rows i and j (0-based) in column order k = 1..P, each
// term evaluated in double: the plain loop that defines every measure's sum.
// 0 for a code outside 1..8.
double ReferencePairSum(int32_t measure, const RowStatistics& stats, const float* rowI,
                        const float* rowJ, int32_t i, int32_t j);

// Turns the column sum of rows i > j (0-based) into the stored distance, after
// the measure's guards. Returns 0, or the failure code (26, 60, 63, 77) with
// *failedNumber set to the number to report (the 1-based row for 77, else 0).
int32_t FinishPair(int32_t measure, const RowStatistics& stats, int32_t i, int32_t j, double sum,
                   float* distance, int32_t* failedNumber);

// FinishPair of the pairs (i, first + k), k < count (at most 16), with
// their sums in sums[k], for the measures whose guards are a test of the
// row totals and of the result (Sorensen, Relative Sorensen, Euclidean):
// true, the distances written to distances[k], when none of the pairs
// fails; false, nothing written, when one would fail or the measure is
// another (FinishPair then goes pair by pair). The same values as
// FinishPair, the pairs side by side.
bool FinishPlainPairs(int32_t measure, const RowStatistics& stats, int32_t i, int32_t first,
                      int32_t count, const double* sums, float* distances);

}  // namespace bcpolar

#endif  // BCPOLAR_DISTANCE_DISTANCE_MEASURES_H_
