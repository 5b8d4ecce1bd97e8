/*
 * Generates seeded random bits and shuffles row orders with them. The constructor expands the seed
 * into the generator's state, Below draws unbiased indices from it, and PermutationSource feeds
 * these to its shuffle. Results depend on the order of calls, since each draw advances the state.
 */
#include "interpret/permutation_source.h"

#include <numeric>
#include <utility>

#include "bcpolar/interpret.h"

namespace bcpolar::interpret {

namespace {

uint64_t SplitMix64(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t RotateLeft(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

RandomBits::RandomBits(uint64_t seed) {
  for (uint64_t& word : state_) word = SplitMix64(&seed);
}

uint64_t RandomBits::Next() {
  // The output and t both come from the state before it is updated, so they must be computed
  // first.
  uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
  uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = RotateLeft(state_[3], 45);
  return result;
}

// For bound 6, 2^64 mod 6 is 4, so 0 to 3 are redrawn and the number of values left is a multiple
// of 6.
uint64_t RandomBits::Below(uint64_t bound) {
  // 2^64 mod bound values at the bottom would come up once more than the rest.
  uint64_t threshold = (0 - bound) % bound;
  for (;;) {
    uint64_t x = Next();
    if (x >= threshold) return x % bound;
  }
}

PermutationSource::PermutationSource(size_t n, uint64_t seed) : bits_(seed), order_(n) {
  std::iota(order_.begin(), order_.end(), 0);
}

const std::vector<int32_t>& PermutationSource::Next() {
  for (size_t i = order_.size(); i > 1; --i) {
    // j may equal i - 1, leaving the entry in place; excluding that case would make the shuffle
    // non-uniform.
    size_t j = static_cast<size_t>(bits_.Below(i));
    std::swap(order_[i - 1], order_[j]);
  }
  return order_;
}

}  // namespace bcpolar::interpret

namespace bcpolar {

std::vector<std::vector<int32_t>> DrawPermutations(size_t n, const PermutationSettings& settings,
                                                   size_t count) {
  interpret::PermutationSource source(n, settings.seed);
  std::vector<std::vector<int32_t>> permutations;
  // Next returns a reference to one reused vector, so push_back has to copy it.
  for (size_t k = 0; k < count; ++k) permutations.push_back(source.Next());
  return permutations;
}

}  // namespace bcpolar
