#include "ordination/endpoint_sums.h"

#include <cmath>

namespace bcpolar {

FirstEndpointSums SumFirstEndpoint(const float* fromFirst, size_t n) {
  FirstEndpointSums sums;
  for (size_t k = 0; k < n; ++k) {
    const double value = fromFirst[k];
    sums.sx = static_cast<float>(sums.sx + value);
    sums.sxx = static_cast<float>(sums.sxx + value * value);
  }
  const double count = static_cast<double>(n);
  sums.vx = static_cast<float>((static_cast<double>(sums.sxx) -
                                static_cast<double>(sums.sx) * sums.sx / count) /
                               count);
  return sums;
}

float RegressionCoefficient(const float* fromFirst, const float* fromCandidate, size_t n,
                            const FirstEndpointSums& firstSums) {
  float sxy = 0.0f;
  float sy = 0.0f;
  for (size_t k = 0; k < n; ++k) {
    const double y = fromCandidate[k];
    sxy = static_cast<float>(sxy + static_cast<double>(fromFirst[k]) * y);
    sy = static_cast<float>(sy + y);
  }
  const double count = static_cast<double>(n);
  return static_cast<float>((static_cast<double>(sxy) -
                             static_cast<double>(firstSums.sx) * sy / count) /
                            static_cast<double>(firstSums.vx));
}

float PairDeviationSum(const float* distances, size_t n, size_t i, size_t j, bool cityBlock) {
  const float* fromI = distances + (i - 1) * n;
  const float* fromJ = distances + (j - 1) * n;
  const double d = fromI[j - 1];
  float sum = 0.0f;
  if (cityBlock) {
    for (size_t k = 0; k < n; ++k) {
      // The position of k measured from i, as the city-block projection
      // places it.
      const float p = static_cast<float>((d + fromI[k] - fromJ[k]) * 0.5);
      sum = static_cast<float>(sum + std::fabs(static_cast<double>(fromI[k]) - p));
    }
  } else {
    const double twiceD = 2.0 * d;
    for (size_t k = 0; k < n; ++k) {
      const double dik = fromI[k];
      const double djk = fromJ[k];
      const float p = static_cast<float>((d * d + dik * dik - djk * djk) / twiceD);
      const float e = static_cast<float>(dik * dik - static_cast<double>(p) * p);
      // Rounding can leave e slightly negative; its magnitude is used.
      sum = static_cast<float>(sum + std::sqrt(std::fabs(static_cast<double>(e))));
    }
  }
  return sum;
}

}  // namespace bcpolar
