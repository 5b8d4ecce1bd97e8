// Pearson's r and Kendall's tau-b of two variables, and of a variable with
// each ordination axis.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "bcpolar/interpret.h"

namespace bcpolar {

namespace {

// The pairs where both values are finite, in double.
std::vector<std::pair<double, double>> FinitePairs(const std::vector<float>& x,
                                                   const std::vector<float>& y) {
  std::vector<std::pair<double, double>> pairs;
  size_t n = std::min(x.size(), y.size());
  pairs.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (std::isfinite(x[i]) && std::isfinite(y[i])) pairs.emplace_back(x[i], y[i]);
  return pairs;
}

// Pairs tied within runs of equal keys, sum of t (t - 1) / 2 over the runs
// of `values` (already sorted).
template <typename Equal>
double TiedPairs(size_t n, Equal equal) {
  double ties = 0;
  size_t run = 1;
  for (size_t i = 1; i <= n; ++i) {
    if (i < n && equal(i - 1, i)) {
      ++run;
      continue;
    }
    ties += static_cast<double>(run) * static_cast<double>(run - 1) / 2;
    run = 1;
  }
  return ties;
}

// Sorts `values` ascending by merge sort and returns the number of
// exchanges (inversions) a bubble sort would need.
uint64_t SortCountingSwaps(std::vector<double>* values) {
  std::vector<double>& a = *values;
  std::vector<double> buffer(a.size());
  uint64_t swaps = 0;
  for (size_t width = 1; width < a.size(); width *= 2) {
    for (size_t low = 0; low < a.size(); low += 2 * width) {
      size_t middle = std::min(low + width, a.size());
      size_t high = std::min(low + 2 * width, a.size());
      size_t i = low, j = middle, k = low;
      while (i < middle && j < high) {
        if (a[j] < a[i]) {
          swaps += middle - i;  // a[j] jumps over every value left in the first run
          buffer[k++] = a[j++];
        } else {
          buffer[k++] = a[i++];
        }
      }
      while (i < middle) buffer[k++] = a[i++];
      while (j < high) buffer[k++] = a[j++];
    }
    std::swap(a, buffer);
  }
  return swaps;
}

}  // namespace

double PearsonR(const std::vector<float>& x, const std::vector<float>& y) {
  std::vector<std::pair<double, double>> pairs = FinitePairs(x, y);
  if (pairs.size() < 2) return NAN;
  double meanX = 0, meanY = 0;
  for (const auto& [a, b] : pairs) meanX += a, meanY += b;
  meanX /= static_cast<double>(pairs.size());
  meanY /= static_cast<double>(pairs.size());
  double sxx = 0, syy = 0, sxy = 0;
  for (const auto& [a, b] : pairs) {
    double dx = a - meanX, dy = b - meanY;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  if (!(sxx > 0) || !(syy > 0)) return NAN;
  return std::clamp(sxy / std::sqrt(sxx * syy), -1.0, 1.0);
}

// Knight's algorithm: sort by (x, y), count the pairs tied in x and in
// both, then sort the y values counting exchanges (each a discordant pair)
// and count the pairs tied in y.
double KendallTauB(const std::vector<float>& x, const std::vector<float>& y) {
  std::vector<std::pair<double, double>> pairs = FinitePairs(x, y);
  const size_t n = pairs.size();
  if (n < 2) return NAN;
  std::sort(pairs.begin(), pairs.end());
  double all = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
  double tiedX = TiedPairs(n, [&](size_t i, size_t j) { return pairs[i].first == pairs[j].first; });
  double tiedBoth = TiedPairs(n, [&](size_t i, size_t j) { return pairs[i] == pairs[j]; });
  std::vector<double> ys(n);
  for (size_t i = 0; i < n; ++i) ys[i] = pairs[i].second;
  double discordant = static_cast<double>(SortCountingSwaps(&ys));
  double tiedY = TiedPairs(n, [&](size_t i, size_t j) { return ys[i] == ys[j]; });
  double denominator = (all - tiedX) * (all - tiedY);
  if (!(denominator > 0)) return NAN;
  double difference = all - tiedX - tiedY + tiedBoth - 2 * discordant;
  return std::clamp(difference / std::sqrt(denominator), -1.0, 1.0);
}

AxisCorrelations CorrelateWithAxes(const std::vector<float>& variable, const AxisScores& scores) {
  AxisCorrelations result;
  for (const std::vector<float>& axis : scores) {
    result.pearson.push_back(static_cast<float>(PearsonR(variable, axis)));
    result.kendall.push_back(static_cast<float>(KendallTauB(variable, axis)));
  }
  return result;
}

}  // namespace bcpolar
