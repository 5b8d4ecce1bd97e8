#include "distance/distance_measures.h"

#include <cmath>

#include "distance/distance_matrix.h"

namespace bcpolar {
namespace {

double RowLength(const RowStatistics& stats, int32_t row) { return std::sqrt(stats.rowSquares[row]); }

// vi = Q(i) - R(i)^2 / P, the row's centred sum of squares.
double CentredSquares(const RowStatistics& stats, int32_t row) {
  double columns = static_cast<double>(stats.columnCount);
  double total = stats.rowTotals[row];
  return stats.rowSquares[row] - total * total / columns;
}

}  // namespace

void RowTerms(int32_t measure, const RowStatistics& stats, int32_t row, const float* values,
              double* terms) {
  const int32_t columns = stats.columnCount;
  double divisor = 0.0;
  switch (measure) {
    case kRelativeSorensen:
    case kChiSquare:
      divisor = stats.rowTotals[row];
      break;
    case kRelativeEuclidean:
      divisor = RowLength(stats, row);
      break;
    default:
      for (int32_t k = 0; k < columns; ++k) terms[k] = static_cast<double>(values[k]);
      return;
  }
  // A true division per term: a multiplication by 1/divisor would round
  // differently.
  for (int32_t k = 0; k < columns; ++k) terms[k] = static_cast<double>(values[k]) / divisor;
}

double ReferencePairSum(int32_t measure, const RowStatistics& stats, const float* rowI,
                        const float* rowJ, int32_t i, int32_t j) {
  const int32_t columns = stats.columnCount;
  double sum = 0.0;
  switch (measure) {
    case kSorensen:
      for (int32_t k = 0; k < columns; ++k)
        sum += std::fabs(static_cast<double>(rowI[k]) - static_cast<double>(rowJ[k]));
      break;
    case kRelativeSorensen: {
      const double totalI = stats.rowTotals[i], totalJ = stats.rowTotals[j];
      for (int32_t k = 0; k < columns; ++k) {
        double quotientI = static_cast<double>(rowI[k]) / totalI;
        double quotientJ = static_cast<double>(rowJ[k]) / totalJ;
        sum += std::fabs(quotientI - quotientJ);
      }
      break;
    }
    case kJaccard:
      for (int32_t k = 0; k < columns; ++k) {
        float smaller = rowJ[k] < rowI[k] ? rowJ[k] : rowI[k];
        sum += static_cast<double>(smaller);
      }
      break;
    case kEuclidean:
    case kSquaredEuclidean:
      for (int32_t k = 0; k < columns; ++k) {
        double difference = static_cast<double>(rowI[k]) - static_cast<double>(rowJ[k]);
        sum += difference * difference;
      }
      break;
    case kRelativeEuclidean: {
      const double lengthI = RowLength(stats, i), lengthJ = RowLength(stats, j);
      for (int32_t k = 0; k < columns; ++k) {
        double difference =
            static_cast<double>(rowI[k]) / lengthI - static_cast<double>(rowJ[k]) / lengthJ;
        sum += difference * difference;
      }
      break;
    }
    case kCorrelation:
      for (int32_t k = 0; k < columns; ++k)
        sum += static_cast<double>(rowI[k]) * static_cast<double>(rowJ[k]);
      break;
    case kChiSquare: {
      const double totalI = stats.rowTotals[i], totalJ = stats.rowTotals[j];
      for (int32_t k = 0; k < columns; ++k) {
        double difference =
            static_cast<double>(rowI[k]) / totalI - static_cast<double>(rowJ[k]) / totalJ;
        sum += difference * difference / stats.columnTotals[k];
      }
      break;
    }
    default:
      break;
  }
  return sum;
}

namespace {

int32_t FinishPairValue(int32_t measure, const RowStatistics& stats, int32_t i, int32_t j,
                        double sum, float* distance, int32_t* failedNumber) {
  *failedNumber = 0;
  const double* totals = stats.rowTotals;
  switch (measure) {
    case kSorensen: {
      double denominator = totals[i] + totals[j];
      if (denominator == 0.0) return kEmptyVariables;
      *distance = static_cast<float>(sum / denominator);
      return 0;
    }
    case kRelativeSorensen:
      // Row i is tested before row j, so that the first pair holding an empty
      // row names it.
      if (totals[i] == 0.0) {
        *failedNumber = i + 1;
        return kEmptyRow;
      }
      if (totals[j] == 0.0) {
        *failedNumber = j + 1;
        return kEmptyRow;
      }
      *distance = static_cast<float>(0.5 * sum);
      return 0;
    case kJaccard: {
      double total = totals[i] + totals[j];
      if (total == 0.0 || total - sum == 0.0) return kEmptyVariables;
      float quotient = static_cast<float>(sum / (total - sum));
      *distance = 1.0f - quotient;
      return 0;
    }
    case kEuclidean:
      *distance = static_cast<float>(std::sqrt(sum));
      return 0;
    case kRelativeEuclidean:
      // An all-zero row has no length to divide by: it is refused as an
      // empty row (77, naming it), tested like Relative Sorensen, so that no
      // NaN reaches the distances.
      if (stats.rowSquares[i] == 0.0) {
        *failedNumber = i + 1;
        return kEmptyRow;
      }
      if (stats.rowSquares[j] == 0.0) {
        *failedNumber = j + 1;
        return kEmptyRow;
      }
      *distance = static_cast<float>(std::sqrt(sum));
      return 0;
    case kCorrelation: {
      double columns = static_cast<double>(stats.columnCount);
      double crossProducts = sum - totals[i] * totals[j] / columns;
      double varianceProduct = CentredSquares(stats, j) * CentredSquares(stats, i);
      // Below 0, or a square root of 0, is a zero variance; a NaN (no columns
      // at all) is refused the same way.
      if (!(varianceProduct >= 0.0)) return kZeroVariance;
      double spread = std::sqrt(varianceProduct);
      if (spread == 0.0) return kZeroVariance;
      float correlation = static_cast<float>(crossProducts / spread);
      // Two perfectly correlated rows can give r a rounding step above 1;
      // r is limited to 1 so that their distance is 0, never a NaN.
      if (correlation > 1.0f) correlation = 1.0f;
      *distance = static_cast<float>(std::sqrt((1.0 - static_cast<double>(correlation)) * 0.5));
      return 0;
    }
    case kChiSquare:
      *distance = static_cast<float>(std::sqrt(sum));
      return 0;
    case kSquaredEuclidean:
      *distance = static_cast<float>(sum);
      return 0;
    default:
      return kOptionsNotRecognized;
  }
}

}  // namespace

// Compiled for the baseline and for AVX-512 (chosen when the program
// loads, where the system can), whose 8-lane divisions and roots take a
// tile's pairs in two steps: the same IEEE operations lane by lane. Not
// under ThreadSanitizer, whose runtime is not up yet when the loader makes
// the choice.
#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx512f", "default")))
#endif
bool FinishPlainPairs(int32_t measure, const RowStatistics& stats, int32_t i, int32_t first,
                      int32_t count, const double* sums, float* distances) {
  constexpr int32_t kMostPairs = 16;
  if (count > kMostPairs) return false;
  const double* totals = stats.rowTotals + first;
  float results[kMostPairs];
  bool plain = true;
  switch (measure) {
    case kSorensen:
      // A zero denominator gives a NaN or an infinity, caught below with
      // the overflows.
      for (int32_t k = 0; k < count; ++k)
        results[k] = static_cast<float>(sums[k] / (stats.rowTotals[i] + totals[k]));
      break;
    case kRelativeSorensen:
      plain = stats.rowTotals[i] != 0.0;
      for (int32_t k = 0; k < count; ++k) {
        plain = plain && totals[k] != 0.0;
        results[k] = static_cast<float>(0.5 * sums[k]);
      }
      break;
    case kEuclidean:
      for (int32_t k = 0; k < count; ++k) results[k] = static_cast<float>(std::sqrt(sums[k]));
      break;
    default:
      return false;
  }
  for (int32_t k = 0; k < count; ++k) plain = plain && std::isfinite(results[k]);
  if (!plain) return false;
  for (int32_t k = 0; k < count; ++k) distances[k] = results[k];
  return true;
}

int32_t FinishPair(int32_t measure, const RowStatistics& stats, int32_t i, int32_t j, double sum,
                   float* distance, int32_t* failedNumber) {
  int32_t status = FinishPairValue(measure, stats, i, j, sum, distance, failedNumber);
  // Finite data can still give a distance beyond the range of a 4-byte real
  // (squared differences of values near its limit). It is refused with
  // "Error calculating distance matrix." so that no infinity reaches the
  // ordination.
  if (status == 0 && !std::isfinite(*distance)) return kDistanceOverflow;
  return status;
}

}  // namespace bcpolar
