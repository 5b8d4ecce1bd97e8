// The permutations of the permutation tests: a seeded generator that gives
// the same sequence of permutations on every machine (see
// PermutationSettings in bcpolar/interpret.h for the scheme).
#ifndef BCPOLAR_INTERPRET_PERMUTATION_SOURCE_H_
#define BCPOLAR_INTERPRET_PERMUTATION_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bcpolar::interpret {

// xoshiro256** with its state filled from SplitMix64.
class RandomBits {
 public:
  explicit RandomBits(uint64_t seed);
  uint64_t Next();
  // Uniform on 0..bound-1 (bound >= 1), rejecting the low values that
  // would make the remainder biased.
  uint64_t Below(uint64_t bound);

 private:
  uint64_t state_[4];
};

// Permutations of 0..n-1, each a Fisher-Yates shuffle of the one before,
// starting from the identity.
class PermutationSource {
 public:
  PermutationSource(size_t n, uint64_t seed);
  // The next permutation; valid until the next call.
  const std::vector<int32_t>& Next();

 private:
  RandomBits bits_;
  std::vector<int32_t> order_;
};

}  // namespace bcpolar::interpret

#endif  // BCPOLAR_INTERPRET_PERMUTATION_SOURCE_H_
