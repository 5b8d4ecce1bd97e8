// The fast pair loop. The rows are taken in blocks of kBlockRows, and the
// pairs of a block in tiles of kTileLanes earlier rows: one work item is one
// block against one tile. The item's thread goes over the columns in chunks:
// it copies the tile's chunk transposed (with the measure's per-row
// quotients already formed) into a small buffer of its own and carries each
// pair's sum on over the chunk, one SIMD lane per pair; at the end it writes
// the distances straight into the caller's array (the packed triangle or
// the lower half of the square). The terms of a block's
// own rows are formed once, by work items of their own, into one of
// kTermSlots shared slots: the main matrix is never copied whole.
//
// One atomic counter hands the items out in packed order, so that no thread
// waits for the others at a block's end. The queue is
//
//   terms(0), terms(1), tiles(0), terms(2), tiles(1), ..., tiles(B-1)
//
// where terms(b) is the block's rows in parts of kTermRows, formed one block
// ahead of its tiles. A block's terms reuse the slot of the block kTermSlots
// earlier, once that block is settled (a wait that only a thread stalled for
// several blocks can cause).
//
// The gauge and the first failure are kept as a sequential run has them. A
// block is settled when each of its tile items is done or skipped; the
// calling thread, which works on items too, calls StartRow for the rows of
// each settled block in order, up to the row of the first failing pair (the
// smallest packed index), stopping at a cancel. The tile items lie in
// increasing order of their first pair, and an item is skipped only when a
// failure before its first pair is known, so every pair before the first
// failure is computed: once the blocks up to a row are settled, the first
// failure among their pairs is final.

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "distance/distance_kernel.h"
#include "distance/tile_sums.h"
#include "platform/allocation.h"
#include "platform/kept_threads.h"
#include "platform/processors.h"

namespace bcpolar {

namespace {

constexpr int32_t kBlockRows = 128;
// Rows per item that forms a block's terms: several threads share the
// forming of the first blocks, which all the others are waiting for.
constexpr int32_t kTermRows = 32;
// Blocks whose terms are held at once (each kBlockRows x P doubles). A
// block's slot is refilled about two blocks' worth of items after the last
// of its tiles was handed out.
constexpr int32_t kTermSlots = 4;
// Columns per step of a tile: 16 KB of transposed terms, which stay in the
// first-level cache while every row of the block passes over them.
constexpr int32_t kColumnChunk = 128;
// Every block below a tile uses the tile's transposed terms. Up to this
// size they are kept, formed once per tile by the first item that needs
// them; above it each item forms them again, chunk by chunk, so that a
// large table is never held twice.
constexpr int64_t kMostKeptTileBytes = int64_t{256} << 20;
std::atomic<int64_t> keptTileBytes{kMostKeptTileBytes};

int64_t PackedIndex(int64_t i, int64_t j) { return i * (i - 1) / 2 + j; }

// The first failing pair met so far, in packed order. `index` is read
// without the lock to skip work; the rest only under it.
struct FirstFailure {
  std::mutex mutex;
  std::atomic<int64_t> index{INT64_MAX};
  int32_t row = 0;  // 0-based row i of the pair
  int32_t code = 0;
  int32_t number = 0;

