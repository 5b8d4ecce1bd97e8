#include "distance/distance_matrix.h"

#include "distance/distance_kernel.h"
#include "distance/distance_measures.h"
#include "errors/error_report.h"
#include "platform/allocation.h"
#include "run/gauge/gauge.h"

namespace bcpolar {
namespace {

// The gauge position that the distance rows sent last: module-wide, kept
// from one call (and one run) to the next.
int32_t g_lastPosition = 0;

DistanceKernel g_kernel = DistanceKernel::kAutomatic;
int32_t g_threads = 0;

// Below this many pair-columns a second thread costs more than it saves.
constexpr double kSmallWork = 2e6;

class DistanceRowGauge : public RowGauge {
 public:
  explicit DistanceRowGauge(int32_t rowCount) : lastRow_(rowCount) {}
  bool StartRow(int32_t row) override {
    const int32_t firstRow = 2;
    PROGRESS(&firstRow, &lastRow_, &row, &g_lastPosition, &cancelFlag_);
    return cancelFlag_ == 1;
  }

 private:
  const int32_t lastRow_;
  int32_t cancelFlag_ = 0;  // the routine's own flag, cleared on entry
};

int32_t Fail(int32_t code, int32_t number, const Name8& name) {
  REPORTERROR(code, 0, number, name);
  return code;
}
int32_t Fail(int32_t code) { return Fail(code, 0, BlankName()); }

// Column totals for chi-square, column by column; a negative value, an empty
// column (named) and then an empty row (numbered) are refused in that order.
int32_t SumColumns(const float* values, int64_t rows, int64_t columns, const double* rowTotals,
                   const Name8* columnNames, double* columnTotals) {
  for (int64_t k = 0; k < columns; ++k) {
    double total = 0.0;
    for (int64_t i = 0; i < rows; ++i) {
      float value = values[i * columns + k];
      if (value < 0.0f) return Fail(kNegativeValue);
      total += static_cast<double>(value);
    }
    columnTotals[k] = total;
    if (total == 0.0) {
      Name8 name = columnNames != nullptr ? columnNames[k] : BlankName();
      return Fail(kEmptyVariables, static_cast<int32_t>(k + 1), name);
    }
  }
  for (int64_t i = 0; i < rows; ++i)
    if (rowTotals[i] == 0.0) return Fail(kEmptyRow, static_cast<int32_t>(i + 1), BlankName());
  return 0;
}

int32_t RunPairLoop(const PairLoopInput& input, RowGauge* gauge, int32_t* failedNumber) {
  if (g_kernel != DistanceKernel::kReference && IsDistanceMeasure(input.measure)) {
    int32_t threads = g_threads;
    if (threads <= 0) {
      double work = static_cast<double>(input.rowCount) * input.rowCount *
                    input.stats.columnCount * 0.5;
      threads = work < kSmallWork ? 1 : AvailableProcessorCount();
    }
    bool portable = g_kernel == DistanceKernel::kFastPortable;
    int32_t status = FastPairLoop(input, threads, portable, gauge, failedNumber);
    if (status >= 0) return status;
  }
  return ReferencePairLoop(input, gauge, failedNumber);
}

// Steps 1 to 6 of a call, on arrays that the caller releases.
int32_t Compute(int32_t measure, const float* values, int64_t rows, int64_t columns,
                const Name8* columnNames, float* packedDistances, WorkArray<double>* totals,
                WorkArray<double>* squares, WorkArray<double>* columnTotals) {
  if (totals->Allocate(rows) != 0 || squares->Allocate(rows) != 0) return Fail(kOutOfMemory);
  for (int64_t i = 0; i < rows; ++i) {
    const float* row = values + i * columns;
    double total = 0.0;
    for (int64_t k = 0; k < columns; ++k) total += static_cast<double>(row[k]);
    (*totals)[i] = total;
  }

  if (measure == kChiSquare) {
    if (columnTotals->Allocate(columns) != 0) return Fail(kOutOfMemory);
    int32_t status = SumColumns(values, rows, columns, totals->data(), columnNames,
                                columnTotals->data());
    if (status != 0) return status;
  }

  // Codes 0 and below are scanned too: they fail only later, in the pair loop.
  if (measure <= kJaccard) {
    for (int64_t m = 0; m < rows * columns; ++m)
      if (values[m] < 0.0f) return Fail(kNegativeValue);
  }

  if (measure == kRelativeEuclidean || measure == kCorrelation) {
    for (int64_t i = 0; i < rows; ++i) {
      const float* row = values + i * columns;
      double sum = 0.0;
      for (int64_t k = 0; k < columns; ++k)
        sum += static_cast<double>(row[k]) * static_cast<double>(row[k]);
      (*squares)[i] = sum;
    }
  }

  PairLoopInput input;
  input.measure = measure;
  input.values = values;
  input.rowCount = static_cast<int32_t>(rows);
  input.stats.rowTotals = totals->data();
  input.stats.rowSquares = squares->data();
  input.stats.columnTotals = columnTotals->data();
  input.stats.columnCount = static_cast<int32_t>(columns);
  input.packedDistances = packedDistances;
  DistanceRowGauge gauge(input.rowCount);
  int32_t failedNumber = 0;
  int32_t status = RunPairLoop(input, &gauge, &failedNumber);
  if (status != 0) return Fail(status, failedNumber, BlankName());
  return 0;
}

}  // namespace

void SetDistanceKernelForTesting(DistanceKernel kernel, int32_t threads) {
  g_kernel = kernel;
  g_threads = threads;
}

int32_t DISTMATRIX(int32_t measure, const float* values, int32_t rowCount, int32_t columnCount,
                   const Name8* columnNames, float* packedDistances) {
  const int64_t rows = rowCount > 0 ? rowCount : 0;
  const int64_t columns = columnCount > 0 ? columnCount : 0;
  WorkArray<double> totals, squares, columnTotals;
  int32_t status = Compute(measure, values, rows, columns, columnNames, packedDistances, &totals,
                           &squares, &columnTotals);
  bool releaseFailed = totals.Release() != 0;
  releaseFailed = squares.Release() != 0 || releaseFailed;
  releaseFailed = columnTotals.Release() != 0 || releaseFailed;
  // After a failure the arrays are still released, but the first failure
  // stays the one reported: a release failure is reported only on success.
  if (status != 0) return status;
  if (releaseFailed) return Fail(kReleaseFailed);
  return 0;
}

}  // namespace bcpolar
