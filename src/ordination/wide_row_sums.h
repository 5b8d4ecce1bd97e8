// Method 1's row sums (sound sums, base/sound_sum.h) of several rows at once
// in 512-bit registers, one lane per row: each lane adds its row's
// distances in column order with the arithmetic of SoundSum::Add, so every
// row's chain and double sum come out as the one-row loop makes them.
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

}  // namespace bcpolar

#endif  // BCPOLAR_ORDINATION_WIDE_ROW_SUMS_H_
