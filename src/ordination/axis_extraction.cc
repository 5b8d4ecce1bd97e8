// One axis of the ordination: the projection of the rows onto the line
// between the endpoints, the residual distances and the axis statistics.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>

#include "base/sound_sum.h"
#include "ordination/ordination.h"
#include "ordination/pair_square_sum.h"
#include "ordination/residuals.h"
#include "ordination/row_block.h"
#include "ordination/wide_row_sums.h"
#include "base/ordination_state.h"
#include "ordination/worker_threads.h"

namespace bcpolar {
namespace {

constexpr int32_t kCityBlockProjection = 2;
constexpr int32_t kEuclideanResiduals = 1;
// Below this many pairs the residual update stays on one thread.
constexpr uint64_t kMinimumParallelPairs = uint64_t{1} << 18;
// Rows of residuals one work item makes, so that their row sums for the
// next axis read them back from cache (16 rows of 32,000 are 2 MB) and
// advance together in wide registers.
constexpr size_t kResidualBlock = 16;

// Room for the rows of the upper half that the chain of the axis before
// has yet to read when the next residuals are made over them: 32 MB.
constexpr size_t kMostSavedFloats = size_t{8} << 20;
std::atomic<size_t> mostSavedFloats{kMostSavedFloats};

// Rows of the upper half whose sums of squares one work item takes: the
// 32 that the wide registers hold at once.
constexpr size_t kSquaredRows = 32;

// Block `block` of kSquaredRows rows of the upper half: each row's double
// sum of squares into partials, and with `rowSums` method 1's row sums of
// the same rows, still in cache, for the first axis's endpoints.
void SquaredRowBlock(RunContext* run, const float* distances, size_t rows, size_t block,
                     double* partials, float* rowSums) {
  const size_t begin = block * kSquaredRows;
  const size_t count = begin + kSquaredRows < rows ? kSquaredRows : rows - begin;
  UpperSquareSums(distances, rows, begin, count, partials + begin);
  if (rowSums != nullptr) RowSums(run, distances, rows, begin, begin + count, rowSums);
}

// Row sums of squares in double, one per row of the upper half (0 for the
// last), computed on `threads` threads; null when there is no memory for
// them (the caller then sums each row where it is needed).
std::unique_ptr<double[]> RowSquareSums(RunContext* run, const float* distances, size_t rows,
                                        int32_t threads, float* rowSums) {
  if (rows < 2) return nullptr;
  std::unique_ptr<double[]> partials(new (std::nothrow) double[rows]);
  if (partials == nullptr) return nullptr;
  ParallelFor((rows + kSquaredRows - 1) / kSquaredRows, threads, [&](size_t block) {
    SquaredRowBlock(run, distances, rows, block, partials.get(), rowSums);
  });
  return partials;
}

}  // namespace

// The chain's thread follows the rows of the upper half in order as the
// workers make them: row i is read once ready[i] is set, with its double
// sum partials[i]. It ends at the first row where the chain has drifted
// (the rest is only the double sums) or at the last row.
//
// The next axis's residuals may be made over the matrix while the chain
// still runs (SaveRow): a row the chain has yet to read is first copied
// aside when it lies close enough ahead of the chain, or else waited for.
// claims[i] tells who has row i: the chain (reading it in place, then done
// with it) or the copy.
struct AxisSquareSum::Chain {
  enum : uint8_t { kUnclaimed, kReading, kRead, kSaved };

  const float* distances = nullptr;
  size_t rows = 0;
  std::unique_ptr<double[]> partials;
  std::unique_ptr<std::atomic<uint8_t>[]> ready;
  std::unique_ptr<std::atomic<uint8_t>[]> claims;
  std::unique_ptr<const float*[]> saved;  // row i's copy, once claims[i] is kSaved
  std::unique_ptr<float[]> savedRows;     // the copies, taken in turn
  size_t savedCapacity = 0;
  std::atomic<size_t> savedUsed{0};
  std::atomic<size_t> position{0};  // the rows the chain has read
  std::atomic<bool> abandon{false};
  std::atomic<bool> ended{false};  // the chain reads no more rows
  PairSquareSum sum;     // the thread's until it is joined
  size_t rowsAdded = 0;  // rows added to `sum`
  std::thread thread;

