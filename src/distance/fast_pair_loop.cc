// The fast pair loop. The rows are taken in blocks of kBlockRows. For a
// block, every thread takes tiles of kTileLanes earlier rows in turn, copies
// them transposed (with the measure's per-row quotients already formed) into
// a small buffer of its own, and sums each row of the block against the tile,
// one SIMD lane per pair. The main matrix is never copied whole: a block
// holds kBlockRows rows of terms and each thread one tile.
//
// The gauge and the first failure are kept as a sequential run has them:
// when a block is done, the calling thread calls StartRow for its rows in
// order up to the row of the block's first failing pair (the one with the
// smallest packed index), stopping at a cancel, and only then starts the next
// block.

#include <algorithm>
#include <atomic>
#include <barrier>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "distance/distance_kernel.h"
#include "distance/tile_sums.h"
#include "platform/processors.h"

namespace bcpolar {

namespace {

constexpr int32_t kBlockRows = 64;

int64_t PackedIndex(int64_t i, int64_t j) { return i * (i - 1) / 2 + j; }

// The first failing pair of a block, in packed order.
struct FirstFailure {
  std::mutex mutex;
  int64_t index = INT64_MAX;
  int32_t row = 0;  // 0-based row i of the pair
  int32_t code = 0;
  int32_t number = 0;

  void Offer(int64_t pairIndex, int32_t pairRow, int32_t pairCode, int32_t pairNumber) {
    std::lock_guard<std::mutex> lock(mutex);
    if (pairIndex >= index) return;
    index = pairIndex;
    row = pairRow;
    code = pairCode;
    number = pairNumber;
  }
};

std::unique_ptr<double[]> NewDoubles(int64_t count) {
  return std::unique_ptr<double[]>(new (std::nothrow) double[count > 0 ? count : 1]);
}

class FastLoop {
 public:
  FastLoop(const PairLoopInput& input, int32_t threads, bool portable)
      : input_(input),
        columns_(input.stats.columnCount),
        threads_(std::max<int32_t>(1, std::min<int32_t>(threads, input.rowCount / kTileLanes + 1))),
        portable_(portable),
        operation_(TileOperationFor(input.measure)),
        barrier_(threads_) {}

  // Returns -1 when the buffers cannot be allocated.
  int32_t Run(RowGauge* gauge, int32_t* failedNumber) {
    blockTerms_ = NewDoubles(static_cast<int64_t>(kBlockRows) * columns_);
    if (!blockTerms_) return -1;
    tiles_.resize(threads_);
    rowScratch_.resize(threads_);
    for (int32_t t = 0; t < threads_; ++t) {
      tiles_[t] = NewDoubles(static_cast<int64_t>(kTileLanes) * columns_);
      rowScratch_[t] = NewDoubles(columns_);
      if (!tiles_[t] || !rowScratch_[t]) return -1;
    }

    std::vector<std::thread> workers;
    for (int32_t t = 1; t < threads_; ++t) {
      try {
        workers.emplace_back([this, t] { WorkerMain(t); });
      } catch (const std::system_error&) {
        // Fewer threads: the missing ones leave the barrier for good.
        barrier_.arrive_and_drop();
      }
    }

    int32_t status = 0;
    for (int32_t first = 0; first < input_.rowCount && status == 0; first += kBlockRows) {
      blockFirst_ = first;
      blockEnd_ = std::min(first + kBlockRows, input_.rowCount);
      nextRow_.store(blockFirst_);
      nextTile_.store(0);
      failure_.index = INT64_MAX;
      barrier_.arrive_and_wait();  // the block is set
      ComputeBlock(0);
      status = ReplayBlock(gauge, failedNumber);
    }
    finished_ = true;
    barrier_.arrive_and_wait();
    for (std::thread& worker : workers) worker.join();
    return status;
  }

 private:
  void WorkerMain(int32_t thread) {
    for (;;) {
      barrier_.arrive_and_wait();
      if (finished_) return;
      ComputeBlock(thread);
    }
  }

