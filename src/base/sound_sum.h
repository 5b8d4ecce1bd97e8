// Running sums that a 4-byte chain can no longer be trusted with.
//
// The module adds its long sums term by term into a float, each addition
// rounded to 4 bytes. Past about 2^24 times a term such a chain stops
// growing, and well before that it drifts. Every such sum is carried twice:
// the float chain, whose bytes the module has always shown, and the same
// terms added in double in a fixed order that no thread count changes. The
// chain's value is kept while it lies within kChainTolerance (relative) of
// the double sum; past that the double sum, rounded to a float, is used.
// Long sums are checked at fixed block boundaries and their chain dropped
// at the first boundary where it has drifted, so that a large table does
// not pay for a chain it will not use.
#ifndef BCPOLAR_BASE_SOUND_SUM_H_
#define BCPOLAR_BASE_SOUND_SUM_H_

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/run_context.h"

namespace bcpolar {

inline constexpr double kChainTolerance = 1e-4;

// True when the chain differs from the double sum by more than the
// tolerance (relative to the double sum). NaN never counts as drift.
inline bool ChainDrifted(float chain, double exact) {
  return std::fabs(static_cast<double>(chain) - exact) > kChainTolerance * std::fabs(exact);
}

// One running sum, both ways.
struct SoundSum {
  float chain = 0.0f;
  double exact = 0.0;

  void Add(double term) {
    chain = static_cast<float>(chain + term);
    exact += term;
  }
  bool drifted() const { return ChainDrifted(chain, exact); }
  // The chain, or the double sum rounded to a float when the chain drifted.
  float value() const { return drifted() ? static_cast<float>(exact) : chain; }
};

// The running sums whose number of terms grows with the table, as a set.
enum class RunningSum : uint32_t {
  kOriginalSumOfSquares = 1u << 0,
  kResidualSumOfSquares = 1u << 1,
  kRowDistanceSums = 1u << 2,
  kVarianceRegressionSums = 1u << 3,
  kDeviationSums = 1u << 4,
  kColumnTotals = 1u << 5,
  kColumnScoreSums = 1u << 6,
};

// Which sums of a run were carried in double precision. Written from any
// thread of the run.
class SumLog {
 public:
  void Note(RunningSum sum) { bits_.fetch_or(static_cast<uint32_t>(sum), std::memory_order_relaxed); }
  bool noted(RunningSum sum) const {
    return (bits_.load(std::memory_order_relaxed) & static_cast<uint32_t>(sum)) != 0;
  }
  // The names of the sums noted, in the order of RunningSum
  // ("original sum of squares", ...).
  std::vector<std::string> Names() const;

 private:
  std::atomic<uint32_t> bits_{0};
};

// Records in the run's log that `sum` was carried in double precision.
inline void NoteDoubleSum(RunContext* run, RunningSum sum) {
  if (run != nullptr && run->sums != nullptr) run->sums->Note(sum);
}

// The value of `sum`, noting `kind` in the run's log when it is the double.
inline float SoundValue(RunContext* run, const SoundSum& sum, RunningSum kind) {
  if (!sum.drifted()) return sum.chain;
  NoteDoubleSum(run, kind);
  return static_cast<float>(sum.exact);
}

}  // namespace bcpolar

#endif  // BCPOLAR_BASE_SOUND_SUM_H_