  void Run() {
    ReadRows();
    ended.store(true, std::memory_order_release);
  }
  void ReadRows() {
    for (size_t i = 0; i + 1 < rows; ++i) {
      while (ready[i].load(std::memory_order_acquire) == 0) {
        if (abandon.load(std::memory_order_relaxed)) return;
        std::this_thread::yield();
      }
      if (abandon.load(std::memory_order_relaxed)) return;
      uint8_t claim = kUnclaimed;
      const bool inPlace =
          claims[i].compare_exchange_strong(claim, kReading, std::memory_order_acq_rel);
      sum.AddRow(inPlace ? distances + i * rows + i + 1 : saved[i], rows - i - 1, partials[i]);
      if (inPlace) claims[i].store(kRead, std::memory_order_release);
      rowsAdded = i + 1;
      position.store(i + 1, std::memory_order_relaxed);
      if (!sum.carry().chainAlive) return;
    }
  }
  void Join() {
    if (thread.joinable()) thread.join();
  }

  // Before row i (its upper half) is written over: leaves the row as it
  // was for the chain, which has read it already, reads it now, or will
  // read the copy made here. Rows within as many rows ahead of the chain
  // as it has read (and 64 more) are copied, while there is room; farther
  // rows wait for the chain to come near, pass them or end, since a chain
  // that has run long usually drifts soon and a row it never reaches is
  // better not copied.
  void SaveRow(size_t i) {
    constexpr size_t kNearRows = 64;
    for (;;) {
      if (ended.load(std::memory_order_acquire)) return;
      uint8_t claim = claims[i].load(std::memory_order_acquire);
      if (claim == kRead) return;
      const size_t read = position.load(std::memory_order_relaxed);
      const size_t count = rows - i - 1;
      if (claim == kUnclaimed && i < 2 * read + kNearRows && savedRows != nullptr &&
          savedUsed.load(std::memory_order_relaxed) + count <= savedCapacity) {
        const size_t at = savedUsed.fetch_add(count, std::memory_order_relaxed);
        if (at + count <= savedCapacity) {
          float* copy = savedRows.get() + at;
          const float* upper = distances + i * rows + i + 1;
          std::copy(upper, upper + count, copy);
          saved[i] = copy;
          if (claims[i].compare_exchange_strong(claim, kSaved, std::memory_order_acq_rel)) return;
        }
      }
      std::this_thread::yield();
    }
  }
};

void SetMostSavedFloatsForTesting(int64_t floats) {
  mostSavedFloats.store(floats < 0 ? kMostSavedFloats : static_cast<size_t>(floats),
                        std::memory_order_relaxed);
}

bool AxisSquareSum::runsAlongside() const { return chain_ != nullptr && chain_->thread.joinable(); }

AxisSquareSum::AxisSquareSum() = default;

AxisSquareSum::~AxisSquareSum() {
  if (chain_ != nullptr) {
    chain_->abandon.store(true, std::memory_order_relaxed);
    chain_->Join();
  }
}

void AxisSquareSum::Finish(RunContext* run, OrdinationState* state) {
  if (chain_ != nullptr) {
    Chain& chain = *chain_;
    if (chain.thread.joinable()) {
      chain.Join();
    } else {
      chain.Run();  // no thread could be started: every row is ready
    }
    // Past a drifted chain only the rows' double sums remain, in row order.
    for (size_t i = chain.rowsAdded; i + 1 < chain.rows; ++i)
      chain.sum.AddRow(chain.distances + i * chain.rows + i + 1, chain.rows - i - 1,
                       chain.partials[i]);
    value_ = chain.sum.Value(run, RunningSum::kResidualSumOfSquares);
    chain_.reset();
  }
  SetAxisPercents(stopped_ ? 0.0f : value_, state);
}

namespace {

// Row i of the residuals, both halves (the diagonal is left as it is).
void ResidualRow(float* distances, size_t rows, size_t i, const float* scores, bool euclidean) {
  float* row = distances + i * rows;
  RowResiduals(row, scores, i, scores[i], euclidean);
  RowResiduals(row + i + 1, scores + i + 1, rows - i - 1, scores[i], euclidean);
}

// Writes the residual of every pair i < j to D(i, j) and D(j, i), and the
// sum of their squares in pair order (i, then j, ascending) into *out.
// Each pair reads only its own distance and the scores, and a pair's
// residual is symmetric in its two scores, bit for bit: so each row is
// made whole, both halves, by whichever thread takes it, without a second
// pass over the matrix to mirror one half. On one thread the sum is taken
// row by row as the residuals are made, while they are still in cache. On
// more, each row's double sum is taken by the worker that made it, and the
// chain runs on a thread of its own behind the workers, while they make the
// later rows and after the call returns. With `nextRowSums` the rows' sums
// for the next axis's endpoints are taken too, block by block of rows as
// they are made (*rowSumsMade tells whether they were).
void UpdateResiduals(RunContext* run, float* distances, size_t rows, const float* scores,
                     bool euclidean, std::unique_ptr<AxisSquareSum::Chain>* chainHolder,
                     float* value, bool* stopped, float* nextRowSums, bool* rowSumsMade,
                     AxisSquareSum::Chain* guard) {
  // The rows the chain of the axis before has yet to read are kept for it
  // (Chain::SaveRow), in room for up to mostSavedFloats values.
  if (guard != nullptr && !guard->ended.load(std::memory_order_acquire)) {
    const size_t pairs = rows * (rows > 0 ? rows - 1 : 0) / 2;
    guard->savedCapacity = std::min(pairs, mostSavedFloats.load(std::memory_order_relaxed));
    guard->savedRows.reset(new (std::nothrow) float[guard->savedCapacity > 0 ? guard->savedCapacity : 1]);
  }
  auto makeRow = [&](size_t i) {
    if (guard != nullptr) guard->SaveRow(i);
    ResidualRow(distances, rows, i, scores, euclidean);
  };
  const uint64_t pairs = static_cast<uint64_t>(rows) * (rows > 0 ? rows - 1 : 0) / 2;
  const int32_t threads = LoopThreads(run, pairs, kMinimumParallelPairs);
  std::unique_ptr<AxisSquareSum::Chain> chain;
  if (threads > 1 && rows > 1) {
    chain.reset(new (std::nothrow) AxisSquareSum::Chain);
    if (chain != nullptr) {
      chain->partials.reset(new (std::nothrow) double[rows]);
      chain->ready.reset(new (std::nothrow) std::atomic<uint8_t>[rows]);
      chain->claims.reset(new (std::nothrow) std::atomic<uint8_t>[rows]);
      chain->saved.reset(new (std::nothrow) const float*[rows]);
      if (chain->partials == nullptr || chain->ready == nullptr || chain->claims == nullptr ||
          chain->saved == nullptr)
        chain.reset();
    }
  }
  // A stop leaves the residuals half made; the caller asks StopRequested
  // after.
  LoopStop stop(run);
  if (chain == nullptr) {
    PairSquareSum residualSum;
    double partials[kResidualBlock];
    for (size_t begin = 0; begin < rows; begin += kResidualBlock) {
      const size_t end = begin + kResidualBlock < rows ? begin + kResidualBlock : rows;
      for (size_t i = begin; i < end; ++i) {
        if (stop.Check()) {
          *stopped = true;
          return;
        }
        makeRow(i);
      }
      UpperSquareSums(distances, rows, begin, end - begin, partials);
      for (size_t i = begin; i < end && i + 1 < rows; ++i)
        residualSum.AddRow(distances + i * rows + i + 1, rows - i - 1, partials[i - begin]);
      if (nextRowSums != nullptr) RowSums(run, distances, rows, begin, end, nextRowSums);
    }
    if (stop.Check()) {
      *stopped = true;
      return;
    }
    *value = residualSum.Value(run, RunningSum::kResidualSumOfSquares);
    if (rowSumsMade != nullptr) *rowSumsMade = nextRowSums != nullptr;
    return;
  }

  chain->distances = distances;
  chain->rows = rows;
  for (size_t i = 0; i < rows; ++i) {
    chain->ready[i].store(0, std::memory_order_relaxed);
    chain->claims[i].store(AxisSquareSum::Chain::kUnclaimed, std::memory_order_relaxed);
  }
  AxisSquareSum::Chain* const shared = chain.get();
  try {
    chain->thread = std::thread([shared] { shared->Run(); });
  } catch (...) {
    // No thread: the chain runs on the calling thread at Finish.
  }
  // The chain's thread takes the place of one worker.
  const int32_t workers = chain->thread.joinable() && threads > 2 ? threads - 1 : threads;
  const size_t blocks = (rows + kResidualBlock - 1) / kResidualBlock;
  const bool finished = ParallelFor(
      blocks, workers,
      [&](size_t block) {
        const size_t begin = block * kResidualBlock;
        const size_t end = begin + kResidualBlock < rows ? begin + kResidualBlock : rows;
        for (size_t i = begin; i < end; ++i) makeRow(i);
        UpperSquareSums(distances, rows, begin, end - begin, shared->partials.get() + begin);
        for (size_t i = begin; i < end; ++i) shared->ready[i].store(1, std::memory_order_release);
        if (nextRowSums != nullptr) RowSums(run, distances, rows, begin, end, nextRowSums);
      },
      &stop);
  if (!finished || stop.Check()) {
    chain->abandon.store(true, std::memory_order_relaxed);
    chain->Join();
    *stopped = true;
    return;
  }
  if (rowSumsMade != nullptr) *rowSumsMade = nextRowSums != nullptr;
  *chainHolder = std::move(chain);
}

}  // namespace

// Adds the squares of `count` residuals to the running float sum, in order.
// Kept out of line: inlined into the row loop, the compiler parks the sum in
// an integer register across the calls around it and moves it to and fro
// on every addition, which doubles the length of the chain.
__attribute__((noinline)) float AddSquares(float sum, const float* values, size_t count) {
  for (size_t k = 0; k < count; ++k)
    sum = static_cast<float>(sum + static_cast<double>(values[k]) * values[k]);
  return sum;
}

// AddSquares, and the same squares summed in double from 0 into *exact.
__attribute__((noinline)) float AddSquaresTwice(float sum, double* exact, const float* values,
                                                size_t count) {
  double partial = 0.0;
  for (size_t k = 0; k < count; ++k) {
    const double square = static_cast<double>(values[k]) * values[k];
    sum = static_cast<float>(sum + square);
    partial += square;
  }
  *exact = partial;
  return sum;
}

double SquaresInDouble(const float* values, size_t count) {
  double partial = 0.0;
  for (size_t k = 0; k < count; ++k) partial += static_cast<double>(values[k]) * values[k];
  return partial;
}

void ProjectRows(const float* fromA, const float* fromB, size_t n, float endpointDistance,
                 int32_t projectionGeometry, float* axisScores) {
  const double d = endpointDistance;
  if (projectionGeometry == kCityBlockProjection) {
    for (size_t i = 0; i < n; ++i)
      axisScores[i] = static_cast<float>((d + fromA[i] - fromB[i]) * 0.5);
  } else {
    for (size_t i = 0; i < n; ++i) {
      const double dai = fromA[i];
      const double dbi = fromB[i];
      axisScores[i] = static_cast<float>((d * d + dai * dai - dbi * dbi) / (2.0 * d));
    }
  }
}

void SetAxisPercents(float residualSumOfSquares, OrdinationState* state) {
  state->residualSumOfSquares = residualSumOfSquares;
  const float previousPercent = state->cumulativePercent;
  state->cumulativePercent = static_cast<float>(
      (1.0 - static_cast<double>(residualSumOfSquares) / state->originalSumOfSquares) * 100.0);
  state->axisPercent =
      static_cast<float>(static_cast<double>(state->cumulativePercent) - previousPercent);
}

namespace {

// OriginalSumOfSquares on more than one thread: the calling thread carries
// the float chain through the rows in order, summing each row in double
// too, until the chain drifts, while the others take the rows' double sums
// (and method 1's row sums); then it joins them. The rows past the chain's
// end add their double sums in row order, so the sum is the one thread's.
float ParallelSumOfSquares(RunContext* run, const float* distances, size_t rows, int32_t threads,
                           double* partials, float* rowSums) {
  PairSquareSum sum;
  size_t chainRows = 0;  // the rows the chain added, each with its double sum
  bool stopped = false;
  const size_t blocks = (rows + kSquaredRows - 1) / kSquaredRows;
  std::atomic<size_t> next{0};
  RunWorkers(threads, [&](int32_t worker) {
    if (worker == 0) {
      for (size_t i = 0; i + 1 < rows && sum.carry().chainAlive; ++i) {
        if (StopRequested(run)) {
          stopped = true;
          break;
        }
        sum.AddRow(distances + i * rows + i + 1, rows - i - 1);
        chainRows = i + 1;
      }
    }
    for (size_t block; (block = next.fetch_add(1, std::memory_order_relaxed)) < blocks;)
      SquaredRowBlock(run, distances, rows, block, partials, rowSums);
  });
  // A stop leaves the sum incomplete; the caller asks StopRequested after.
  if (!stopped)
    for (size_t i = chainRows; i + 1 < rows; ++i)
      sum.AddRow(distances + i * rows + i + 1, rows - i - 1, partials[i]);
  return sum.Value(run, RunningSum::kOriginalSumOfSquares);
}

}  // namespace

float OriginalSumOfSquares(RunContext* run, const float* distances, int32_t n, float* rowSums,
                           bool* rowSumsMade) {
  const size_t rows = n > 0 ? static_cast<size_t>(n) : 0;
  const uint64_t pairs = static_cast<uint64_t>(rows) * (rows > 0 ? rows - 1 : 0) / 2;
  const int32_t threads = LoopThreads(run, pairs, kMinimumParallelPairs);
  if (threads > 1 && rows >= 2) {
    std::unique_ptr<double[]> partials(new (std::nothrow) double[rows]);
    if (partials != nullptr) {
      if (rowSumsMade != nullptr) *rowSumsMade = rowSums != nullptr;
      return ParallelSumOfSquares(run, distances, rows, threads, partials.get(), rowSums);
    }
  }
  const std::unique_ptr<double[]> partials =
      RowSquareSums(run, distances, rows, threads, rowSums);
  if (rowSumsMade != nullptr) *rowSumsMade = partials != nullptr && rowSums != nullptr;
  PairSquareSum sum;
  // A stop leaves the sum incomplete; the caller asks StopRequested after.
  for (size_t i = 0; i + 1 < rows && !StopRequested(run); ++i) {
    const float* upper = distances + i * rows + i + 1;
    if (partials != nullptr) {
      sum.AddRow(upper, rows - i - 1, partials[i]);
    } else {
      sum.AddRow(upper, rows - i - 1);
    }
  }
  return sum.Value(run, RunningSum::kOriginalSumOfSquares);
}

void ExtractAxisResiduals(RunContext* run, float* distances, int32_t n, int32_t firstEndpoint,
                          int32_t secondEndpoint, int32_t projectionGeometry,
                          int32_t residualGeometry, float endpointDistance, float* axisScores,
                          AxisSquareSum* sum, float* nextRowSums, bool* rowSumsMade,
                          AxisSquareSum* previous) {
  if (rowSumsMade != nullptr) *rowSumsMade = false;
  const size_t rows = n > 0 ? static_cast<size_t>(n) : 0;
  const float* fromA = distances + static_cast<size_t>(firstEndpoint - 1) * rows;
  const float* fromB = distances + static_cast<size_t>(secondEndpoint - 1) * rows;
  ProjectRows(fromA, fromB, rows, endpointDistance, projectionGeometry, axisScores);

  // Residuals of the pairs, written over both halves of the matrix (the
  // diagonal stays 0), and their sum of squares in pair order.
  UpdateResiduals(run, distances, rows, axisScores, residualGeometry == kEuclideanResiduals,
                  &sum->chain_, &sum->value_, &sum->stopped_, nextRowSums, rowSumsMade,
                  previous != nullptr ? previous->chain_.get() : nullptr);
}

void EXTRACTAXIS(RunContext* run, float* distances, int32_t n, int32_t firstEndpoint, int32_t secondEndpoint,
                 int32_t projectionGeometry, int32_t residualGeometry, float endpointDistance,
                 float* axisScores, OrdinationState* state) {
  AxisSquareSum sum;
  ExtractAxisResiduals(run, distances, n, firstEndpoint, secondEndpoint, projectionGeometry,
                       residualGeometry, endpointDistance, axisScores, &sum);
  sum.Finish(run, state);
}

}  // namespace bcpolar
