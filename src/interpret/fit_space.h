// The space a fit works in: the chosen axes' scores, centred, with the
// inverse of their cross-product matrix, checked once for every fit.
#ifndef BCPOLAR_INTERPRET_FIT_SPACE_H_
#define BCPOLAR_INTERPRET_FIT_SPACE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bcpolar/interpret.h"
#include "bcpolar/status.h"

namespace bcpolar::interpret {

struct FitSpace {
  size_t rows = 0;
  size_t dimensions = 0;
  std::vector<double> centred;  // rows x dimensions, row-major
  double totalSumOfSquares = 0; // of the centred scores over every dimension
};

// Checks that every axis has the same number of rows, that the indices
// name axes, that there is at least one, and that every score used is
// finite; fills *space with the centred scores of `fitAxes`.
Status MakeFitSpace(const AxisScores& scores, const std::vector<int32_t>& fitAxes,
                    FitSpace* space);

// The inverse of the d x d cross-product matrix of the centred scores
// (row-major); refused when the axes are collinear or constant.
Status InverseCrossProduct(const FitSpace& space, std::vector<double>* inverse);

// The p-value of a permutation test: (exceedances + 1) / (permutations + 1).
float PermutationP(size_t exceedances, int32_t permutations);

// Permuted statistics count as reaching the observed one within this
// margin, as vegan counts them (the square root of the double epsilon).
constexpr double kPermutationMargin = 1.4901161193847656e-08;

Status CheckPermutationSettings(const PermutationSettings& settings);

}  // namespace bcpolar::interpret

#endif  // BCPOLAR_INTERPRET_FIT_SPACE_H_
