/*
 * Turns the chosen ordination axes into a centred score matrix and offers the numeric steps that
 * fits and their permutation tests are built on. MakeFitSpace must succeed first, since
 * InverseCrossProduct works on the centred scores it stores. The inverse depends on the scores
 * alone, so one inverse serves every permutation of a variable. Settings are checked before a
 * test, and PermutationP turns its count of exceedances into the p-value at the end.
 */
#include "interpret/fit_space.h"

#include <cmath>

namespace bcpolar::interpret {

Status MakeFitSpace(const AxisScores& scores, const std::vector<int32_t>& fitAxes,
                    FitSpace* space) {
  if (scores.empty()) return Status::InvalidInput("no axis scores to fit to");
  if (fitAxes.empty()) return Status::InvalidInput("no axis to fit in");
  const size_t rows = scores[0].size();
  for (size_t a = 1; a < scores.size(); ++a)
    if (scores[a].size() != rows)
      return Status::InvalidInput("axis " + std::to_string(a + 1) + " has " +
                                  std::to_string(scores[a].size()) + " scores, axis 1 has " +
                                  std::to_string(rows));
  // Axis indices are 0-based here and 1-based in the messages.
  for (size_t k = 0; k < fitAxes.size(); ++k) {
    int32_t axis = fitAxes[k];
    if (axis < 0 || static_cast<size_t>(axis) >= scores.size())
      return Status::InvalidInput("axis " + std::to_string(axis + 1) + " is not among the " +
                                  std::to_string(scores.size()) + " axes");
    // A repeated axis would give the cross-product matrix two equal rows and leave it without an
    // inverse.
    for (size_t j = 0; j < k; ++j)
      if (fitAxes[j] == axis)
        return Status::InvalidInput("axis " + std::to_string(axis + 1) + " is named twice");
  }
  // Centring takes away one degree of freedom, so with n rows the centred scores have rank at most
  // n - 1; d independent axes need n of at least d + 1.
  if (rows < fitAxes.size() + 1)
    return Status::InvalidInput("a fit in " + std::to_string(fitAxes.size()) +
                                " axes needs at least " + std::to_string(fitAxes.size() + 1) +
                                " rows, there are " + std::to_string(rows));
  // Writing starts before the scores are checked for finiteness, so *space is meaningful only when
  // the status is OK.
  space->rows = rows;
  space->dimensions = fitAxes.size();
  space->centred.assign(rows * fitAxes.size(), 0.0);
  space->totalSumOfSquares = 0;
  for (size_t k = 0; k < fitAxes.size(); ++k) {
    const std::vector<float>& axis = scores[static_cast<size_t>(fitAxes[k])];
    double mean = 0;
    for (size_t i = 0; i < rows; ++i) {
      if (!std::isfinite(axis[i]))
        return Status::InvalidInput("row " + std::to_string(i + 1) + " has no finite score on axis " +
                                    std::to_string(fitAxes[k] + 1));
      mean += axis[i];
    }
    mean /= static_cast<double>(rows);
    for (size_t i = 0; i < rows; ++i) {
      double centred = static_cast<double>(axis[i]) - mean;
      // Row-major with the position k in fitAxes as the column, not the axis number: with two
      // dimensions, row 3 and k = 1 go to index 7.
      space->centred[i * space->dimensions + k] = centred;
      space->totalSumOfSquares += centred * centred;
    }
  }
  return Status::OK();
}

Status InverseCrossProduct(const FitSpace& space, std::vector<double>* inverse) {
  const size_t d = space.dimensions;
  // Gauss-Jordan elimination with partial pivoting on [G | I].
  std::vector<double> g(d * d, 0.0);
  for (size_t i = 0; i < space.rows; ++i)
    for (size_t a = 0; a < d; ++a)
      for (size_t b = 0; b < d; ++b)
        g[a * d + b] += space.centred[i * d + a] * space.centred[i * d + b];
  double largest = 0;
  // The diagonal holds the axes' sums of squares, and no off-diagonal entry can exceed the largest
  // of them, so this sets the scale for the pivot test.
  for (size_t a = 0; a < d; ++a) largest = std::max(largest, g[a * d + a]);
  inverse->assign(d * d, 0.0);
  for (size_t a = 0; a < d; ++a) (*inverse)[a * d + a] = 1;
  for (size_t column = 0; column < d; ++column) {
    size_t pivot = column;
    for (size_t r = column + 1; r < d; ++r)
      if (std::fabs(g[r * d + column]) > std::fabs(g[pivot * d + column])) pivot = r;
    // Relative to the largest sum of squares, as a rank test of the scores.
    if (!(std::fabs(g[pivot * d + column]) > 1e-10 * largest) || !(largest > 0))
      return Status::InvalidInput(
          "the scores of the fitted axes are constant or collinear, so nothing can be fitted to them");
    // Both halves must swap the same rows, or the right half would no longer record the operations
    // done on G.
    for (size_t b = 0; b < d; ++b) {
      std::swap(g[pivot * d + b], g[column * d + b]);
      std::swap((*inverse)[pivot * d + b], (*inverse)[column * d + b]);
    }
    // Copied first, because the loop overwrites this very entry when b reaches column.
    double p = g[column * d + column];
    for (size_t b = 0; b < d; ++b) {
      g[column * d + b] /= p;
      (*inverse)[column * d + b] /= p;
    }
    for (size_t r = 0; r < d; ++r) {
      if (r == column) continue;
      // Also a copy: the subtraction below sets this entry to zero while the factor is still
      // needed for later columns.
      double factor = g[r * d + column];
      if (factor == 0) continue;
      for (size_t b = 0; b < d; ++b) {
        g[r * d + b] -= factor * g[column * d + b];
        (*inverse)[r * d + b] -= factor * (*inverse)[column * d + b];
      }
    }
  }
  return Status::OK();
}

// The observed arrangement counts as one of the permutations, so p is never 0: 49 exceedances in
// 999 give 50/1000 = 0.05, and none give 0.001. Without permutations there is no p-value and the
// result is NaN.
float PermutationP(size_t exceedances, int32_t permutations) {
  if (permutations <= 0) return NAN;
  return static_cast<float>((static_cast<double>(exceedances) + 1) /
                            (static_cast<double>(permutations) + 1));
}

Status CheckPermutationSettings(const PermutationSettings& settings) {
  // Zero is allowed and means a fit without a test.
  if (settings.permutations < 0 || settings.permutations > 1000000)
    return Status::InvalidInput("the number of permutations must be 0 to 1000000, not " +
                                std::to_string(settings.permutations));
  return Status::OK();
}

}  // namespace bcpolar::interpret
