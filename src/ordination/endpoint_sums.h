// The inner sums of endpoint methods 2 and 3, one candidate or one pair at a
// time, so that the candidates and pairs can be shared out among threads
// while each sum keeps its sequential order. Each is a sound sum
// (base/sound_sum.h).
#ifndef BCPOLAR_ORDINATION_ENDPOINT_SUMS_H_
#define BCPOLAR_ORDINATION_ENDPOINT_SUMS_H_

#include <cstddef>

#include "base/run_context.h"

namespace bcpolar {

// The sums over the first endpoint's distances that every candidate of
// method 2 shares, and vx = (sxx - sx * sx / n) / n.
struct FirstEndpointSums {
  float sx = 0.0f;
  float sxx = 0.0f;
  float vx = 0.0f;
};

// The sums of the n distances `fromFirst` of the first endpoint.
FirstEndpointSums SumFirstEndpoint(RunContext* run, const float* fromFirst, size_t n);

// b = (sxy - sx * sy / n) / vx of the candidate whose n distances are
// `fromCandidate`.
float RegressionCoefficient(RunContext* run, const float* fromFirst, const float* fromCandidate,
                            size_t n, const FirstEndpointSums& firstSums);

// RegressionCoefficient of the candidates whose distances are the rows
// [begin, end) (0-based, at most 4) of the n x n matrix `distances`, into
// coefficients[begin..end), all but row `skip`, whose slot is left as it
// is: the candidates' sums advance together, each in its own order.
void RegressionCoefficients(RunContext* run, const float* fromFirst, const float* distances,
                            size_t n, size_t begin, size_t end, size_t skip,
                            const FirstEndpointSums& firstSums, float* coefficients);

// The sum over all rows k of the deviation of k from the axis through rows i
// and j (1-based, D(i, j) not 0) of the n x n matrix `distances`: sqrt|e|
// with Euclidean geometry, |D(i, k) - p| with city-block geometry.
float PairDeviationSum(RunContext* run, const float* distances, size_t n, size_t i, size_t j,
                       bool cityBlock);

}  // namespace bcpolar

#endif  // BCPOLAR_ORDINATION_ENDPOINT_SUMS_H_
