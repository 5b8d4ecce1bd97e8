// Non-numeric variables fitted as factors: level centroids and the share
// of the scatter they account for (vegan's factorfit with unit weights).
#include <algorithm>
#include <cmath>

#include "bcpolar/interpret.h"
#include "interpret/fit_space.h"
#include "interpret/permutation_source.h"

namespace bcpolar {

namespace {

// Between-level sum of squares of the centred scores when row i is in
// level levelOf[order[i]] (order absent: the identity).
double BetweenSumOfSquares(const interpret::FitSpace& space, const std::vector<int32_t>& levelOf,
                           const std::vector<int32_t>& counts, const std::vector<int32_t>* order,
                           std::vector<double>* sums) {
  // The total scatter and the level counts do not change when labels are shuffled, so this sum is
  // the one quantity a permutation has to recompute.
  const size_t d = space.dimensions;
  // The caller passes the same buffer for every permutation; assign clears the previous sums and
  // reuses the storage.
  sums->assign(counts.size() * d, 0.0);
  for (size_t i = 0; i < space.rows; ++i) {
    // The labels are permuted while the scores stay in place, so row i takes the label of row
    // order[i] and level sizes are preserved.
    size_t level = static_cast<size_t>(levelOf[order ? static_cast<size_t>((*order)[i]) : i]);
    for (size_t a = 0; a < d; ++a) (*sums)[level * d + a] += space.centred[i * d + a];
  }
  // Centred scores have grand mean 0, so a level with sum S and n rows contributes n * (S/n)^2 =
  // S^2/n. Centred scores -1, -1, 2 with levels A, A, B give (-2)^2/2 + 2^2/1 = 6, equal to the
  // total 1 + 1 + 4, hence r2 = 1.
  double between = 0;
  for (size_t l = 0; l < counts.size(); ++l)
    for (size_t a = 0; a < d; ++a)
      between += (*sums)[l * d + a] * (*sums)[l * d + a] / counts[l];
  return between;
}

}  // namespace

Status FitFactor(const AxisScores& scores, const std::vector<int32_t>& fitAxes,
                 const std::vector<std::string>& values, const PermutationSettings& permutations,
                 FactorFit* fit) {
  return FitFactor(scores, fitAxes, values, permutations, InterpretControl(), fit);
}

Status FitFactor(const AxisScores& scores, const std::vector<int32_t>& fitAxes,
                 const std::vector<std::string>& values, const PermutationSettings& permutations,
                 const InterpretControl& control, FactorFit* fit) {
  *fit = FactorFit();
  // The permutation settings are checked first, and the first failure is the one returned.
  Status status = interpret::CheckPermutationSettings(permutations);
  interpret::FitSpace space;
  if (status.ok()) status = interpret::MakeFitSpace(scores, fitAxes, &space);
  if (!status.ok()) return status;
  if (values.size() != space.rows)
    return Status::InvalidInput("the factor has " + std::to_string(values.size()) +
                                " values for " + std::to_string(space.rows) + " rows");
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i].empty())
      return Status::InvalidInput("value " + std::to_string(i + 1) + " of the factor is empty");
  // Sorting has to come before unique, which drops adjacent duplicates only, and the binary search
  // below relies on the same order.
  fit->levels = values;
  std::sort(fit->levels.begin(), fit->levels.end());
  fit->levels.erase(std::unique(fit->levels.begin(), fit->levels.end()), fit->levels.end());
  // levels[0] exists even here: MakeFitSpace has refused fewer than two rows, and values has one
  // entry per row.
  if (fit->levels.size() < 2)
    return Status::InvalidInput("the factor has a single level (\"" + fit->levels[0] +
                                "\"), so it cannot separate anything");
  std::vector<int32_t> levelOf(values.size());
  fit->counts.assign(fit->levels.size(), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    // Every value is in the sorted levels, so the search lands on an exact match. Values b, a, b
    // give levels a, b, then levelOf 1, 0, 1 and counts 1, 2; no count can be 0.
    auto at = std::lower_bound(fit->levels.begin(), fit->levels.end(), values[i]);
    levelOf[i] = static_cast<int32_t>(at - fit->levels.begin());
    ++fit->counts[static_cast<size_t>(levelOf[i])];
  }
  // Centroids on every axis, finite scores required on all of them.
  fit->centroids.assign(fit->levels.size(), std::vector<float>(scores.size(), 0.0f));
  // This covers axes outside fitAxes too, and uses the raw scores, so the centroids lie in the
  // coordinates of the ordination and not in the centred ones.
  for (size_t a = 0; a < scores.size(); ++a) {
    std::vector<double> sums(fit->levels.size(), 0.0);
    for (size_t i = 0; i < space.rows; ++i) {
      if (!std::isfinite(scores[a][i]))
        return Status::InvalidInput("row " + std::to_string(i + 1) + " has no finite score on axis " +
                                    std::to_string(a + 1));
      sums[static_cast<size_t>(levelOf[i])] += scores[a][i];
    }
    for (size_t l = 0; l < fit->levels.size(); ++l)
      fit->centroids[l][a] = static_cast<float>(sums[l] / fit->counts[l]);
  }

  std::vector<double> sums;
  // All fitted scores coincide, so the ratio would be 0/0. Every shuffle would tie with the
  // observed value, which makes p 1, or NaN when no permutations were asked for.
  if (!(space.totalSumOfSquares > 0)) {
    fit->r2 = 0;
    fit->p = permutations.permutations > 0 ? 1.0f : NAN;
    return Status::OK();
  }
  const double r2 =
      BetweenSumOfSquares(space, levelOf, fit->counts, nullptr, &sums) / space.totalSumOfSquares;
  // The comparisons below use the double r2; the float stored here is rounded by more than the
  // margin allows for.
  fit->r2 = static_cast<float>(r2);
  size_t exceedances = 0;
  interpret::PermutationSource source(space.rows, permutations.seed);
  for (int32_t k = 0; k < permutations.permutations; ++k) {
    // Polled before each permutation. A cancelled fit is cleared, so the centroids and r2 already
    // stored are not left without their p-value.
    if (control.stop && control.stop()) {
      *fit = FactorFit();
      return Status::Cancelled();
    }
    double permuted = BetweenSumOfSquares(space, levelOf, fit->counts, &source.Next(), &sums) /
                      space.totalSumOfSquares;
    // A shuffle that regroups the same rows adds them in another order and may land a rounding
    // error below r2; the margin still counts it as a tie.
    if (permuted >= r2 - interpret::kPermutationMargin) ++exceedances;
  }
  fit->p = interpret::PermutationP(exceedances, permutations.permutations);
  return Status::OK();
}

}  // namespace bcpolar
