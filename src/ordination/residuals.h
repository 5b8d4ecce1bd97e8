// The residual distances of axis extraction: one pair at a time, and the
// pairs of one row sixteen at a time where the processor has AVX-512 and
// four at a time where SSE2 is there. All give the same bits (the tests
// hold them to it), and a pair's residual is the same whichever of its two
// rows it is made in.
#ifndef BCPOLAR_ORDINATION_RESIDUALS_H_
#define BCPOLAR_ORDINATION_RESIDUALS_H_

#include <cstddef>

namespace bcpolar {

// Squared residuals and residuals below this count as 0.
inline constexpr float kResidualFloor = 1e-30f;

// The residual distance of one pair whose distance is `distance` and whose
// scores are xi and xj: sqrt(d^2 - (xi - xj)^2) with Euclidean geometry (0
// where the scores lie farther apart than the distance), |d - |xi - xj||
// with city-block geometry.
float Residual(float distance, float xi, float xj, bool euclidean);

// row[k] becomes Residual(row[k], xi, scores[k], euclidean) for k < count.
void RowResiduals(float* row, const float* scores, size_t count, float xi, bool euclidean);

}  // namespace bcpolar

#endif  // BCPOLAR_ORDINATION_RESIDUALS_H_
