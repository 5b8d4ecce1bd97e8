#include "ordination/wide_row_sums.h"

#include "ordination/pair_square_sum.h"

#if defined(__x86_64__)
#include <immintrin.h>
// GCC 12 takes the undefined pass-through of the widening intrinsics for
// a value used before it is set.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace bcpolar {

#if defined(__x86_64__)
namespace {

#define BCPOLAR_WIDE inline __attribute__((always_inline, target("avx512f")))

// The 8 x 8 floats of r[0..8) (row q in r[q]) transposed in place: r[q]
// then holds column q, lane k from row k.
BCPOLAR_WIDE void Transpose8(__m256* r) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Columns j..j + 7 of kGroups groups of 8 rows from `first`: columns[g][q]
// holds column j + q of group g, lane k from its row k.
template <int kGroups>
BCPOLAR_WIDE void LoadColumns(const float* distances, size_t n, size_t first, size_t j,
                              __m256 (*columns)[8]) {
  for (int g = 0; g < kGroups; ++g) {
    const float* rows = distances + (first + 8 * g) * n + j;
    for (int q = 0; q < 8; ++q) columns[g][q] = _mm256_loadu_ps(rows + q * n);
    Transpose8(columns[g]);
  }
}

// kGroups groups of 8 rows from `first`, their chains and double sums
// advancing together (each group's chain waits on its own previous step
// only, so the groups' steps overlap).
template <int kGroups>
__attribute__((target("avx512f"))) void GroupRowSums(const float* distances, size_t n,
                                                     size_t first, SoundSum* sums) {
  // The chain held in double: a float widens exactly, and rounding the
  // double sum to a float each step is the chain's own rounding.
  __m512d chain[kGroups], exact[kGroups];
  for (int g = 0; g < kGroups; ++g) chain[g] = exact[g] = _mm512_setzero_pd();
  size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    __m256 columns[kGroups][8];
    LoadColumns<kGroups>(distances, n, first, j, columns);
    for (int q = 0; q < 8; ++q) {
      for (int g = 0; g < kGroups; ++g) {
        const __m512d term = _mm512_cvtps_pd(columns[g][q]);
        chain[g] = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_add_pd(chain[g], term)));
        exact[g] = _mm512_add_pd(exact[g], term);
      }
    }
  }
  for (int g = 0; g < kGroups; ++g) {
    alignas(64) double chains[8], exacts[8];
    _mm512_store_pd(chains, chain[g]);
    _mm512_store_pd(exacts, exact[g]);
    for (int lane = 0; lane < 8; ++lane) {
      SoundSum& sum = sums[8 * g + lane];
      sum.chain = static_cast<float>(chains[lane]);
      sum.exact = exacts[lane];
      // The columns past the last whole 8, one row at a time.
      const float* row = distances + (first + 8 * g + lane) * n;
      for (size_t k = j; k < n; ++k) sum.Add(row[k]);
    }
  }
}

// The upper-part square sums of kGroups groups of 8 rows from `first`:
// each row's columns before the block's end one at a time, then the
// columns from there on for all the rows together, then the columns past
// the last whole 8 one at a time again (each row in column order).
template <int kGroups>
__attribute__((target("avx512f"))) void GroupSquareSums(const float* distances, size_t n,
                                                        size_t first, double* partials) {
  constexpr size_t kRows = 8 * kGroups;
  const size_t start = first + kRows;
  alignas(64) double heads[kRows];
  for (size_t r = 0; r < kRows; ++r) {
    const float* row = distances + (first + r) * n;
    double partial = 0.0;
    for (size_t j = first + r + 1; j < start; ++j) partial += static_cast<double>(row[j]) * row[j];
    heads[r] = partial;
  }
  __m512d sum[kGroups];
  for (int g = 0; g < kGroups; ++g) sum[g] = _mm512_load_pd(heads + 8 * g);
  size_t j = start;
  for (; j + 8 <= n; j += 8) {
    __m256 columns[kGroups][8];
    LoadColumns<kGroups>(distances, n, first, j, columns);
    for (int q = 0; q < 8; ++q) {
      for (int g = 0; g < kGroups; ++g) {
        const __m512d value = _mm512_cvtps_pd(columns[g][q]);
        sum[g] = _mm512_add_pd(sum[g], _mm512_mul_pd(value, value));
      }
    }
  }
  for (int g = 0; g < kGroups; ++g) _mm512_store_pd(heads + 8 * g, sum[g]);
  for (size_t r = 0; r < kRows; ++r) {
    const float* row = distances + (first + r) * n;
    double partial = heads[r];
    for (size_t k = j; k < n; ++k) partial += static_cast<double>(row[k]) * row[k];
    partials[r] = partial;
  }
}

#undef BCPOLAR_WIDE

}  // namespace

bool HaveWideRowSums() {
  static const bool have = __builtin_cpu_supports("avx512f");
  return have;
}

void WideRowSums(const float* distances, size_t n, size_t begin, size_t count, SoundSum* sums) {
  if (count == 32) return GroupRowSums<4>(distances, n, begin, sums);
  if (count == 16) return GroupRowSums<2>(distances, n, begin, sums);
  GroupRowSums<1>(distances, n, begin, sums);
}
#else
bool HaveWideRowSums() { return false; }
void WideRowSums(const float*, size_t, size_t, size_t, SoundSum*) {}
#endif

void UpperSquareSums(const float* distances, size_t n, size_t begin, size_t count,
                     double* partials) {
#if defined(__x86_64__)
  // The groups need whole rows of columns past the block.
  if (HaveWideRowSums() && begin + count <= n) {
    if (count == 32) return GroupSquareSums<4>(distances, n, begin, partials);
    if (count == 16) return GroupSquareSums<2>(distances, n, begin, partials);
    if (count == 8) return GroupSquareSums<1>(distances, n, begin, partials);
  }
#endif
  for (size_t r = 0; r < count; ++r) {
    const size_t i = begin + r;
    partials[r] = i + 1 < n ? SquaresInDouble(distances + i * n + i + 1, n - i - 1) : 0.0;
  }
}

}  // namespace bcpolar
