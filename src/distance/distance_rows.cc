#include "distance/distance_rows.h"

namespace bcpolar {

void DistanceRows(int32_t measure, const float* values, int32_t rowCount,
                  const RowStatistics& stats, int32_t begin, int32_t end, float* rows,
                  PairFailure* failure) {
  const int64_t columns = stats.columnCount;
  const int64_t n = rowCount;
  *failure = PairFailure();
  for (int64_t i = begin; i < end; ++i) {
    float* out = rows + (i - begin) * n;
    for (int64_t j = 0; j < n; ++j) {
      if (j == i) {
        out[j] = 0.0f;
        continue;
      }
      // The pair loop pairs the later row with the earlier one.
      const int32_t later = static_cast<int32_t>(i > j ? i : j);
      const int32_t earlier = static_cast<int32_t>(i > j ? j : i);
      const double sum = ReferencePairSum(measure, stats, values + later * columns,
                                          values + earlier * columns, later, earlier);
      int32_t number = 0;
      const int32_t status = FinishPair(measure, stats, later, earlier, sum, out + j, &number);
      if (status != 0) {
        out[j] = 0.0f;
        const int64_t index = PackedPairIndex(later, earlier);
        if (failure->packedIndex < 0 || index < failure->packedIndex)
          *failure = PairFailure{index, status, number};
      }
    }
  }
}

}  // namespace bcpolar
