// The inner kernel of the fast pair loop: the column sums of one or two rows
// against a tile of kTileLanes other rows, one SIMD lane per pair, each lane
// its own sequential double sum over the columns in order.
#ifndef BCPOLAR_DISTANCE_TILE_SUMS_H_
#define BCPOLAR_DISTANCE_TILE_SUMS_H_

#include <cstdint>

namespace bcpolar {

// Rows per tile: the pairs that one row forms at once.
constexpr int32_t kTileLanes = 16;

// What a measure adds per column, x from row i and y from row j.
enum class TileOperation {
  kAbsoluteDifference,         // |x - y|          (measures 1, 2)
  kMinimum,                    // y < x ? y : x    (measure 3)
  kSquaredDifference,          // (x - y)^2        (measures 4, 5, 8)
  kProduct,                    // x * y            (measure 6)
  kWeightedSquaredDifference,  // (x - y)^2 / CT(k) (measure 7)
};

TileOperation TileOperationFor(int32_t measure);

// The instruction sets of the tile sums, narrowest first.
enum class TilePath {
  kPortable,  // the baseline instruction set
  kAvx2,      // 256-bit registers, four lanes each
  kAvx512,    // AVX-512F: 512-bit registers, eight lanes each
};

// The widest path this processor (and its operating system) can run.
TilePath WidestTilePath();

// `widest`, or the processor's widest path when that is narrower.
TilePath UsableTilePath(TilePath widest);

// "portable", "AVX2" or "AVX-512".
const char* TilePathName(TilePath path);

// For r < rowCount (1 or 2): adds to sums[r * kTileLanes + lane], one term
// after the other for k = 0..columns-1 in that order, op(rowTerms[r][k],
// tile[k * kTileLanes + lane]). Starting from 0.0 this is the pair's column
// sum; starting from the sum over earlier columns it continues that sum
// exactly. columnTotals (indexed like rowTerms) is read only by
// kWeightedSquaredDifference.
// `path` must be one the processor has (UsableTilePath). Every path gives
// the same bits.
void TileSums(TileOperation op, TilePath path, int32_t rowCount, const double* const* rowTerms,
              const double* tile, const double* columnTotals, int64_t columns, double* sums);

}  // namespace bcpolar

#endif  // BCPOLAR_DISTANCE_TILE_SUMS_H_
