// Numeric variables fitted as directions in the ordination (vegan's
// vectorfit with unit weights).
#include <cmath>

#include "bcpolar/interpret.h"
#include "interpret/fit_space.h"
#include "interpret/permutation_source.h"

namespace bcpolar {

namespace {

// c'G^-1 c: the fitted sum of squares of a centred variable whose cross
// products with the axes are c.
double FittedSumOfSquares(const std::vector<double>& c, const std::vector<double>& inverse) {
  // The caller passes the d x d inverse in row-major order, with d the length of c. Dividing the
  // result by the variable's own sum of squares gives r2.
  const size_t d = c.size();
  double total = 0;
  for (size_t a = 0; a < d; ++a)
    for (size_t b = 0; b < d; ++b) total += c[a] * inverse[a * d + b] * c[b];
  return total;
}

}  // namespace

Status FitVector(const AxisScores& scores, const std::vector<int32_t>& fitAxes,
                 const std::vector<float>& variable, const PermutationSettings& permutations,
                 VectorFit* fit) {
  return FitVector(scores, fitAxes, variable, permutations, InterpretControl(), fit);
}

Status FitVector(const AxisScores& scores, const std::vector<int32_t>& fitAxes,
                 const std::vector<float>& variable, const PermutationSettings& permutations,
                 const InterpretControl& control, VectorFit* fit) {
  *fit = VectorFit();
  Status status = interpret::CheckPermutationSettings(permutations);
  interpret::FitSpace space;
  if (status.ok()) status = interpret::MakeFitSpace(scores, fitAxes, &space);
  if (!status.ok()) return status;
  if (variable.size() != space.rows)
    return Status::InvalidInput("the variable has " + std::to_string(variable.size()) +
                                " values for " + std::to_string(space.rows) + " rows");
  double mean = 0;
  for (size_t i = 0; i < variable.size(); ++i) {
    if (!std::isfinite(variable[i]))
      return Status::InvalidInput("value " + std::to_string(i + 1) + " of the variable is not a finite number");
    mean += variable[i];
  }
  mean /= static_cast<double>(space.rows);
  std::vector<double> inverse;
  // Computed once, because shuffling the variable leaves the axes alone. Constant or collinear
  // axes are therefore refused even when the variable is constant as well.
  status = interpret::InverseCrossProduct(space, &inverse);
  if (!status.ok()) return status;

  const size_t d = space.dimensions;
  std::vector<double> centred(space.rows);
  double variableSquares = 0;
  for (size_t i = 0; i < space.rows; ++i) {
    centred[i] = static_cast<double>(variable[i]) - mean;
    variableSquares += centred[i] * centred[i];
  }
  // The direction stays NaN when there is none to report: for a constant variable, or when all
  // coefficients are 0.
  fit->direction.assign(d, NAN);
  if (!(variableSquares > 0)) {
    // No variance: nothing to fit, and no permutation can do better.
    fit->r2 = 0;
    fit->p = permutations.permutations > 0 ? 1.0f : NAN;
    return Status::OK();
  }
  // Shuffles the variable against fixed axes, so the inverse and variableSquares stay valid for
  // every order. A null order gives the observed cross products. The axis scores are centred
  // already, and so is the variable.
  auto crossProducts = [&](const std::vector<int32_t>* order, std::vector<double>* c) {
    c->assign(d, 0.0);
    for (size_t i = 0; i < space.rows; ++i) {
      double value = centred[order ? static_cast<size_t>((*order)[i]) : i];
      for (size_t a = 0; a < d; ++a) (*c)[a] += space.centred[i * d + a] * value;
    }
  };
  std::vector<double> c;
  crossProducts(nullptr, &c);
  // With one axis scored -1, 0, 1 and the variable 1, 2, 6, the centred variable is -2, -1, 3 and
  // c = 5. The inverse is 1/2, so the fitted sum is 12.5 out of 14 and r2 is about 0.893.
  const double r2 = FittedSumOfSquares(c, inverse) / variableSquares;
  fit->r2 = static_cast<float>(r2);
  // The regression coefficients, inverse times c, point where the variable increases fastest. They
  // must be taken before the permutation loop, which overwrites c.
  std::vector<double> coefficients(d, 0.0);
  double length = 0;
  for (size_t a = 0; a < d; ++a) {
    for (size_t b = 0; b < d; ++b) coefficients[a] += inverse[a * d + b] * c[b];
    length += coefficients[a] * coefficients[a];
  }
  // Scaling to unit length drops the variable's units, so the direction says nothing of the
  // strength of the fit; r2 carries that.
  length = std::sqrt(length);
  if (length > 0)
    for (size_t a = 0; a < d; ++a) fit->direction[a] = static_cast<float>(coefficients[a] / length);

  size_t exceedances = 0;
  interpret::PermutationSource source(space.rows, permutations.seed);
  for (int32_t k = 0; k < permutations.permutations; ++k) {
    // Asked before each permutation; on a stop the r2 and direction found so far are discarded
    // too.
    if (control.stop && control.stop()) {
      *fit = VectorFit();
      return Status::Cancelled();
    }
    // c is reused as scratch, and the shuffled order is consumed before the next call to Next
    // changes it.
    crossProducts(&source.Next(), &c);
    // Shuffles that tie with the observed fit up to rounding are counted as reaching it, which
    // keeps p from coming out too small.
    if (FittedSumOfSquares(c, inverse) / variableSquares >= r2 - interpret::kPermutationMargin)
      ++exceedances;
  }
  fit->p = interpret::PermutationP(exceedances, permutations.permutations);
  return Status::OK();
}

}  // namespace bcpolar
