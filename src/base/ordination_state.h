// The running values of the ordination: they keep their values from one
// axis to the next (the module keeps them from one run to the next).
#ifndef BCPOLAR_BASE_ORDINATION_STATE_H_
#define BCPOLAR_BASE_ORDINATION_STATE_H_

#include <cstdint>

namespace bcpolar {

struct OrdinationState {
  int32_t firstEndpoint = 0;   // row numbers from 1
  int32_t secondEndpoint = 0;
  float regressionCoefficient = 0.0f;  // method 2, chosen second endpoint
  float firstEndpointVariance = 0.0f;  // method 2, chosen first endpoint
  float deviationSum = 0.0f;           // method 3, chosen pair
  float originalSumOfSquares = 0.0f;
  float residualSumOfSquares = 0.0f;
  float cumulativePercent = 0.0f;
  float axisPercent = 0.0f;
};

}  // namespace bcpolar

#endif  // BCPOLAR_BASE_ORDINATION_STATE_H_
