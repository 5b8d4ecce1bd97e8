// How well the distances in the space of the first axes reproduce the
// original distance matrix.
#include <cmath>

#include "bcpolar/interpret.h"

namespace bcpolar {

Status FitAxisDistances(const AxisScores& scores, const std::vector<float>& distances,
                        std::vector<AxisDistanceFit>* fits) {
  fits->clear();
  if (scores.empty()) return Status::InvalidInput("no axis scores");
  const size_t n = scores[0].size();
  for (size_t a = 0; a < scores.size(); ++a) {
    if (scores[a].size() != n)
      return Status::InvalidInput("axis " + std::to_string(a + 1) + " has " +
                                  std::to_string(scores[a].size()) + " scores, axis 1 has " +
                                  std::to_string(n));
    for (size_t i = 0; i < n; ++i)
      if (!std::isfinite(scores[a][i]))
        return Status::InvalidInput("row " + std::to_string(i + 1) + " has no finite score on axis " +
                                    std::to_string(a + 1));
  }
  if (n < 3) return Status::InvalidInput("distances among fewer than 3 rows say nothing of their fit");
  if (distances.size() != n * n)
    return Status::InvalidInput("the distance matrix has " + std::to_string(distances.size()) +
                                " values, " + std::to_string(n) + " x " + std::to_string(n) +
                                " expected");
  for (size_t k = 0; k < distances.size(); ++k)
    if (!std::isfinite(distances[k]))
      return Status::InvalidInput("distance " + std::to_string(k / n + 1) + "," +
                                  std::to_string(k % n + 1) + " is not finite");

  const size_t axes = scores.size();
  const double pairs = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
  // Two passes over the pairs (means, then centred products) for every
  // number of axes at once: the running squared distance grows by one axis
  // at a time.
  std::vector<double> squared(axes), sumOrdination(axes, 0.0);
  double sumOriginal = 0;
  auto ordinationDistances = [&](size_t i, size_t j) {
    double running = 0;
    for (size_t a = 0; a < axes; ++a) {
      double d = static_cast<double>(scores[a][i]) - scores[a][j];
      running += d * d;
      squared[a] = std::sqrt(running);
    }
  };
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      ordinationDistances(i, j);
      for (size_t a = 0; a < axes; ++a) sumOrdination[a] += squared[a];
      sumOriginal += distances[i * n + j];
    }
  double meanOriginal = sumOriginal / pairs;
  std::vector<double> meanOrdination(axes), sxx(axes, 0.0), sxy(axes, 0.0);
  for (size_t a = 0; a < axes; ++a) meanOrdination[a] = sumOrdination[a] / pairs;
  double syy = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      ordinationDistances(i, j);
      double dy = static_cast<double>(distances[i * n + j]) - meanOriginal;
      syy += dy * dy;
      for (size_t a = 0; a < axes; ++a) {
        double dx = squared[a] - meanOrdination[a];
        sxx[a] += dx * dx;
        sxy[a] += dx * dy;
      }
    }
  double previous = 0;
  for (size_t a = 0; a < axes; ++a) {
    double r2 = sxx[a] > 0 && syy > 0 ? sxy[a] * sxy[a] / (sxx[a] * syy) : NAN;
    AxisDistanceFit fit;
    fit.cumulativeR2 = static_cast<float>(r2);
    fit.incrementR2 = static_cast<float>(r2 - previous);
    previous = std::isfinite(r2) ? r2 : previous;
    fits->push_back(fit);
  }
  return Status::OK();
}

}  // namespace bcpolar
