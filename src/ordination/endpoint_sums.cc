/*
 * Takes the running sums behind the variance-regression and minimum-deviation endpoint methods,
 * reading rows of n distances. SumFirstEndpoint comes first, and its result is passed to each
 * candidate's coefficient, whether candidates are taken singly or four at a time; both routes end
 * in the same formula. PairDeviationSum needs no earlier call. Terms are formed in double, but
 * finished sums are rounded to float before a formula uses them.
 */
#include "ordination/endpoint_sums.h"

#include <cmath>

#include "base/sound_sum.h"

namespace bcpolar {

FirstEndpointSums SumFirstEndpoint(RunContext* run, const float* fromFirst, size_t n) {
  SoundSum sx, sxx;
  for (size_t k = 0; k < n; ++k) {
    const double value = fromFirst[k];
    sx.Add(value);
    sxx.Add(value * value);
  }
  FirstEndpointSums sums;
  sums.sx = SoundValue(run, sx, RunningSum::kVarianceRegressionSums);
  sums.sxx = SoundValue(run, sxx, RunningSum::kVarianceRegressionSums);
  const double count = static_cast<double>(n);
  // Distances 0, 1, 2 give sx = 3, sxx = 5 and vx = (5 - 9 / 3) / 3 = 2/3. A zero vx must be
  // caught before any coefficient is used, since CoefficientOf divides by it.
  sums.vx = static_cast<float>((static_cast<double>(sums.sxx) -
                                static_cast<double>(sums.sx) * sums.sx / count) /
                               count);
  return sums;
}

namespace {

// The coefficient from a candidate's sums.
float CoefficientOf(RunContext* run, const SoundSum& sxy, const SoundSum& sy, size_t n,
                    const FirstEndpointSums& firstSums) {
  const float crossSum = SoundValue(run, sxy, RunningSum::kVarianceRegressionSums);
  const float candidateSum = SoundValue(run, sy, RunningSum::kVarianceRegressionSums);
  const double count = static_cast<double>(n);
  // Only vx carries a division by n, so this is n times the least-squares slope; n is shared, so
  // the candidates' ranking is unaffected.
  return static_cast<float>((static_cast<double>(crossSum) -
                             static_cast<double>(firstSums.sx) * candidateSum / count) /
                            static_cast<double>(firstSums.vx));
}

constexpr size_t kBlock = 4;

}  // namespace

float RegressionCoefficient(RunContext* run, const float* fromFirst, const float* fromCandidate,
                            size_t n, const FirstEndpointSums& firstSums) {
  SoundSum sxy, sy;
  for (size_t k = 0; k < n; ++k) {
    const double y = fromCandidate[k];
    sxy.Add(static_cast<double>(fromFirst[k]) * y);
    sy.Add(y);
  }
  return CoefficientOf(run, sxy, sy, n, firstSums);
}

void RegressionCoefficients(RunContext* run, const float* fromFirst, const float* distances,
                            size_t n, size_t begin, size_t end, size_t skip,
                            const FirstEndpointSums& firstSums, float* coefficients) {
  // A short last block, such as rows 8 and 9 of 10, goes one candidate at a time.
  if (end - begin != kBlock) {
    for (size_t j = begin; j < end; ++j)
      if (j != skip)
        coefficients[j] = RegressionCoefficient(run, fromFirst, distances + j * n, n, firstSums);
    return;
  }
  SoundSum sxy[kBlock], sy[kBlock];
  const float* rows = distances + begin * n;
  for (size_t k = 0; k < n; ++k) {
    const double x = fromFirst[k];
    for (size_t r = 0; r < kBlock; ++r) {
      const double y = rows[r * n + k];
      sxy[r].Add(x * y);
      sy[r].Add(y);
    }
  }
  // The skipped row was summed with the others, but its sums are dropped here.
  for (size_t r = 0; r < kBlock; ++r)
    if (begin + r != skip) coefficients[begin + r] = CoefficientOf(run, sxy[r], sy[r], n, firstSums);
}

float PairDeviationSum(RunContext* run, const float* distances, size_t n, size_t i, size_t j,
                       bool cityBlock) {
  const float* fromI = distances + (i - 1) * n;
  const float* fromJ = distances + (j - 1) * n;
  // A zero here would make the Euclidean projection divide by zero; SummarizeRow passes such pairs
  // over.
  const double d = fromI[j - 1];
  SoundSum sum;
  if (cityBlock) {
    for (size_t k = 0; k < n; ++k) {
      // The position of k measured from i, as the city-block projection
      // places it.
      const float p = static_cast<float>((d + fromI[k] - fromJ[k]) * 0.5);
      sum.Add(std::fabs(static_cast<double>(fromI[k]) - p));
    }
  } else {
    const double twiceD = 2.0 * d;
    for (size_t k = 0; k < n; ++k) {
      const double dik = fromI[k];
      const double djk = fromJ[k];
      // With d = 5, dik = 3 and djk = 4, p = 18 / 10 = 1.8, e = 9 - 3.24 = 5.76, and the deviation
      // is 2.4.
      const float p = static_cast<float>((d * d + dik * dik - djk * djk) / twiceD);
      const float e = static_cast<float>(dik * dik - static_cast<double>(p) * p);
      // Rounding can leave e slightly negative; its magnitude is used.
      sum.Add(std::sqrt(std::fabs(static_cast<double>(e))));
    }
  }
  return SoundValue(run, sum, RunningSum::kDeviationSums);
}

}  // namespace bcpolar
