#include "distance/distance_matrix.h"

#include <algorithm>
#include <atomic>

#include "distance/distance_kernel.h"
#include "distance/distance_measures.h"
#include "distance/distance_rows.h"
#include "errors/error_report.h"
#include "platform/allocation.h"
#include "platform/kept_threads.h"
#include "platform/processors.h"
#include "base/gauge.h"

namespace bcpolar {
namespace {

// Below this many pair-columns a second thread costs more than it saves.
constexpr double kSmallWork = 2e6;

// The threads for the distances of `rows` rows of `columns` values (and the
// rows' sums before them): the run's count when it is forced; otherwise 1
// for small work, else the run's count, or the CPUs the process may use.
int32_t PairThreads(const RunContext* run, int64_t rows, int64_t columns) {
  if (run == nullptr) return 1;
  if (run->forceThreads && run->threads > 0) return run->threads;
  const double work = static_cast<double>(rows) * rows * columns * 0.5;
  if (work < kSmallWork) return 1;
  return run->threads > 0 ? run->threads : AvailableProcessorCount();
}

class DistanceRowGauge : public RowGauge {
 public:
  DistanceRowGauge(RunContext* run, int32_t rowCount) : run_(run), lastRow_(rowCount) {}
  bool StartRow(int32_t row) override {
    const int32_t firstRow = 2;
    PROGRESS(run_, &firstRow, &lastRow_, &row, &run_->positions.distanceRows, &cancelFlag_);
    return cancelFlag_ == 1;
  }

