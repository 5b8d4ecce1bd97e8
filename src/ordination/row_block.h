// The per-row values of endpoint methods 1 to 3 and the choices made from
// them, for any front that holds a block of the rows of the distance
// matrix: each value depends on its own row (or its own pair of rows)
// alone, and each choice is a loop over the values in row order with the
// comparisons (and so the tie rules) of the one-process run.
#ifndef BCPOLAR_ORDINATION_ROW_BLOCK_H_
#define BCPOLAR_ORDINATION_ROW_BLOCK_H_

#include <cstddef>
#include <cstdint>

#include "base/ordination_state.h"
#include "base/run_context.h"

namespace bcpolar {

// Method 1: the sum of the n distances of one row (a sound sum).
float RowSum(RunContext* run, const float* row, size_t n);

// RowSum of the rows [begin, end) of the n x n matrix `distances` into
// sums[begin..end): the same values, several rows advancing together.
void RowSums(RunContext* run, const float* distances, size_t n, size_t begin, size_t end,
             float* sums);

// Method 2: the sum of squared deviations of the row's distances above
// 0.001 (not divided by their count); NaN when there are none.
float RowSpread(RunContext* run, const float* row, size_t n);

// Method 1, first endpoint: the row (1-based) with the largest positive
// sum, ties to the earlier row; 0 when no sum is positive. sumOf(i) gives
// the sum of row i (1-based).
template <typename SumOf>
size_t LargestSumRow(size_t n, SumOf sumOf) {
  float bestSum = 0.0f;
  size_t first = 0;
  for (size_t i = 1; i <= n; ++i) {
    const float sum = sumOf(i);
    if (sum > bestSum) {  // ties keep the earlier row
      bestSum = sum;
      first = i;
    }
  }
  return first;
}

// Method 1, second endpoint: the row (1-based) farthest from the first,
// ties to the later row; 0 when no distance is at least 0 (all NaN).
size_t FarthestRow(const float* fromFirst, size_t n);

// Method 2, first endpoint: the row of largest spread (ties to the later
// row) into state's firstEndpoint and firstEndpointVariance. Returns it
// (1-based), or 0 when no row was taken. spreadOf(i) as sumOf above.
template <typename SpreadOf>
size_t LargestSpreadRow(size_t n, SpreadOf spreadOf, OrdinationState* state) {
  state->firstEndpointVariance = 0.0f;
  size_t first = 0;
  for (size_t i = 1; i <= n; ++i) {
    const float v = spreadOf(i);
    if (v >= state->firstEndpointVariance) {
      state->firstEndpointVariance = v;
      state->firstEndpoint = static_cast<int32_t>(i);
      first = i;
    }
  }
  return first;
}

// The choice among the candidates of method 2, fed in candidate order:
// the first seeds the coefficient; the smallest b wins, ties to the later
// row.
class CoefficientChoice {
 public:
  explicit CoefficientChoice(OrdinationState* state) : state_(state) {}
  void Offer(size_t candidate, float b) {
    if (!seeded_) {
      state_->regressionCoefficient = b;
      seeded_ = true;
    }
    if (b <= state_->regressionCoefficient) {
      state_->regressionCoefficient = b;
      state_->secondEndpoint = static_cast<int32_t>(candidate);
    }
  }

 private:
  OrdinationState* state_;
  bool seeded_ = false;
};

// What the pairs (i, j), j > i, of one row i contribute to method 3.
struct RowDeviations {
  int64_t pairs = 0;      // pairs examined (D(i, j) not 0)
  float firstSum = 0.0f;  // the sum of the first of them
  float leastSum = 0.0f;  // the smallest sum that compares
  size_t leastPair = 0;   // the last j with that sum; 0: none compares
};

class LoopStop;

// Row i (1-based) of method 3 over the n x n matrix `distances` (only rows
// i and j > i are read). With a `stop`, it is asked every few pairs and
// told the pairs done (Advance), and the row is left incomplete once it
// says stop.
RowDeviations SummarizeRow(RunContext* run, const float* distances, size_t n, size_t i,
                           bool cityBlock, LoopStop* stop = nullptr);

// The choice of method 3, fed the rows in order. Gives what the pair-by-pair
// loop gives: the first pair examined seeds the sum; then a row's smallest
// sum is taken when it is at most the sum so far (its last pair with that
// sum), which is what taking each pair at most the sum so far comes to.
class DeviationChoice {
 public:
  explicit DeviationChoice(OrdinationState* state) : state_(state) {}
  void Offer(size_t i, const RowDeviations& row) {
    if (row.pairs == 0) return;
    if (pairs_ == 0) state_->deviationSum = row.firstSum;
    pairs_ += row.pairs;
    if (row.leastPair != 0 && row.leastSum <= state_->deviationSum) {
      state_->deviationSum = row.leastSum;
      state_->firstEndpoint = static_cast<int32_t>(i);
      state_->secondEndpoint = static_cast<int32_t>(row.leastPair);
    }
  }
  int64_t pairs() const { return pairs_; }

 private:
  OrdinationState* state_;
  int64_t pairs_ = 0;
};

}  // namespace bcpolar

#endif  // BCPOLAR_ORDINATION_ROW_BLOCK_H_
