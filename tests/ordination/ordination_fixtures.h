// Matrices, a recording gauge and a plain reference of the endpoint methods
// for the ordination tests.
#ifndef BCPOLAR_TESTS_ORDINATION_ORDINATION_FIXTURES_H_
#define BCPOLAR_TESTS_ORDINATION_ORDINATION_FIXTURES_H_

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "support/test_run.h"
#include "base/ordination_state.h"
#include "base/gauge.h"

namespace bcpolar::testing {

// A square symmetric matrix, 1-based access.
struct Square {
  int32_t n = 0;
  std::vector<float> d;
  // Widening before the multiplication keeps size * size out of 32-bit arithmetic. The zeros also
  // supply the diagonal, which the builders below never write.
  explicit Square(int32_t size) : n(size), d(static_cast<size_t>(size) * size, 0.0f) {}
  // Row-major and without a bounds check: with n = 4, at(2, 3) is d[6]. Writing through it changes
  // one half only; Set keeps the matrix symmetric.
  float& at(int32_t i, int32_t j) { return d[static_cast<size_t>(i - 1) * n + (j - 1)]; }
  float at(int32_t i, int32_t j) const { return d[static_cast<size_t>(i - 1) * n + (j - 1)]; }
  void Set(int32_t i, int32_t j, float value) {
    at(i, j) = value;
    at(j, i) = value;
  }
  float* data() { return d.data(); }
};

// From the upper triangle given row by row: d(1,2), d(1,3), ..., d(2,3), ...
inline Square FromUpper(int32_t n, std::initializer_list<float> upper) {
  Square m(n);
  auto it = upper.begin();
  // The list must hold at least n(n-1)/2 values, 6 for n = 4, since the iterator is not checked
  // against its end.
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i + 1; j <= n; ++j) m.Set(i, j, *it++);
  return m;
}

// Euclidean (or city-block) distances among points of the plane.
inline Square FromPoints(const std::vector<std::pair<float, float>>& points, bool cityBlock) {
  Square m(static_cast<int32_t>(points.size()));
  for (int32_t i = 1; i <= m.n; ++i)
    for (int32_t j = i + 1; j <= m.n; ++j) {
      const double dx = points[i - 1].first - points[j - 1].first;
      const double dy = points[i - 1].second - points[j - 1].second;
      // The distance is worked out in double and rounded to float once, on storing. Points (0,0)
      // and (5,1) give 6 by city-block and the root of 26 otherwise.
      m.Set(i, j,
            static_cast<float>(cityBlock ? std::fabs(dx) + std::fabs(dy)
                                         : std::sqrt(dx * dx + dy * dy)));
    }
  return m;
}

// Distances among random points in `dims` dimensions. With `levels` > 0 the
// coordinates are drawn from that many integer levels and some rows are
// copies of earlier ones, so that sums and coefficients tie.
inline Square RandomMatrix(int32_t n, uint32_t seed, int dims = 3, int levels = 0) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(0.0f, 10.0f);
  std::vector<std::vector<float>> points(n, std::vector<float>(dims));
  for (int32_t i = 0; i < n; ++i) {
    // Testing i > 0 first keeps the modulo below from dividing by zero. Continuous data stops at
    // levels > 0 and uses up no draw here.
    if (levels > 0 && i > 0 && random() % 3 == 0) {
      // Picks one of the rows 0 to i-1, already filled. The copy lies at distance 0 from its
      // source and has the same distances to all other rows, which makes the ties.
      points[i] = points[random() % i];
      continue;
    }
    for (float& x : points[i])
      x = levels > 0 ? static_cast<float>(random() % levels) : uniform(random);
  }
  Square m(n);
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = i + 1; j <= n; ++j) {
      double sum = 0.0;
      for (int k = 0; k < dims; ++k) {
        const double diff = points[i - 1][k] - points[j - 1][k];
        sum += diff * diff;
      }
      m.Set(i, j, static_cast<float>(std::sqrt(sum)));
    }
  return m;
}