  void Offer(int64_t pairIndex, int32_t pairRow, int32_t pairCode, int32_t pairNumber) {
    if (pairIndex >= index.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (pairIndex >= index.load(std::memory_order_relaxed)) return;
    row = pairRow;
    code = pairCode;
    number = pairNumber;
    index.store(pairIndex, std::memory_order_release);
  }
};

std::unique_ptr<double[]> NewDoubles(int64_t count) {
  return std::unique_ptr<double[]>(new (std::nothrow) double[count > 0 ? count : 1]);
}

struct Block {
  int32_t first = 0;      // first row (0-based)
  int32_t end = 0;        // one past the last row
  int32_t termParts = 0;  // items forming the block's terms
  int32_t tiles = 0;      // tile items
  // Queue position of the block's segment: the terms of the next block,
  // then the block's tiles.
  int64_t segment = 0;
  int32_t nextTermParts = 0;          // the next block's termParts (0 for the last)
  std::atomic<int32_t> formed{0};     // term parts formed
  std::atomic<int32_t> settled{0};    // tile items done or skipped
};

class FastLoop {
 public:
  FastLoop(const PairLoopInput& input, int32_t threads, TilePath path)
      : input_(input),
        columns_(input.stats.columnCount),
        threads_(std::max<int32_t>(1, std::min<int32_t>(threads, input.rowCount / kTileLanes + 1))),
        path_(UsableTilePath(path)),
        operation_(TileOperationFor(input.measure)),
        blockCount_((input.rowCount + kBlockRows - 1) / kBlockRows),
        blocks_(blockCount_) {
    for (int32_t b = 0; b < blockCount_; ++b) {
      Block& block = blocks_[b];
      block.first = b * kBlockRows;
      block.end = std::min(block.first + kBlockRows, input.rowCount);
      block.termParts = (block.end - block.first + kTermRows - 1) / kTermRows;
      // Tiles start at j = 0, 16, ... below the block's last row.
      block.tiles = (block.end - 1 + kTileLanes - 1) / kTileLanes;
    }
    int64_t item = blocks_[0].termParts;  // terms(0) comes first
    for (int32_t b = 0; b < blockCount_; ++b) {
      Block& block = blocks_[b];
      block.segment = item;
      block.nextTermParts = b + 1 < blockCount_ ? blocks_[b + 1].termParts : 0;
      item += block.nextTermParts + block.tiles;
    }
    itemCount_ = item;
  }
  // The kept terms (up to 256 MB) are freed on a thread of their own
  // while the run goes on.
  ~FastLoop() {
    if (!keptTiles_) return;
    if (input_.parkKeptTiles) {
      ParkLargeBlock(ParkedBlock{keptTiles_.release(), keptTileBytes_}, threads_);
    } else {
      FreeInBackground(keptTiles_.release(), keptTileBytes_, threads_,
                       [](void* terms) { ::operator delete(terms); });
    }
  }

  // Returns -1 when the buffers cannot be allocated.
  int32_t Run(RowGauge* gauge, int32_t* failedNumber) {
    slotTerms_ = NewDoubles(static_cast<int64_t>(kTermSlots) * kBlockRows * columns_);
    if (!slotTerms_) return -1;
    const int64_t tileCount = (input_.rowCount + kTileLanes - 1) / kTileLanes;
    if (tileCount * kTileLanes * columns_ * static_cast<int64_t>(sizeof(double)) <=
        keptTileBytes.load(std::memory_order_relaxed)) {
      // Without them (no memory) every item forms its own.
      keptTileBytes_ = static_cast<size_t>(tileCount * kTileLanes * columns_) * sizeof(double);
      keptTiles_.reset(static_cast<double*>(::operator new(keptTileBytes_, std::nothrow)));
      if (keptTiles_) tileStates_.reset(new (std::nothrow) std::atomic<uint8_t>[tileCount]());
      if (!tileStates_) keptTiles_.reset();
    }
    tiles_.resize(threads_);
    for (int32_t t = 0; t < threads_; ++t) {
      tiles_[t] = NewDoubles(static_cast<int64_t>(kTileLanes) * kColumnChunk);
      if (!tiles_[t]) return -1;
    }

    // Fewer helpers than asked for is fine: the queue needs no fixed count.
    int32_t status = 0;
    RunOnKeptThreads(threads_, [&](int32_t t) {
      if (t == 0) {
        status = Report(gauge, failedNumber);
        stop_.store(true, std::memory_order_relaxed);
      } else {
        while (DoItem(t)) {
        }
      }
    });
    return status;
  }

