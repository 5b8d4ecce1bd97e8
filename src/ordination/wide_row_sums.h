// Sums over several rows of the matrix at once in 512-bit registers, one
// lane per row: method 1's row sums (sound sums, base/sound_sum.h) and the
// rows' sums of squares in double. Each lane adds its row's terms in
// column order with the arithmetic of the one-row loop, so every row's
// sums come out as that loop makes them.
#ifndef BCPOLAR_ORDINATION_WIDE_ROW_SUMS_H_
#define BCPOLAR_ORDINATION_WIDE_ROW_SUMS_H_

#include <cstddef>

#include "base/sound_sum.h"

namespace bcpolar {

// Whether the processor has the registers (AVX-512F) for WideRowSums.
bool HaveWideRowSums();

// The sums of the rows [begin, begin + count) of the n x n matrix
// `distances` into sums[0..count), for count 8, 16 or 32 (the rows advance
// together in groups of 8). Only where HaveWideRowSums().
void WideRowSums(const float* distances, size_t n, size_t begin, size_t count, SoundSum* sums);

// The sums of squares in double of the upper parts of the rows [begin,
// begin + count) of the n x n matrix `distances`: partials[r] is the sum
// over j > begin + r of D(begin + r, j)^2, in column order, as
// SquaresInDouble makes it. The rows' later columns advance together in
// groups of 8 for count 8, 16 or 32 where HaveWideRowSums(); any other
// count, one row at a time.
void UpperSquareSums(const float* distances, size_t n, size_t begin, size_t count,
                     double* partials);

}  // namespace bcpolar

#endif  // BCPOLAR_ORDINATION_WIDE_ROW_SUMS_H_
