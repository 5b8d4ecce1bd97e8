#include "ordination/residuals.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
// GCC 12 takes the undefined pass-through of the widening intrinsics for
// a value used before it is set.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define BCPOLAR_HAVE_WIDE_RESIDUALS 1
#endif

namespace bcpolar {

// The residual distance of one pair whose distance is `distance` and whose
// scores are xi and xj.
float Residual(float distance, float xi, float xj, bool euclidean) {
  const double apart = static_cast<double>(xi) - xj;
  double r;
  if (euclidean) {
    float s = static_cast<float>(static_cast<double>(distance) * distance - apart * apart);
    // A pair whose scores lie farther apart than its distance keeps no
    // residual; this also keeps the root off negative numbers.
    if (s < kResidualFloor) s = 0.0f;
    r = std::sqrt(static_cast<double>(s));
  } else {
    r = std::fabs(static_cast<double>(distance) - std::fabs(apart));
  }
  float stored = static_cast<float>(r);
  if (stored < kResidualFloor) stored = 0.0f;
  return stored;
}

// The residuals of `count` pairs (i, j) of one row: row[k] becomes the
// residual of distance row[k] with scores xi and scores[k]. The same
// arithmetic as Residual, four pairs at a time where SSE2 is there: the
// double formulas lane by lane, and the root taken in float, which gives
// the bits of the rounded double root (a float's square root rounded
// through double is rounded correctly).
#if defined(BCPOLAR_HAVE_WIDE_RESIDUALS)
namespace {

#define BCPOLAR_WIDE inline __attribute__((always_inline, target("avx512f")))

// The low and high eight floats of a register, widened to double.
BCPOLAR_WIDE __m512d WidenLow(__m512 v) { return _mm512_cvtps_pd(_mm512_castps512_ps256(v)); }
BCPOLAR_WIDE __m512d WidenHigh(__m512 v) {
  return _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)));
}
// Two registers of doubles rounded to floats, low lanes first.
BCPOLAR_WIDE __m512 Narrow(__m512d low, __m512d high) {
  const __m512 narrow = _mm512_castps256_ps512(_mm512_cvtpd_ps(low));
  return _mm512_castpd_ps(
      _mm512_insertf64x4(_mm512_castps_pd(narrow), _mm256_castps_pd(_mm512_cvtpd_ps(high)), 1));
}
// Lanes below the floor become 0 (NaN compares false and stays NaN).
BCPOLAR_WIDE __m512 FloorToZero(__m512 v, __m512 floor) {
  return _mm512_maskz_mov_ps(static_cast<__mmask16>(~_mm512_cmp_ps_mask(v, floor, _CMP_LT_OQ)),
                             v);
}

// The same lane by lane arithmetic sixteen pairs at a time, in 512-bit
// registers. Returns the pairs done (a multiple of 16); the rest is left
// to the narrower path.
__attribute__((target("avx512f"))) size_t WideRowResiduals(float* row, const float* scores,
                                                           size_t count, float xi,
                                                           bool euclidean) {
  const __m512d xiWide = _mm512_set1_pd(static_cast<double>(xi));
  const __m512 floor = _mm512_set1_ps(kResidualFloor);
  size_t k = 0;
  for (; k + 16 <= count; k += 16) {
    const __m512 distance = _mm512_loadu_ps(row + k);
    const __m512 xj = _mm512_loadu_ps(scores + k);
    const __m512d dLow = WidenLow(distance);
    const __m512d dHigh = WidenHigh(distance);
    const __m512d apartLow = _mm512_sub_pd(xiWide, WidenLow(xj));
    const __m512d apartHigh = _mm512_sub_pd(xiWide, WidenHigh(xj));
    __m512 stored;
    if (euclidean) {
      const __m512d sLow =
          _mm512_sub_pd(_mm512_mul_pd(dLow, dLow), _mm512_mul_pd(apartLow, apartLow));
      const __m512d sHigh =
          _mm512_sub_pd(_mm512_mul_pd(dHigh, dHigh), _mm512_mul_pd(apartHigh, apartHigh));
      stored = _mm512_sqrt_ps(FloorToZero(Narrow(sLow, sHigh), floor));
    } else {
      stored = Narrow(_mm512_abs_pd(_mm512_sub_pd(dLow, _mm512_abs_pd(apartLow))),
                      _mm512_abs_pd(_mm512_sub_pd(dHigh, _mm512_abs_pd(apartHigh))));
    }
    _mm512_storeu_ps(row + k, FloorToZero(stored, floor));
  }
  return k;
}

bool HaveWideResiduals() {
  static const bool have = __builtin_cpu_supports("avx512f");
  return have;
}

#undef BCPOLAR_WIDE

}  // namespace
#endif

void RowResiduals(float* row, const float* scores, size_t count, float xi, bool euclidean) {
  size_t k = 0;
#if defined(BCPOLAR_HAVE_WIDE_RESIDUALS)
  if (count >= 16 && HaveWideResiduals()) k = WideRowResiduals(row, scores, count, xi, euclidean);
#endif
#if defined(__SSE2__)
  const __m128d xiWide = _mm_set1_pd(static_cast<double>(xi));
  const __m128 floor = _mm_set1_ps(kResidualFloor);
  const __m128d signMask = _mm_set1_pd(-0.0);
  for (; k + 4 <= count; k += 4) {
    const __m128 distance = _mm_loadu_ps(row + k);
    const __m128 xj = _mm_loadu_ps(scores + k);
    const __m128d dLow = _mm_cvtps_pd(distance);
    const __m128d dHigh = _mm_cvtps_pd(_mm_movehl_ps(distance, distance));
    const __m128d apartLow = _mm_sub_pd(xiWide, _mm_cvtps_pd(xj));
    const __m128d apartHigh = _mm_sub_pd(xiWide, _mm_cvtps_pd(_mm_movehl_ps(xj, xj)));
    __m128 stored;
    if (euclidean) {
      const __m128d sLow = _mm_sub_pd(_mm_mul_pd(dLow, dLow), _mm_mul_pd(apartLow, apartLow));
      const __m128d sHigh = _mm_sub_pd(_mm_mul_pd(dHigh, dHigh), _mm_mul_pd(apartHigh, apartHigh));
      __m128 square = _mm_movelh_ps(_mm_cvtpd_ps(sLow), _mm_cvtpd_ps(sHigh));
      // s < floor becomes 0 (NaN compares false and stays NaN).
      square = _mm_andnot_ps(_mm_cmplt_ps(square, floor), square);
      stored = _mm_sqrt_ps(square);
    } else {
      const __m128d rLow =
          _mm_andnot_pd(signMask, _mm_sub_pd(dLow, _mm_andnot_pd(signMask, apartLow)));
      const __m128d rHigh =
          _mm_andnot_pd(signMask, _mm_sub_pd(dHigh, _mm_andnot_pd(signMask, apartHigh)));
      stored = _mm_movelh_ps(_mm_cvtpd_ps(rLow), _mm_cvtpd_ps(rHigh));
    }
    stored = _mm_andnot_ps(_mm_cmplt_ps(stored, floor), stored);
    _mm_storeu_ps(row + k, stored);
  }
#endif
  for (; k < count; ++k) row[k] = Residual(row[k], xi, scores[k], euclidean);
}

}  // namespace bcpolar
