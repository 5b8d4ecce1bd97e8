// The pieces of axis extraction that a front holding a block of the rows
// also needs: the projection onto the axis, the sum of squares over the
// upper half of the matrix, and the axis percentages.
#ifndef BCPOLAR_ORDINATION_PAIR_SQUARE_SUM_H_
#define BCPOLAR_ORDINATION_PAIR_SQUARE_SUM_H_

#include <cstddef>
#include <cstdint>

#include "base/ordination_state.h"
#include "base/run_context.h"
#include "base/sound_sum.h"

namespace bcpolar {

// Adds the squares of `count` values to the running float sum, in order.
float AddSquares(float sum, const float* values, size_t count);

// AddSquares, and the same squares summed in double from 0 into *exact.
float AddSquaresTwice(float sum, double* exact, const float* values, size_t count);

// The squares of `count` values summed in double, in order.
double SquaresInDouble(const float* values, size_t count);

// A sum of squares over the pairs (i, j > i) of the upper half, a sound
// sum whose blocks are the rows: each row's squares summed in double from
// 0, the row sums added in row order, and the float chain carried through
// the rows in order until the end of the first row where it has drifted.
// Neither depends on how the rows were shared out among threads or
// processes: a sum may be carried from one holder of rows to the next
// through its Carry.
class PairSquareSum {
 public:
  // What the sum has reached, to be continued elsewhere.
  struct Carry {
    float chain = 0.0f;
    double exact = 0.0;
    bool chainAlive = true;
  };

  PairSquareSum() = default;
  explicit PairSquareSum(const Carry& carry)
      : chain_(carry.chain), exact_(carry.exact), chainAlive_(carry.chainAlive) {}
  Carry carry() const { return Carry{chain_, exact_, chainAlive_}; }

  // Adds the `count` values of the next row.
  void AddRow(const float* values, size_t count) {
    if (chainAlive_) {
      double partial;
      chain_ = AddSquaresTwice(chain_, &partial, values, count);
      AddRowSum(partial);
    } else {
      AddRowSum(SquaresInDouble(values, count));
    }
  }
  // Adds the next row, whose double sum `partial` is known already.
  void AddRow(const float* values, size_t count, double partial) {
    if (chainAlive_) chain_ = AddSquares(chain_, values, count);
    AddRowSum(partial);
  }
  // The chain, or the double sum when the chain drifted.
  float Value(RunContext* run, RunningSum kind) const {
    if (chainAlive_) return chain_;
    NoteDoubleSum(run, kind);
    return static_cast<float>(exact_);
  }

 private:
  void AddRowSum(double partial) {
    exact_ += partial;
    if (chainAlive_ && ChainDrifted(chain_, exact_)) chainAlive_ = false;
  }

  float chain_ = 0.0f;
  double exact_ = 0.0;
  bool chainAlive_ = true;
};

// The scores of n rows on the axis between endpoints whose distance rows
// are fromA and fromB and whose distance is d, with projection geometry
// `projectionGeometry` (2: city-block, else Euclidean).
void ProjectRows(const float* fromA, const float* fromB, size_t n, float endpointDistance,
                 int32_t projectionGeometry, float* axisScores);

// Sets state's residualSumOfSquares, cumulativePercent and axisPercent
// from the residual sum of squares of an axis.
void SetAxisPercents(float residualSumOfSquares, OrdinationState* state);

}  // namespace bcpolar

#endif  // BCPOLAR_ORDINATION_PAIR_SQUARE_SUM_H_