  // Every thread: the block's row terms, then tiles until none is left.
  void ComputeBlock(int32_t thread) {
    for (int32_t i; (i = nextRow_.fetch_add(1)) < blockEnd_;)
      RowTerms(input_.measure, input_.stats, i, Row(i), BlockTerms(i));
    barrier_.arrive_and_wait();
    const int32_t tileCount = (blockEnd_ - 1 + kTileLanes - 1) / kTileLanes;
    for (int32_t t; (t = nextTile_.fetch_add(1)) < tileCount;) SumTile(thread, t * kTileLanes);
    barrier_.arrive_and_wait();
  }

  const float* Row(int64_t i) const { return input_.values + i * columns_; }
  double* BlockTerms(int32_t i) const {
    return blockTerms_.get() + static_cast<int64_t>(i - blockFirst_) * columns_;
  }

  // The pairs (i, j) of the block's rows i with j in [tileFirst, tileFirst +
  // kTileLanes), j < i.
  void SumTile(int32_t thread, int32_t tileFirst) {
    double* tile = tiles_[thread].get();
    double* terms = rowScratch_[thread].get();
    for (int32_t lane = 0; lane < kTileLanes; ++lane) {
      int32_t j = tileFirst + lane;
      if (j < input_.rowCount) {
        RowTerms(input_.measure, input_.stats, j, Row(j), terms);
        for (int64_t k = 0; k < columns_; ++k) tile[k * kTileLanes + lane] = terms[k];
      } else {
        for (int64_t k = 0; k < columns_; ++k) tile[k * kTileLanes + lane] = 0.0;
      }
    }
    double sums[2 * kTileLanes];
    int32_t i = std::max(blockFirst_, tileFirst + 1);
    while (i < blockEnd_) {
      int32_t rows = i + 1 < blockEnd_ ? 2 : 1;
      const double* rowTerms[2] = {BlockTerms(i), BlockTerms(i + rows - 1)};
      TileSums(operation_, portable_, rows, rowTerms, tile, input_.stats.columnTotals, columns_,
               sums);
      for (int32_t r = 0; r < rows; ++r) FinishRow(i + r, tileFirst, sums + r * kTileLanes);
      i += rows;
    }
  }

  void FinishRow(int32_t i, int32_t tileFirst, const double* sums) {
    int32_t end = std::min(i, tileFirst + kTileLanes);
    int64_t index = PackedIndex(i, tileFirst);
    for (int32_t j = tileFirst; j < end; ++j, ++index) {
      int32_t number = 0;
      int32_t code = FinishPair(input_.measure, input_.stats, i, j, sums[j - tileFirst],
                                input_.packedDistances + index, &number);
      if (code != 0) failure_.Offer(index, i, code, number);
    }
  }

  // The calling thread, after the block: the gauge for each row up to the
  // first failure, as the sequential loop would have moved it.
  int32_t ReplayBlock(RowGauge* gauge, int32_t* failedNumber) {
    const bool failed = failure_.index != INT64_MAX;
    const int32_t last = failed ? failure_.row : blockEnd_ - 1;
    for (int32_t i = std::max(blockFirst_, 1); i <= last; ++i)
      if (gauge->StartRow(i + 1)) return kUserInterrupt;
    if (!failed) return 0;
    *failedNumber = failure_.number;
    return failure_.code;
  }

  const PairLoopInput& input_;
  const int64_t columns_;
  const int32_t threads_;
  const bool portable_;
  const TileOperation operation_;
  std::barrier<> barrier_;
  std::unique_ptr<double[]> blockTerms_;
  std::vector<std::unique_ptr<double[]>> tiles_;       // one per thread
  std::vector<std::unique_ptr<double[]>> rowScratch_;  // one per thread
  // Set by the calling thread before the barrier that starts a block.
  int32_t blockFirst_ = 0;
  int32_t blockEnd_ = 0;
  bool finished_ = false;
  std::atomic<int32_t> nextRow_{0};
  std::atomic<int32_t> nextTile_{0};
  FirstFailure failure_;
};

}  // namespace

int32_t FastPairLoop(const PairLoopInput& input, int32_t threads, bool portable, RowGauge* gauge,
                     int32_t* failedNumber) {
  *failedNumber = 0;
  if (!IsDistanceMeasure(input.measure)) return -1;
  if (input.rowCount < 2) return 0;
  // Scratch buffers are not the module's working arrays: when they cannot be
  // had, the plain loop runs instead of failing the call.
  try {
    FastLoop loop(input, threads, portable);
    return loop.Run(gauge, failedNumber);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace bcpolar