// A gauge that records what it is shown and sets the flag to 1 at a chosen
// caption or position.
struct RecordingGauge {
  static inline std::vector<std::string> captions;
  static inline std::vector<int32_t> positions;
  static inline std::string cancelAtCaption;
  // A negative value means no position cancels.
  static inline int32_t cancelAtPosition = -1;

  static void Update(const char* caption, int32_t* cancelFlag) {
    captions.emplace_back(caption);
    // The flag is only ever raised here, never cleared, so resetting it is up to the code that
    // owns it.
    if (!cancelAtCaption.empty() && captions.back() == cancelAtCaption) *cancelFlag = 1;
  }
  static void Gauge(const int32_t* position, int32_t* cancelFlag) {
    positions.push_back(*position);
    // At or past the mark, so a position that is skipped still cancels: a mark of 400 fires at 500
    // when the steps are 250.
    if (cancelAtPosition >= 0 && *position >= cancelAtPosition) *cancelFlag = 1;
  }
  static void Bind() {
    // The records are static and outlive a test, so they are emptied here. A cancel mark must be
    // set after Bind, which wipes it.
    captions.clear();
    positions.clear();
    cancelAtCaption.clear();
    cancelAtPosition = -1;
    testing::BindGauge({Update, Gauge});
  }
  static void Unbind() { testing::BindGauge({}); }
};

// ENDPOINTS' outcome as a number, as ReferenceEndpoints gives it: 0 chosen,
// 1 no information left, 50 interrupted.
inline int32_t OutcomeCode(EndpointOutcome outcome) {
  // Without a default label, compilers can warn about an outcome that is not handled; the -1 below
  // matches no result of ReferenceEndpoints.
  switch (outcome) {
    case EndpointOutcome::kChosen: return 0;
    case EndpointOutcome::kNoInformationLeft: return 1;
    case EndpointOutcome::kInterrupted: return 50;
  }
  return -1;
}

