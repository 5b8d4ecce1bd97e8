// Weighted-average scores of the columns on the row-score axes, written to
// GRAPHCOL.GPH.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "base/error_codes.h"
#include "base/sound_sum.h"
#include "errors/error_report.h"
#include "ordination/ordination.h"
#include "ordination/worker_threads.h"
#include "platform/allocation.h"
#include "report/result_report.h"

namespace bcpolar {
namespace {

constexpr const char* kColumnGraphFileName = "GRAPHCOL.GPH";

// Columns whose sums advance together, side by side in the rows: each
// column's sums still run over the rows in order, one lane per column.
constexpr size_t kColumnLanes = 16;
// Below this many values the sums stay on one thread.
constexpr uint64_t kMinimumParallelValues = uint64_t{1} << 18;

// The sums of the columns of a block, their chains and double sums in
// arrays of their own, so that the lanes of a vector take the columns
// (SoundSum::Add, column by column).
struct ColumnSums {
  float chain[kColumnLanes] = {};
  double exact[kColumnLanes] = {};

  SoundSum operator[](size_t c) const {
    SoundSum sum;
    sum.chain = chain[c];
    sum.exact = exact[c];
    return sum;
  }
};

// Each row's `count` values from `first` added to the columns' totals,
// and times the row's score on each of the `axes` axes to that axis's
// sums, the rows in order: one walk down the table for every sum of the
// block, each row's values loaded once. Compiled for AVX-512 too where the
// system chooses at load time (not under ThreadSanitizer, whose runtime is
// not up yet then): the same operations lane by lane.
#if defined(__x86_64__) && defined(__linux__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx512f", "default")))
#endif
void AddColumnBlock(const float* values, size_t rows, size_t columns, size_t first, size_t count,
                    const float* rowScores, size_t axes, ColumnSums* totals, ColumnSums* weighted) {
  for (size_t i = 0; i < rows; ++i) {
    const float* row = values + i * columns + first;
    for (size_t c = 0; c < count; ++c) {
      const double term = row[c];
      totals->chain[c] = static_cast<float>(totals->chain[c] + term);
      totals->exact[c] += term;
    }
    for (size_t k = 0; k < axes; ++k) {
      const double score = rowScores[k * rows + i];
      ColumnSums& sums = weighted[k];
      for (size_t c = 0; c < count; ++c) {
        const double term = static_cast<double>(row[c]) * score;
        sums.chain[c] = static_cast<float>(sums.chain[c] + term);
        sums.exact[c] += term;
      }
    }
  }
}

// Axes whose sums one walk down the table takes along with the totals;
// more axes take further walks.
constexpr size_t kAxesPerWalk = 8;

// The totals of the `count` (at most kColumnLanes) columns from `first`
// and, for each axis, their weighted sums (scores, column-major). A
// column whose total is 0 gets NaN scores; *emptyColumn tells whether
// there was one.
void ScoreColumnBlock(RunContext* run, const float* values, size_t rows, size_t columns,
                      size_t first, size_t count, const float* rowScores, size_t axes,
                      float* totals, float* scores, bool* emptyColumn) {
  ColumnSums total;
  ColumnSums weighted[kAxesPerWalk];
  size_t done = 0;
  do {
    const size_t walk = axes - done < kAxesPerWalk ? axes - done : kAxesPerWalk;
    for (size_t k = 0; k < walk; ++k) weighted[k] = ColumnSums();
    // Only the first walk sums the totals; later ones add to a copy that
    // is dropped.
    ColumnSums spare;
    AddColumnBlock(values, rows, columns, first, count, rowScores + done * rows, walk,
                   done == 0 ? &total : &spare, weighted);
    if (done == 0) {
      for (size_t c = 0; c < count; ++c) {
        totals[first + c] = SoundValue(run, total[c], RunningSum::kColumnTotals);
        if (totals[first + c] == 0.0f) *emptyColumn = true;
      }
    }
    for (size_t k = 0; k < walk; ++k) {
      for (size_t c = 0; c < count; ++c) {
        const size_t j = first + c;
        float* score = scores + (done + k) * columns + j;
        // Values that cancel to exactly 0 count as an empty column too.
        if (totals[j] == 0.0f) {
          *score = std::numeric_limits<float>::quiet_NaN();
          continue;
        }
        const float sum = SoundValue(run, weighted[k][c], RunningSum::kColumnScoreSums);
        *score = static_cast<float>(static_cast<double>(sum) / totals[j]);
      }
    }
    done += walk;
  } while (done < axes);
}

// Fills `totals` and `scores` (columns x axes, column-major); returns 0 or
// 63 (reported) when a column's total is exactly 0. Blocks of columns go
// to the run's threads; every column's sums are the same on any number.
int32_t ComputeScores(RunContext* run, const float* values, size_t rows, size_t columns,
                      const float* rowScores, size_t axes, bool emptyColumnsGetNaN, float* totals,
                      float* scores) {
  const size_t blocks = (columns + kColumnLanes - 1) / kColumnLanes;
  const int32_t threads =
      LoopThreads(run, static_cast<uint64_t>(rows) * columns * (axes + 1), kMinimumParallelValues);
  std::atomic<bool> emptyColumn{false};
  // Axes that the loop did not reach hold row scores of 0, so their column
  // scores are 0 as well.
  ParallelFor(blocks, threads, [&](size_t block) {
    const size_t first = block * kColumnLanes;
    const size_t count = first + kColumnLanes < columns ? kColumnLanes : columns - first;
    bool empty = false;
    ScoreColumnBlock(run, values, rows, columns, first, count, rowScores, axes, totals, scores,
                     &empty);
    if (empty) emptyColumn.store(true, std::memory_order_relaxed);
  });
  if (axes > 0 && !emptyColumnsGetNaN && emptyColumn.load()) {
    REPORTERROR(run, kEmptyVariables, 0);
    return kEmptyVariables;
  }
  return 0;
}

}  // namespace

int32_t ColumnScores(RunContext* run, const float* values, int32_t rowCount, int32_t columnCount,
                     const float* rowScores, int32_t numberOfAxes, bool emptyColumnsGetNaN,
                     float* scores) {
  const size_t rows = rowCount > 0 ? static_cast<size_t>(rowCount) : 0;
  const size_t columns = columnCount > 0 ? static_cast<size_t>(columnCount) : 0;
  const size_t axes = numberOfAxes > 0 ? static_cast<size_t>(numberOfAxes) : 0;
  WorkArray<float> totals;
  if (totals.Allocate(columns) != 0) {
    REPORTERROR(run, kOutOfMemory, 0);
    return kOutOfMemory;
  }
  int32_t status = ComputeScores(run, values, rows, columns, rowScores, axes, emptyColumnsGetNaN,
                                 totals.data(), scores);
  if (totals.Release() != 0 && status == 0) {
    status = kReleaseFailed;
    REPORTERROR(run, status, 0);
  }
  return status;
}

int32_t COLSCORES(RunContext* run, const float* values, int32_t rowCount, int32_t columnCount,
                  const float* rowScores, int32_t numberOfAxes, const Name8* columnNames,
                  const std::array<char, 80>& title) {
  const size_t rows = rowCount > 0 ? static_cast<size_t>(rowCount) : 0;
  const size_t columns = columnCount > 0 ? static_cast<size_t>(columnCount) : 0;
  // No axes asked for: no score columns, the names are still written.
  const int32_t axisCount = numberOfAxes > 0 ? numberOfAxes : 0;
  const size_t axes = static_cast<size_t>(axisCount);

  WorkArray<float> totals;
  WorkArray<float> scores;
  int32_t status = 0;
  if (totals.Allocate(columns) != 0 || scores.Allocate(static_cast<uint64_t>(columns) * axes) != 0) {
    status = kOutOfMemory;
    REPORTERROR(run, status, 0);
  }
  if (status == 0)
    status = ComputeScores(run, values, rows, columns, rowScores, axes, false, totals.data(),
                           scores.data());
  if (status == 0) {
    status = WRITEGRAPH(run, kColumnGraphFileName, title, axisCount, columnCount, scores.data(),
                        columnNames);  // reports its own failures
  }

  const bool totalsReleased = totals.Release() == 0;
  const bool scoresReleased = scores.Release() == 0;
  if (!totalsReleased || !scoresReleased) {
    status = kReleaseFailed;
    REPORTERROR(run, status, 0);
  }
  return status;
}

}  // namespace bcpolar
