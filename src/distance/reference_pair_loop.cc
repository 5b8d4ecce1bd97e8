// The plain pair loop: one pair at a time, in packed order.
#include "distance/distance_kernel.h"

namespace bcpolar {

int32_t ReferencePairLoop(const PairLoopInput& input, RowGauge* gauge, int32_t* failedNumber) {
  const int64_t columns = input.stats.columnCount;
  for (int32_t i = 1; i < input.rowCount; ++i) {
    // The gauge takes the 1-based row before its pairs are computed; a cancel leaves this row and
    // the later ones unwritten.
    if (gauge->StartRow(i + 1)) return kUserInterrupt;
    float* out = DistanceRowStart(input, i);
    const float* rowI = input.values + i * columns;
    for (int32_t j = 0; j < i; ++j) {
      const float* rowJ = input.values + j * columns;
      double sum = ReferencePairSum(input.measure, input.stats, rowI, rowJ, i, j);
      int32_t status = FinishPair(input.measure, input.stats, i, j, sum, out++, failedNumber);
      // Pairs run in packed order, so the first failure met is the one to report.
      if (status != 0) return status;
    }
    if (input.bothHalves && input.squareRows != 0) {
      const float* row = DistanceRowStart(input, i);
      // With squareRows = 4, row 2's values at 8 and 9 go to 2 and 6.
      for (int32_t j = 0; j < i; ++j) input.distances[j * input.squareRows + i] = row[j];
    }
  }
  return 0;
}

}  // namespace bcpolar
