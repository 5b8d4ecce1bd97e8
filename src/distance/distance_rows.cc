/*
 * Fills rows of the square distance matrix by running them against all rows of the table, one
 * transposed tile of kTileLanes rows at a time. The measure's terms are formed first, the tile
 * kernel sums them, and each finished sum goes through FinishPair, with failures gathered into one
 * record. Nothing is mirrored, so a pair whose two rows both lie in the requested range is
 * computed twice. A code that is no measure bypasses terms and tiles and goes pair by pair.
 */
#include "distance/distance_rows.h"

#include <algorithm>
#include <vector>

#include "distance/tile_sums.h"

namespace bcpolar {
namespace {

// Finishes the pair of rows i and j (0-based, i != j) from its column sum
// as the pair loop does, the later row first.
void FinishOne(int32_t measure, const RowStatistics& stats, int64_t i, int64_t j, double sum,
               float* distance, PairFailure* failure) {
  const int32_t later = static_cast<int32_t>(i > j ? i : j);
  const int32_t earlier = static_cast<int32_t>(i > j ? j : i);
  int32_t number = 0;
  const int32_t status = FinishPair(measure, stats, later, earlier, sum, distance, &number);
  // A failing pair stores 0 and the work goes on, so the block is still filled completely.
  if (status != 0) {
    *distance = 0.0f;
    const int64_t index = PackedPairIndex(later, earlier);
    // Pairs do not arrive in packed order, so the smallest index must be kept: row 2 meets j = 4
    // (index 4 * 3 / 2 + 2 = 8) before row 3 meets j = 0 (index 3). The strict test leaves the
    // record alone when the same pair comes up again from its other row.
    if (failure->packedIndex < 0 || index < failure->packedIndex)
      *failure = PairFailure{index, status, number};
  }
}

// One pair at a time with the plain sums: for codes outside 1..8.
void PlainRows(int32_t measure, const float* values, int64_t n, const RowStatistics& stats,
               int64_t begin, int64_t end, float* rows, PairFailure* failure) {
  const int64_t columns = stats.columnCount;
  for (int64_t i = begin; i < end; ++i) {
    float* out = rows + (i - begin) * n;
    for (int64_t j = 0; j < n; ++j) {
      if (j == i) {
        out[j] = 0.0f;
        continue;
      }
      const int64_t later = i > j ? i : j, earlier = i > j ? j : i;
      const double sum = ReferencePairSum(measure, stats, values + later * columns,
                                          values + earlier * columns, static_cast<int32_t>(later),
                                          static_cast<int32_t>(earlier));
      FinishOne(measure, stats, i, j, sum, out + j, failure);
    }
  }
}

}  // namespace

std::vector<double> DistanceRowTerms(int32_t measure, const float* values, int32_t rowCount,
                                     const RowStatistics& stats) {
  std::vector<double> terms;
  if (!IsDistanceMeasure(measure)) return terms;
  const int64_t columns = stats.columnCount;
  terms.resize(static_cast<size_t>(int64_t{rowCount} * columns));
  for (int64_t j = 0; j < rowCount; ++j)
    RowTerms(measure, stats, static_cast<int32_t>(j), values + j * columns, &terms[j * columns]);
  return terms;
}

void DistanceRows(int32_t measure, const float* values, int32_t rowCount,
                  const RowStatistics& stats, int32_t begin, int32_t end, float* rows,
                  PairFailure* failure) {
  DistanceRows(measure, values, DistanceRowTerms(measure, values, rowCount, stats), rowCount,
               stats, begin, end, rows, failure);
}

void DistanceRows(int32_t measure, const float* values, const std::vector<double>& terms,
                  int32_t rowCount, const RowStatistics& stats, int32_t begin, int32_t end,
                  float* rows, PairFailure* failure) {
  const int64_t columns = stats.columnCount;
  const int64_t n = rowCount;
  *failure = PairFailure();
  // This must come before any use of terms, which is empty for such a code.
  if (!IsDistanceMeasure(measure)) {
    PlainRows(measure, values, n, stats, begin, end, rows, failure);
    return;
  }
  // The tile kernel of the fast pair loop: each pair's column sum is its own
  // sequential double sum over the measure's row terms, whichever row is the
  // tile's, so every sum has the bits of the plain loop.
  const TileOperation operation = TileOperationFor(measure);
  std::vector<double> tile(static_cast<size_t>(columns * kTileLanes));
  double sums[2 * kTileLanes];
  for (int64_t tileFirst = 0; tileFirst < n; tileFirst += kTileLanes) {
    for (int32_t lane = 0; lane < kTileLanes; ++lane) {
      const int64_t j = tileFirst + lane;
      // Column k's lanes lie side by side. Lanes past the last row are zeros, so the kernel gets a
      // full tile: with 16 lanes and n = 20, the second tile has 4 real rows and 12 padded ones.
      for (int64_t k = 0; k < columns; ++k)
        tile[k * kTileLanes + lane] = j < n ? terms[j * columns + k] : 0.0;
    }
    for (int64_t i = begin; i < end;) {
      const int32_t count = i + 1 < end ? 2 : 1;
      // For a single leftover row both pointers name that row, so neither points past the terms.
      const double* rowTerms[2] = {&terms[i * columns], &terms[(i + count - 1) * columns]};
      // TileSums adds onto what sums holds, so it is cleared for each group of rows.
      std::fill(sums, sums + 2 * kTileLanes, 0.0);
      TileSums(operation, WidestTilePath(), count, rowTerms, tile.data(), stats.columnTotals, columns, sums);
      for (int32_t r = 0; r < count; ++r) {
        const int64_t row = i + r;
        float* out = rows + (row - begin) * n;
        for (int32_t lane = 0; lane < kTileLanes && tileFirst + lane < n; ++lane) {
          const int64_t j = tileFirst + lane;
          // The kernel has summed the row with itself too; that sum is dropped, since a packed
          // index exists only for two different rows.
          if (j == row) {
            out[j] = 0.0f;
          } else {
            FinishOne(measure, stats, row, j, sums[r * kTileLanes + lane], out + j, failure);
          }
        }
      }
      i += count;
    }
  }
}

}  // namespace bcpolar