// The endpoint methods written out plainly, one formula at a time, for
// comparison with ENDPOINTS. Returns the result code; fills `state`.
inline int32_t ReferenceEndpoints(int32_t method, int32_t distanceMinimized, const Square& m,
                                  OrdinationState* state) {
  const int32_t n = m.n;
  auto D = [&](int32_t i, int32_t j) { return m.at(i, j); };
  // Rounds to float after each step. The sums must drift exactly as single-precision totals do,
  // because the results are compared bit for bit.
  auto f = [](double x) { return static_cast<float>(x); };
  if (method == 1) {
    float best = 0.0f;
    bool chosen = false;
    for (int32_t i = 1; i <= n; ++i) {
      float sum = 0.0f;
      for (int32_t j = 1; j <= n; ++j) sum = f((double)sum + (double)D(i, j));
      // Strictly greater, so the earlier row wins a tie and a matrix of zeros chooses nothing,
      // leaving the state untouched.
      if (sum > best) {
        best = sum;
        state->firstEndpoint = i;
        chosen = true;
      }
    }
    if (!chosen) return 1;
    float far = 0.0f;
    for (int32_t j = 1; j <= n; ++j)
      if (D(state->firstEndpoint, j) >= far) {
        far = D(state->firstEndpoint, j);
        state->secondEndpoint = j;
      }
    return 0;
  }
  if (method == 2) {
    state->firstEndpointVariance = 0.0f;
    for (int32_t i = 1; i <= n; ++i) {
      int32_t count = 0;
      float s = 0.0f, q = 0.0f;
      for (int32_t j = 1; j <= n; ++j) {
        // Leaves out the diagonal and near-duplicates, so count differs from row to row.
        if (D(i, j) > 0.001f) {
          count++;
          s = f((double)s + (double)D(i, j));
          q = f((double)q + (double)f((double)D(i, j) * (double)D(i, j)));
        }
      }
      // With no distance counted, the division below would be 0/0.
      if (count == 0) continue;
      float v = f((double)q - (double)s * (double)s / (double)count);
      // Starting from 0, a row without spread also passes, so firstEndpoint can move even when the
      // result is 1. Distances 0, 0, 1, 3, 3 give 19 - 49/3, about 2.67.
      if (v >= state->firstEndpointVariance) {
        state->firstEndpoint = i;
        state->firstEndpointVariance = v;
      }
    }
    if (state->firstEndpointVariance == 0.0f) return 1;
    const int32_t a = state->firstEndpoint;
    bool first = true;
    for (int32_t j = 1; j <= n; ++j) {
      if (j == a) continue;
      float sxy = 0.0f, sx = 0.0f, sxx = 0.0f, sy = 0.0f;
      // Unlike the spread above, these sums take in all n columns, the small distances and the
      // diagonal included.
      for (int32_t k = 1; k <= n; ++k) {
        sxy = f((double)sxy + (double)D(a, k) * (double)D(j, k));
        sx = f((double)sx + (double)D(a, k));
        sxx = f((double)sxx + (double)D(a, k) * (double)D(a, k));
        sy = f((double)sy + (double)D(j, k));
      }
      float vx = f(((double)sxx - (double)sx * (double)sx / (double)n) / (double)n);
      // vx depends on row a alone, so a zero shows at the first candidate, before the second
      // endpoint or the coefficient is changed.
      if (vx == 0.0f) return 1;
      // Only vx is divided by n, so b carries a factor n. For rows 2 and 5 of the points 0, 0, 1,
      // 3, 3 it is (2 - 56/5) / 1.84 = -5.
      float b = f(((double)sxy - (double)sx * (double)sy / (double)n) / (double)vx);
      // The first candidate replaces whatever coefficient an earlier call left, which could
      // otherwise be lower than every b.
      if (first) {
        state->regressionCoefficient = b;
        first = false;
      }
      if (b <= state->regressionCoefficient) {
        state->secondEndpoint = j;
        state->regressionCoefficient = b;
      }
    }
    return 0;
  }
  // Any method other than 1 and 2 ends up here, whereas ENDPOINTS chooses nothing for a code such
  // as 4, so compare the two on methods 1 to 3 only.
  int32_t pairs = 0;
  for (int32_t i = 1; i <= n - 1; ++i)
    for (int32_t j = i + 1; j <= n; ++j) {
      const float d = D(i, j);
      // Coinciding points define no axis, and the projection below divides by d.
      if (d == 0.0f) continue;
      float sum = 0.0f;
      for (int32_t k = 1; k <= n; ++k) {
        if (distanceMinimized != 2) {
          // Law of cosines: p is where row k falls on the line from i to j, and e its squared
          // distance from that line. With d = 10 and both distances the root of 26, p is 5 and e
          // is 1.
          float p = f(((double)d * d + (double)D(i, k) * D(i, k) - (double)D(j, k) * D(j, k)) /
                      (2.0 * d));
          float e = f((double)D(i, k) * D(i, k) - (double)p * p);
          // Rounding, or distances that are not Euclidean, can make e negative; fabs keeps the
          // root from giving NaN.
          sum = f((double)sum + std::sqrt(std::fabs((double)e)));
        } else {
          // With d = 10 and both distances 6, p is 5 and the row adds |6 - 5| = 1.
          float p = f(((double)d + D(i, k) - D(j, k)) * 0.5);
          sum = f((double)sum + std::fabs((double)D(i, k) - (double)p));
        }
      }
      // Seeds the minimum from the first pair examined, so a smaller sum from an earlier call does
      // not count. The test after it then accepts this pair and later ties.
      if (pairs == 0) state->deviationSum = sum;
      if (sum <= state->deviationSum) {
        state->firstEndpoint = i;
        state->secondEndpoint = j;
        state->deviationSum = sum;
      }
      pairs++;
    }
  return pairs == 0 ? 1 : 0;
}

// Unlike ==, this tells 0 from -0 and accepts two NaNs with the same bits.
inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace bcpolar::testing

#endif  // BCPOLAR_TESTS_ORDINATION_ORDINATION_FIXTURES_H_