 private:
  RunContext* run_;
  const int32_t lastRow_;
  int32_t cancelFlag_ = 0;  // the routine's own flag, cleared on entry
};

int32_t Fail(RunContext* run, int32_t code, int32_t number, const Name8& name) {
  REPORTERROR(run, code, 0, number, name);
  return code;
}
int32_t Fail(RunContext* run, int32_t code) { return Fail(run, code, 0, BlankName()); }

// Column totals for chi-square; a negative value, an empty column (named)
// and then an empty row (numbered) are refused in that order, columns taken
// in order and a column's negatives before its emptiness. The totals are
// summed row by row (each column's sum still in row order) for the cache's
// sake; the first column holding a negative is all the check needs.
int32_t SumColumns(RunContext* run, const float* values, int64_t rows, int64_t columns, const double* rowTotals,
                   const Name8* columnNames, double* columnTotals) {
  for (int64_t k = 0; k < columns; ++k) columnTotals[k] = 0.0;
  int64_t firstNegative = columns;
  for (int64_t i = 0; i < rows; ++i) {
    const float* row = values + i * columns;
    for (int64_t k = 0; k < columns; ++k) {
      if (row[k] < 0.0f && k < firstNegative) firstNegative = k;
      columnTotals[k] += static_cast<double>(row[k]);
    }
  }
  for (int64_t k = 0; k < columns; ++k) {
    if (k == firstNegative) return Fail(run, kNegativeValue);
    if (columnTotals[k] == 0.0) {
      Name8 name = columnNames != nullptr ? columnNames[k] : BlankName();
      return Fail(run, kEmptyVariables, static_cast<int32_t>(k + 1), name);
    }
  }
  for (int64_t i = 0; i < rows; ++i)
    if (rowTotals[i] == 0.0) return Fail(run, kEmptyRow, static_cast<int32_t>(i + 1), BlankName());
  return 0;
}

// kRows rows from `first`: the sum over each row in column order of its
// values and, with kSquares, of their squares. The rows are summed side by
// side, each its own sequential sum, so that the adds of one row do not wait
// on one another. Sets *negative when a value is negative.
template <bool kSquares, int64_t kRows>
void SumRowGroup(const float* values, int64_t first, int64_t columns, double* totals,
                 double* squares, bool* negative) {
  double total[kRows] = {}, square[kRows] = {};
  bool below = false;
  const float* rows = values + first * columns;
  for (int64_t k = 0; k < columns; ++k) {
    for (int64_t r = 0; r < kRows; ++r) {
      const float value = rows[r * columns + k];
      below |= value < 0.0f;
      total[r] += static_cast<double>(value);
      if constexpr (kSquares) square[r] += static_cast<double>(value) * static_cast<double>(value);
    }
  }
  for (int64_t r = 0; r < kRows; ++r) {
    totals[first + r] = total[r];
    if constexpr (kSquares) squares[first + r] = square[r];
  }
  if (below) *negative = true;
}

// Rows [first, end), in groups of eight rows side by side.
template <bool kSquares>
void SumRowRange(const float* values, int64_t first, int64_t end, int64_t columns, double* totals,
                 double* squares, bool* negative) {
  constexpr int64_t kGroup = 8;
  for (; first + kGroup <= end; first += kGroup)
    SumRowGroup<kSquares, kGroup>(values, first, columns, totals, squares, negative);
  for (; first < end; ++first)
    SumRowGroup<kSquares, 1>(values, first, columns, totals, squares, negative);
}

// Rows one work item sums: a multiple of the group of eight.
constexpr int64_t kRowsPerItem = 64;

// Each row's sums are its own, so the rows are shared out among `threads`
// threads in items of kRowsPerItem without changing a bit.
template <bool kSquares>
bool SumRows(const float* values, int64_t rows, int64_t columns, double* totals, double* squares,
             int32_t threads) {
  const int64_t items = (rows + kRowsPerItem - 1) / kRowsPerItem;
  if (threads <= 1 || items <= 1) {
    bool negative = false;
    SumRowRange<kSquares>(values, 0, rows, columns, totals, squares, &negative);
    return negative;
  }
  std::atomic<int64_t> next{0};
  std::atomic<bool> negative{false};
  RunOnKeptThreads(static_cast<int32_t>(std::min<int64_t>(threads, items)), [&](int32_t) {
    bool below = false;
    for (int64_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < items;) {
      const int64_t first = item * kRowsPerItem;
      SumRowRange<kSquares>(values, first, std::min(first + kRowsPerItem, rows), columns, totals,
                            squares, &below);
    }
    if (below) negative.store(true, std::memory_order_relaxed);
  });
  return negative.load();
}

// R(i) into `totals` and, when `squares` is not null, Q(i). Returns whether
// any value is negative.
bool SumRows(const float* values, int64_t rows, int64_t columns, double* totals, double* squares,
             int32_t threads) {
  return squares != nullptr ? SumRows<true>(values, rows, columns, totals, squares, threads)
                            : SumRows<false>(values, rows, columns, totals, nullptr, threads);
}

int32_t RunPairLoop(RunContext* run, const PairLoopInput& input, RowGauge* gauge,
                    int32_t* failedNumber) {
  const DistanceKernel kernel = run->distanceKernel;
  if (kernel != DistanceKernel::kReference && IsDistanceMeasure(input.measure)) {
    const int32_t threads = PairThreads(run, input.rowCount, input.stats.columnCount);
    const TilePath path = kernel == DistanceKernel::kFastPortable ? TilePath::kPortable
                          : kernel == DistanceKernel::kFastAvx2   ? TilePath::kAvx2
                                                                  : TilePath::kAvx512;
    int32_t status = FastPairLoop(input, threads, path, gauge, failedNumber);
    if (status >= 0) return status;
  }
  return ReferencePairLoop(input, gauge, failedNumber);
}

// One call on arrays that the caller releases.
int32_t Compute(RunContext* run, int32_t measure, const float* values, int64_t rows, int64_t columns,
                const Name8* columnNames, float* distances, int64_t squareRows,
                DistanceStatistics* statistics) {
  int32_t status =
      ComputeDistanceStatistics(run, measure, values, rows, columns, columnNames, statistics);
  if (status != 0) return status;
  PairLoopInput input;
  input.measure = measure;
  input.values = values;
  input.rowCount = static_cast<int32_t>(rows);
  input.stats = statistics->stats;
  input.distances = distances;
  input.squareRows = squareRows;
  input.bothHalves = squareRows != 0;
  // The square's caller takes its next array from the parked block.
  input.parkKeptTiles = squareRows != 0;
  input.touchRows = squareRows != 0;
  DistanceRowGauge gauge(run, input.rowCount);
  int32_t failedNumber = 0;
  status = RunPairLoop(run, input, &gauge, &failedNumber);
  if (status != 0) return Fail(run, status, failedNumber, BlankName());
  return 0;
}

}  // namespace

int32_t ComputeDistanceStatistics(RunContext* run, int32_t measure, const float* values,
                                  int64_t rows, int64_t columns, const Name8* columnNames,
                                  DistanceStatistics* statistics) {
  WorkArray<double>* totals = &statistics->totals;
  WorkArray<double>* squares = &statistics->squares;
  WorkArray<double>* columnTotals = &statistics->columnTotals;
  if (totals->Allocate(rows) != 0 || squares->Allocate(rows) != 0) return Fail(run, kOutOfMemory);
  const bool withSquares = measure == kRelativeEuclidean || measure == kCorrelation;
  // The rows' sums are worth threads where the pairs are.
  const bool negative = SumRows(values, rows, columns, totals->data(),
                                withSquares ? squares->data() : nullptr,
                                PairThreads(run, rows, columns));

  if (measure == kChiSquare) {
    if (columnTotals->Allocate(columns) != 0) return Fail(run, kOutOfMemory);
    int32_t status = SumColumns(run, values, rows, columns, totals->data(), columnNames,
                                columnTotals->data());
    if (status != 0) return status;
  }

  // Codes 0 and below are scanned too: they fail only later, in the pair loop.
  if (measure <= kJaccard && negative) return Fail(run, kNegativeValue);

  statistics->stats.rowTotals = totals->data();
  statistics->stats.rowSquares = squares->data();
  statistics->stats.columnTotals = columnTotals->data();
  statistics->stats.columnCount = static_cast<int32_t>(columns);
  return 0;
}

namespace {

// DISTMATRIX into `distances`: the packed triangle, or with `square` the
// whole square.
int32_t ComputeAndRelease(RunContext* run, int32_t measure, const float* values, int32_t rowCount,
                          int32_t columnCount, const Name8* columnNames, float* distances,
                          bool square) {
  const int64_t rows = rowCount > 0 ? rowCount : 0;
  const int64_t columns = columnCount > 0 ? columnCount : 0;
  DistanceStatistics statistics;
  int32_t status = Compute(run, measure, values, rows, columns, columnNames, distances,
                           square ? rows : 0, &statistics);
  bool releaseFailed = statistics.totals.Release() != 0;
  releaseFailed = statistics.squares.Release() != 0 || releaseFailed;
  releaseFailed = statistics.columnTotals.Release() != 0 || releaseFailed;
  // After a failure the arrays are still released, but the first failure
  // stays the one reported: a release failure is reported only on success.
  if (status != 0) return status;
  if (releaseFailed) return Fail(run, kReleaseFailed);
  if (square)
    for (int64_t i = 0; i < rows; ++i) distances[i * rows + i] = 0.0f;
  return 0;
}

}  // namespace

int32_t DISTMATRIX(RunContext* run, int32_t measure, const float* values, int32_t rowCount, int32_t columnCount,
                   const Name8* columnNames, float* packedDistances) {
  return ComputeAndRelease(run, measure, values, rowCount, columnCount, columnNames,
                           packedDistances, false);
}

int32_t SquareDistanceMatrix(RunContext* run, int32_t measure, const float* values,
                             int32_t rowCount, int32_t columnCount, const Name8* columnNames,
                             float* square) {
  return ComputeAndRelease(run, measure, values, rowCount, columnCount, columnNames, square, true);
}

}  // namespace bcpolar
