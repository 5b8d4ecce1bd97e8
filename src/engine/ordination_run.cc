#include "base/error_codes.h"
#include "engine/ordination_run.h"

#include <algorithm>
#include <new>
#include <vector>

#include "distance/distance_matrix.h"
#include "engine/square_distances.h"
#include "ordination/endpoint_choice.h"
#include "errors/error_report.h"
#include "base/gauge.h"
#include "ordination/worker_threads.h"
#include "platform/allocation.h"

namespace bcpolar {
namespace {

constexpr int32_t kColumnScoresYes = 2;
constexpr int32_t kWriteDistanceMatrixYes = 2;
constexpr int32_t kSubjectiveEnds = 4;
constexpr int32_t kOriginalEnds = 1;

class CoreRun {
 public:
  CoreRun(RunContext* run, const RunSetup& setup, RunFront* front, RunOutcome* outcome)
      : run_(run), setup_(setup), options_(*setup.options), front_(front), outcome_(outcome) {}

  int32_t Run(RunMatrix matrix);

 private:
  int32_t Fail(int32_t code) {
    REPORTERROR(run_, code, 0);
    return code;
  }
  // The user asked to stop inside a loop (StopRequested).
  int32_t Stopped() {
    *setup_.cancelFlag = 1;
    return Fail(kUserInterrupt);
  }
  int32_t Caption(const char* text) {
    ShowCaption(run_, text, setup_.cancelFlag);
    return *setup_.cancelFlag == 1 ? Fail(kUserInterrupt) : 0;
  }
  // A failed write of the result file ends the run instead of passing as
  // success.
  int32_t CheckReport() {
    if (setup_.report->Flush()) return 0;
    REPORTERROR(run_, kResultWriteFailed, kResultWriteContext);
    return kResultWriteFailed;
  }
  // The square distance matrix of `matrix` into distances_.
  int32_t MakeDistances(const RunMatrix& matrix);
  int32_t ColumnScorePass(RunMatrix* matrix);
  // The column scores into columnScores_ from the values and every axis's
  // row scores.
  int32_t MakeColumnScores(const RunMatrix& matrix);
  // The square is no longer needed: a large one is freed on a thread of
  // its own (its pages given back on several) while the run goes on.
  int32_t ReleaseThreads() const {
    const uint64_t bytes = static_cast<uint64_t>(distances_.size()) * sizeof(float);
    return LoopThreads(run_, bytes, kParallelReleaseBytes);
  }