 private:
  // The calling thread: the gauge for each row of each settled block, and
  // items in between. Returns the loop's status.
  int32_t Report(RowGauge* gauge, int32_t* failedNumber) {
    for (int32_t b = 0; b < blockCount_; ++b) {
      Block& block = blocks_[b];
      for (int32_t seen; (seen = block.settled.load(std::memory_order_acquire)) != block.tiles;) {
        if (!DoItem(0)) block.settled.wait(seen, std::memory_order_acquire);
      }
      // Every block up to this one is settled: a failure among their pairs
      // is the first one.
      const bool failed = failure_.index.load(std::memory_order_acquire) < PackedIndex(block.end, 0);
      int32_t lastRow = block.end - 1;
      if (failed) {
        stop_.store(true, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(failure_.mutex);
        lastRow = failure_.row;
      }
      for (int32_t i = std::max(block.first, 1); i <= lastRow; ++i) {
        if (gauge->StartRow(i + 1)) return kUserInterrupt;
      }
      if (failed) {
        std::lock_guard<std::mutex> lock(failure_.mutex);
        *failedNumber = failure_.number;
        return failure_.code;
      }
    }
    return 0;
  }

  // Takes the next item and does it. Returns false when there is none left
  // for this thread (the queue is empty or the loop was stopped).
  bool DoItem(int32_t thread) {
    if (stop_.load(std::memory_order_relaxed)) return false;
    const int64_t item = nextItem_.fetch_add(1, std::memory_order_relaxed);
    if (item >= itemCount_) return false;
    if (item < blocks_[0].segment) return FormTerms(0, static_cast<int32_t>(item));
    const Block* found = std::upper_bound(
        blocks_.data(), blocks_.data() + blockCount_, item,
        [](int64_t position, const Block& block) { return position < block.segment; });
    const int32_t b = static_cast<int32_t>(found - blocks_.data()) - 1;
    const Block& block = blocks_[b];
    const int32_t offset = static_cast<int32_t>(item - block.segment);
    if (offset < block.nextTermParts) return FormTerms(b + 1, offset);
    return SumTile(thread, b, (offset - block.nextTermParts) * kTileLanes);
  }

  // Forms part `part` of block b's terms into its slot, once the block that
  // used the slot before is settled. Returns false when the loop was stopped.
  bool FormTerms(int32_t b, int32_t part) {
    Block& block = blocks_[b];
    // With a failure before the block, its tiles are all skipped (and the
    // earlier block may settle late, its items only skipped after it).
    const int64_t blockStart = PackedIndex(block.first, 0);
    if (b >= kTermSlots) {
      const Block& previous = blocks_[b - kTermSlots];
      while (previous.settled.load(std::memory_order_acquire) != previous.tiles) {
        if (stop_.load(std::memory_order_relaxed)) return false;
        if (failure_.index.load(std::memory_order_acquire) < blockStart) return true;
        std::this_thread::yield();
      }
    }
    if (failure_.index.load(std::memory_order_acquire) < blockStart) return true;
    const int32_t slot = b % kTermSlots;
    const int32_t first = block.first + part * kTermRows;
    const int32_t end = std::min(first + kTermRows, block.end);
    for (int32_t i = first; i < end; ++i)
      RowTerms(input_.measure, input_.stats, i, Row(i), SlotRow(slot, i - block.first));
    if (input_.touchRows) TouchRows(first, end);
    if (part == 0) TouchKeptTiles(block);
    block.formed.fetch_add(1, std::memory_order_release);
    return true;
  }

  // The first float of each page of the square's rows [first, end) (and
  // of the page the first row starts in): each page is faulted in by one
  // thread, before any tile writes to it, while the others compute.
  void TouchRows(int32_t first, int32_t end) {
    TouchPages(input_.distances, static_cast<uint64_t>(first * input_.squareRows),
               static_cast<uint64_t>(end * input_.squareRows));
  }

  // The pages of the kept terms of the block's own tiles, 1 MB at 4000 x
  // 1000, faulted in by one thread. Each tile's terms are formed by the
  // first item that needs it, so without this the items of a block would
  // fault in neighbouring 128 KB stretches of the same page table at once,
  // and wait for each other's lock. Every item that forms one of these
  // tiles waits for the block's terms (FormedThrough), so none writes there
  // yet.
  void TouchKeptTiles(const Block& block) {
    if (!keptTiles_) return;
    const int64_t tileFloats = int64_t{kTileLanes} * columns_ * 2;  // a tile's doubles, as floats
    const int64_t firstTile = block.first / kTileLanes;
    const int64_t endTile = (block.end + kTileLanes - 1) / kTileLanes;
    TouchPages(reinterpret_cast<float*>(keptTiles_.get()), static_cast<uint64_t>(firstTile * tileFloats),
               static_cast<uint64_t>(endTile * tileFloats));
  }

  // Whether the terms of block b and of the kTermSlots - 1 blocks before it
  // are formed. A tile of block b writes to their rows; those blocks' own
  // tiles waited, the same way, for the blocks before them, and a block's
  // terms are formed only once the block kTermSlots before it is settled:
  // so every row a tile writes to has been touched (TouchRows) before.
  bool FormedThrough(int32_t b) const {
    for (int32_t c = std::max(0, b - kTermSlots + 1); c <= b; ++c)
      if (blocks_[c].formed.load(std::memory_order_acquire) != blocks_[c].termParts) return false;
    return true;
  }

  // The pairs (i, j) of block b's rows i with j in [tileFirst, tileFirst +
  // kTileLanes), j < i. Returns false when the loop was stopped.
  bool SumTile(int32_t thread, int32_t b, int32_t tileFirst) {
    Block& block = blocks_[b];
    const int32_t firstRow = std::max(block.first, tileFirst + 1);
    const int64_t firstPair = PackedIndex(firstRow, tileFirst);
    bool skip = failure_.index.load(std::memory_order_acquire) < firstPair;
    while (!skip && !FormedThrough(b)) {
      if (stop_.load(std::memory_order_relaxed)) return false;
      std::this_thread::yield();
      skip = failure_.index.load(std::memory_order_acquire) < firstPair;
    }
    if (!skip) {
      const int32_t slot = b % kTermSlots;
      double sums[kBlockRows * kTileLanes];
      std::fill(sums, sums + static_cast<int64_t>(block.end - firstRow) * kTileLanes, 0.0);
      const double* kept = KeptTile(tileFirst);
      double* own = tiles_[thread].get();
      for (int64_t chunkFirst = 0; chunkFirst < columns_; chunkFirst += kColumnChunk) {
        const int64_t count = std::min<int64_t>(kColumnChunk, columns_ - chunkFirst);
        const double* tile = own;
        if (kept != nullptr) {
          tile = kept + chunkFirst * kTileLanes;
        } else {
          FillTile(tileFirst, chunkFirst, count, own);
        }
        const double* totals = input_.stats.columnTotals;
        if (totals != nullptr) totals += chunkFirst;
        for (int32_t i = firstRow; i < block.end;) {
          const int32_t rows = i + 1 < block.end ? 2 : 1;
          const double* rowTerms[2] = {SlotRow(slot, i - block.first) + chunkFirst,
                                       SlotRow(slot, i + rows - 1 - block.first) + chunkFirst};
          TileSums(operation_, path_, rows, rowTerms, tile, totals, count,
                   sums + static_cast<int64_t>(i - firstRow) * kTileLanes);
          i += rows;
        }
      }
      for (int32_t i = firstRow; i < block.end; ++i)
        FinishRow(i, tileFirst, sums + static_cast<int64_t>(i - firstRow) * kTileLanes);
      if (input_.bothHalves && input_.squareRows != 0) MirrorTile(firstRow, block.end, tileFirst);
    }
    if (block.settled.fetch_add(1, std::memory_order_acq_rel) + 1 == block.tiles)
      block.settled.notify_all();
    return true;
  }

  // The kept transposed terms of the tile from row tileFirst, over all the
  // columns (column k's lanes at k * kTileLanes), formed here by the first
  // item that asks; null when none are kept or another item is forming
  // them right now (the caller then forms its own).
  const double* KeptTile(int32_t tileFirst) {
    if (!keptTiles_) return nullptr;
    const int64_t t = tileFirst / kTileLanes;
    double* kept = keptTiles_.get() + t * kTileLanes * columns_;
    std::atomic<uint8_t>& state = tileStates_[t];
    uint8_t seen = state.load(std::memory_order_acquire);
    if (seen == kTileFormed) return kept;
    if (seen != kTileUnformed ||
        !state.compare_exchange_strong(seen, kTileForming, std::memory_order_acq_rel))
      return state.load(std::memory_order_acquire) == kTileFormed ? kept : nullptr;
    for (int64_t chunkFirst = 0; chunkFirst < columns_; chunkFirst += kColumnChunk)
      FillTile(tileFirst, chunkFirst, std::min<int64_t>(kColumnChunk, columns_ - chunkFirst),
               kept + chunkFirst * kTileLanes);
    state.store(kTileFormed, std::memory_order_release);
    return kept;
  }

  // Copies the terms of rows tileFirst.. tileFirst + kTileLanes - 1 in the
  // columns chunkFirst.. chunkFirst + count - 1 into `tile`, transposed (lane
  // = row, zeros past the last row). The terms are elementwise in the
  // columns, so a chunk's terms are those of the whole row.
  void FillTile(int32_t tileFirst, int64_t chunkFirst, int64_t count, double* tile) const {
    double terms[kColumnChunk];
    RowStatistics chunkStats = input_.stats;
    chunkStats.columnCount = static_cast<int32_t>(count);
    for (int32_t lane = 0; lane < kTileLanes; ++lane) {
      const int32_t j = tileFirst + lane;
      if (j < input_.rowCount) {
        RowTerms(input_.measure, chunkStats, j, Row(j) + chunkFirst, terms);
        for (int64_t k = 0; k < count; ++k) tile[k * kTileLanes + lane] = terms[k];
      } else {
        for (int64_t k = 0; k < count; ++k) tile[k * kTileLanes + lane] = 0.0;
      }
    }
  }

  void FinishRow(int32_t i, int32_t tileFirst, const double* sums) {
    int32_t end = std::min(i, tileFirst + kTileLanes);
    int64_t index = PackedIndex(i, tileFirst);
    float* out = DistanceRowStart(input_, i) + tileFirst;
    if (FinishPlainPairs(input_.measure, input_.stats, i, tileFirst, end - tileFirst, sums, out))
      return;
    for (int32_t j = tileFirst; j < end; ++j, ++index, ++out) {
      int32_t number = 0;
      int32_t code = FinishPair(input_.measure, input_.stats, i, j, sums[j - tileFirst], out,
                                &number);
      if (code != 0) {
        failure_.Offer(index, i, code, number);
        return;  // the row's later pairs in this tile come after it
      }
    }
  }

  // The tile's pairs (i, j), rows i in [firstRow, end), copied from the
  // lower half just written to D(j, i): each row j of the tile gets a run
  // of side by side values, read from lines still in cache.
  void MirrorTile(int32_t firstRow, int32_t end, int32_t tileFirst) {
    const int64_t stride = input_.squareRows;
    float* square = input_.distances;
    const int32_t lastLane = std::min(tileFirst + kTileLanes, end - 1);
    for (int32_t j = tileFirst; j < lastLane; ++j) {
      float* upper = square + j * stride;
      for (int32_t i = std::max(firstRow, j + 1); i < end; ++i) upper[i] = square[i * stride + j];
    }
  }

  const float* Row(int64_t i) const { return input_.values + i * columns_; }
  double* SlotRow(int32_t slot, int32_t row) const {
    return slotTerms_.get() + (static_cast<int64_t>(slot) * kBlockRows + row) * columns_;
  }

  const PairLoopInput& input_;
  const int64_t columns_;
  const int32_t threads_;
  const TilePath path_;
  const TileOperation operation_;
  const int32_t blockCount_;
  std::vector<Block> blocks_;
  int64_t itemCount_ = 0;
  std::unique_ptr<double[]> slotTerms_;           // kTermSlots x kBlockRows rows of terms
  std::vector<std::unique_ptr<double[]>> tiles_;  // one chunk of a tile per thread
  // Where kept: every tile's transposed terms, and whether each is formed.
  static constexpr uint8_t kTileUnformed = 0, kTileForming = 1, kTileFormed = 2;
  // Raw memory (::operator new), so that it may be parked for an array of
  // another type.
  struct RawDelete {
    void operator()(double* terms) const { ::operator delete(terms); }
  };
  std::unique_ptr<double[], RawDelete> keptTiles_;
  size_t keptTileBytes_ = 0;
  std::unique_ptr<std::atomic<uint8_t>[]> tileStates_;
  std::atomic<int64_t> nextItem_{0};
  std::atomic<bool> stop_{false};
  FirstFailure failure_;
};

}  // namespace

void SetKeptTileBytesForTesting(int64_t bytes) {
  keptTileBytes.store(bytes < 0 ? kMostKeptTileBytes : bytes, std::memory_order_relaxed);
}

int32_t FastPairLoop(const PairLoopInput& input, int32_t threads, TilePath path, RowGauge* gauge,
                     int32_t* failedNumber) {
  *failedNumber = 0;
  if (!IsDistanceMeasure(input.measure)) return -1;
  if (input.rowCount < 2) return 0;
  // Scratch buffers are not the module's working arrays: when they cannot be
  // had, the plain loop runs instead of failing the call.
  try {
    FastLoop loop(input, threads, path);
    return loop.Run(gauge, failedNumber);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace bcpolar
