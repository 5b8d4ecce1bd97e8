/*
 * Spells out the bits gathered in a SumLog as readable names, walking a fixed table so that the
 * order does not depend on which thread noted its sum first.
 */
#include "base/sound_sum.h"

namespace bcpolar {

std::vector<std::string> SumLog::Names() const {
  static const struct {
    RunningSum sum;
    const char* name;
  } kNames[] = {
      {RunningSum::kOriginalSumOfSquares, "original sum of squares"},
      {RunningSum::kResidualSumOfSquares, "residual sum of squares"},
      {RunningSum::kRowDistanceSums, "row distance sums"},
      {RunningSum::kVarianceRegressionSums, "variance-regression sums"},
      {RunningSum::kDeviationSums, "minimum-deviation sums"},
      {RunningSum::kColumnTotals, "column totals"},
      {RunningSum::kColumnScoreSums, "weighted column-score sums"},
  };
  std::vector<std::string> names;
  // Sums not noted are skipped; an empty log gives an empty list.
  for (const auto& entry : kNames)
    if (noted(entry.sum)) names.emplace_back(entry.name);
  return names;
}

}  // namespace bcpolar