  RunContext* run_;
  const RunSetup& setup_;
  RunOptions& options_;
  RunFront* front_;
  RunOutcome* outcome_;
  WorkArray<float> distances_;
  WorkArray<float> rowScores_;
  WorkArray<float> axisScores_;
  WorkArray<float> columnScores_;  // columns x axes, column-major
  bool columnScoresMade_ = false;
};

int32_t CoreRun::MakeDistances(const RunMatrix& matrix) {
  // The square is allocated unfilled: its pages are first touched by the
  // run's threads, block of rows by block of rows (by the pair loop's as it
  // goes, for a table).
  const uint64_t rows = static_cast<uint64_t>(matrix.rowCount);
  if (distances_.Allocate(rows * rows) != 0) return Fail(kOutOfMemory);
  if (matrix.squareDistances != nullptr) {
    FirstTouchRows(run_, distances_.data(), rows);
    if (!SquareFromLowerRows(run_, matrix.squareDistances, rows, rows, distances_.data()))
      return Stopped();
    return 0;
  }
  int32_t status = SquareDistanceMatrix(run_, options_.DistanceMeasure, matrix.values,
                                        matrix.rowCount, matrix.columnCount, matrix.columnNames,
                                        distances_.data());
  if (status != 0) return status;
  return front_->ReleaseValues();
}

int32_t CoreRun::ColumnScorePass(RunMatrix* matrix) {
  int32_t status = front_->ReloadValues(matrix, [this]() -> int32_t {
    return distances_.ReleaseInBackground(ReleaseThreads()) != 0 ? Fail(kReleaseFailed) : 0;
  });
  if (status != 0) return status;
  WriteColumnScoreLines(setup_.report, options_.NumberOfAxes, matrix->columnCount, matrix->ACOLS);
  if ((status = CheckReport()) != 0) return status;

  const int32_t axisCount = options_.NumberOfAxes > 0 ? options_.NumberOfAxes : 0;
  WorkArray<float>& scores = columnScores_;
  if (!columnScoresMade_ && (status = MakeColumnScores(*matrix)) != 0) return status;
  status = front_->WriteGraph(true, FormatGraphFile(options_.Title, axisCount, matrix->columnCount,
                                                    scores.data(), matrix->columnNames));
  if (status != 0) return status;
  if (setup_.keepScores)
    outcome_->columnScores.assign(scores.data(), scores.data() + scores.size());
  if (scores.Release() != 0) return Fail(kReleaseFailed);
  return 0;
}

int32_t CoreRun::MakeColumnScores(const RunMatrix& matrix) {
  const uint64_t columns = static_cast<uint64_t>(matrix.columnCount);
  const int32_t axisCount = options_.NumberOfAxes > 0 ? options_.NumberOfAxes : 0;
  if (columnScores_.Allocate(columns * static_cast<uint64_t>(axisCount)) != 0)
    return Fail(kOutOfMemory);
  const int32_t status =
      ColumnScores(run_, matrix.values, matrix.rowCount, matrix.columnCount, rowScores_.data(),
                   axisCount, setup_.emptyColumnsGetNaN, columnScores_.data());
  if (status != 0) return status;
  columnScoresMade_ = true;
  return 0;
}

int32_t CoreRun::Run(RunMatrix matrix) {
  // The later method only matters when subjective ends cover fewer axes
  // than are asked for.
  if (!(options_.EndpointMethod == kSubjectiveEnds &&
        options_.SubjectiveAxes < options_.NumberOfAxes)) {
    options_.LaterEndpointMethod = 0;
  }

  const int32_t n = matrix.rowCount;
  ReportHeaderInput headerInput{&options_,          matrix.AROWS,       matrix.ACOLS, n,
                                matrix.columnCount, run_->reportTime,   setup_.measureText};
  WriteReportHeader(setup_.report, headerInput);
  int32_t status = CheckReport();
  if (status != 0) return status;

  if ((status = Caption("Calculating distance matrix...")) != 0) return status;
  if ((status = MakeDistances(matrix)) != 0) return status;

  const uint64_t rows = static_cast<uint64_t>(n);
  const uint64_t axes = options_.NumberOfAxes > 0 ? static_cast<uint64_t>(options_.NumberOfAxes) : 0;
  // Axes that the loop does not reach keep score 0 in the graph files.
  if (rowScores_.AllocateFilled(rows * axes, 0.0f) != 0 ||
      axisScores_.AllocateFilled(rows, 0.0f) != 0) {
    return Fail(kOutOfMemory);
  }
  float* distances = distances_.data();
  if (setup_.keepDistances) CopySquare(run_, distances, rows, &outcome_->distances);
  const bool upperCopied =
      !setup_.keepUpperDistances ||
      (outcome_->upperDistances = CopyUpperTriangle(run_, distances, rows)) != nullptr;
  // The pair loop's kept terms, parked for the copy, are not needed now.
  ReleaseParkedBlock(ReleaseThreads());
  if (!upperCopied) return Fail(kOutOfMemory);
  if (setup_.distanceSink && (status = setup_.distanceSink(distances, rows)) != 0) return status;

  // The first axis's endpoints by method 1 take their row sums from the
  // pass that sums the squares.
  const bool firstByOriginal = EndpointMethodOfAxis(options_, 1) == kOriginalEnds;
  std::vector<float> firstRowSums;
  bool firstRowSumsMade = false;
  if (firstByOriginal && n > 0) {
    try {
      firstRowSums.resize(rows);
    } catch (const std::bad_alloc&) {
      firstRowSums.clear();
    }
  }
  setup_.state->originalSumOfSquares =
      OriginalSumOfSquares(run_, distances, n, firstRowSums.empty() ? nullptr : firstRowSums.data(),
                           &firstRowSumsMade);
  if (StopRequested(run_)) return Stopped();
  outcome_->originalSumOfSquares = setup_.state->originalSumOfSquares;

  if (options_.WriteDistanceMatrix == kWriteDistanceMatrixYes) {
    WriteDistanceMatrixBlock(setup_.report, options_.Title, matrix.rowNames, n, distances);
    if ((status = CheckReport()) != 0) return status;
  }

  AxisLoopInput loop{run_,
                     setup_.state,
                     &outcome_->axes,
                     &options_,
                     distances,
                     n,
                     matrix.rowNames,
                     setup_.subjectiveNames,
                     axisScores_.data(),
                     rowScores_.data(),
                     setup_.report,
                     setup_.cancelFlag,
                     firstRowSumsMade ? firstRowSums.data() : nullptr};
  // Where the values stay put, the column scores are taken while the last
  // axis's sum of squares is still being summed.
  if (options_.ColumnScores == kColumnScoresYes && front_->KeepsValues())
    loop.whileLastSumRuns = [this, &matrix] { return MakeColumnScores(matrix); };
  if ((status = RunAxisLoop(loop, &outcome_->axesExtracted)) != 0) return status;
  if (setup_.keepScores)
    outcome_->rowScores.assign(rowScores_.data(), rowScores_.data() + rows * axes);

  status = front_->WriteGraph(false, FormatGraphFile(options_.Title, options_.NumberOfAxes, n,
                                                     rowScores_.data(), matrix.rowNames));
  if (status != 0) return status;

  if (options_.ColumnScores == kColumnScoresYes) {
    if ((status = ColumnScorePass(&matrix)) != 0) return status;
  } else {
    distances_.FreeLater(ReleaseThreads());
  }

  WriteClosingLine(setup_.report, outcome_->axesExtracted);
  return CheckReport();
}

}  // namespace

int32_t RunOrdinationCore(RunContext* run, const RunSetup& setup, RunMatrix matrix,
                          RunFront* front, RunOutcome* outcome) {
  CoreRun core(run, setup, front, outcome);
  const int32_t status = core.Run(matrix);
  // A run that stopped before its copy leaves nothing parked either.
  ReleaseParkedBlock(1);
  return status;
}

}  // namespace bcpolar
