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
  sums.vx = static_cast<float>((static_cast<double>(sums.sxx) -
                                static_cast<double>(sums.sx) * sums.sx / count) /
                               count);
  return sums;
}

float RegressionCoefficient(RunContext* run, const float* fromFirst, const float* fromCandidate,
                            size_t n, const FirstEndpointSums& firstSums) {
  SoundSum sxy, sy;
  for (size_t k = 0; k < n; ++k) {
    const double y = fromCandidate[k];
    sxy.Add(static_cast<double>(fromFirst[k]) * y);
    sy.Add(y);
  }
  const float crossSum = SoundValue(run, sxy, RunningSum::kVarianceRegressionSums);
  const float candidateSum = SoundValue(run, sy, RunningSum::kVarianceRegressionSums);
  const double count = static_cast<double>(n);
  return static_cast<float>((static_cast<double>(crossSum) -
                             static_cast<double>(firstSums.sx) * candidateSum / count) /
                            static_cast<double>(firstSums.vx));
}

float PairDeviationSum(RunContext* run, const float* distances, size_t n, size_t i, size_t j,
                       bool cityBlock) {
  const float* fromI = distances + (i - 1) * n;
  const float* fromJ = distances + (j - 1) * n;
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
      const float p = static_cast<float>((d * d + dik * dik - djk * djk) / twiceD);
      const float e = static_cast<float>(dik * dik - static_cast<double>(p) * p);
      // Rounding can leave e slightly negative; its magnitude is used.
      sum.Add(std::sqrt(std::fabs(static_cast<double>(e))));
    }
  }
  return SoundValue(run, sum, RunningSum::kDeviationSums);
}

}  // namespace bcpolar
