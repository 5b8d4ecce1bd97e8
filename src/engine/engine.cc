// The public engine: checks a table or a distance matrix and the settings,
// runs the ordination core on them in memory, and gathers the result.
#include "bcpolar/engine.h"

#include <cmath>
#include <exception>
#include <memory>
#include <new>

#include "base/error_codes.h"
#include "base/sound_sum.h"
#include "distance/tile_sums.h"
#include "engine/engine_input.h"
#include "engine/engine_result.h"
#include "engine/ordination_run.h"
#include "errors/error_report.h"
#include "ordination/worker_threads.h"
#include "platform/allocation.h"
#include "report/result_report.h"

namespace bcpolar {
namespace {


// Hands the run's captions and positions to the caller's callback. A
// caption starts a phase at position 0. Once the callback has asked to
// stop, every later call asks again.
class CallbackGauge : public Gauge {
 public:
  // Holds a reference, so the callback must outlive the gauge. RunCore passes the one in its
  // settings, which does.
  explicit CallbackGauge(const ProgressCallback& callback) : callback_(callback) {}
  void Update(const char* caption, int32_t* cancelFlag) override {
    // The caption is copied, because later calls to Tell report it again.
    phase_.assign(caption);
    Tell(0, cancelFlag);
  }
  void Move(const int32_t* position, int32_t* cancelFlag) override { Tell(*position, cancelFlag); }
  // The callback is asked again at the position it was last told.
  void Poll(int32_t* cancelFlag) override { Tell(position_, cancelFlag); }
  void PollAt(const int32_t* position, int32_t* cancelFlag) override { Tell(*position, cancelFlag); }

 private:
  // The position is recorded before anything else, so that Poll can repeat it. The cancel flag is
  // only raised here, never cleared.
  void Tell(int32_t position, int32_t* cancelFlag) {
    position_ = position;
    // A callback that has returned false is not called again; stopped_ then answers for it.
    if (!stopped_) {
      Progress progress;
      progress.phase = phase_;
      progress.position = position;
      stopped_ = !callback_(progress);
    }
    if (stopped_) *cancelFlag = 1;
  }

  const ProgressCallback& callback_;
  std::string phase_;
  int32_t position_ = 0;
  bool stopped_ = false;
};

// The engine's front of the core: the values stay in the caller's table,
// the graph files go to the result.
class MemoryFront : public RunFront {
 public:
  explicit MemoryFront(Result* result) : result_(result) {}
  // There is nothing to free, as the matrix points at the caller's own values; 0 reports success.
  int32_t ReleaseValues() override { return 0; }
  // The values never left memory, so only the distances are released, and the code from that
  // release becomes the answer.
  int32_t ReloadValues(RunMatrix*, const std::function<int32_t()>& releaseDistances) override {
    return releaseDistances();
  }
  int32_t WriteGraph(bool columns, const std::string& text) override {
    (columns ? result_->columnGraph : result_->rowGraph) = text;
    return 0;
  }
  bool KeepsValues() const override { return true; }

 private:
  Result* result_;
};

// Everything one call of Run needs besides its matrix.
struct EngineRun {
  RunOptions options;
  std::vector<Name8> subjectiveNames;
  // RunMatrix points into the name vectors, so they must stay alive and unchanged until the core
  // returns.
  std::vector<Name8> rowNames;
  std::vector<Name8> columnNames;
};

// Moves what the core left in `outcome` into *result.
void GatherResult(const Settings& settings, const RunMatrix& matrix, bool withColumns,
                  const SumLog& sums, RunOutcome* outcome, Result* result) {
  // RunAxes borrows the records and scores from *outcome, which must therefore stay intact until
  // FillResult returns.
  RunAxes axes;
  axes.records = &outcome->axes;
  axes.rowScores = outcome->rowScores.data();
  axes.columnScores = withColumns ? outcome->columnScores.data() : nullptr;
  axes.rows = static_cast<size_t>(matrix.rowCount);
  axes.columns = static_cast<size_t>(matrix.columnCount);
  axes.axesExtracted = outcome->axesExtracted;
  axes.originalSumOfSquares = outcome->originalSumOfSquares;
  FillResult(axes, settings.axes, sums, result);
  result->distances = std::move(outcome->distances);
  result->upperDistances = std::move(outcome->upperDistances);
}

// The last stage of both Run overloads, called with input that has passed its checks. The context,
// state, flag and outcome are locals linked by pointers, so all of them have to live until
// RunOrdinationCore returns.
Status RunCore(const Settings& settings, EngineRun* input, const RunMatrix& matrix,
               const char* measureText, Result* result) {
  LastErrorSink errors;
  SumLog sums;
  std::unique_ptr<CallbackGauge> gauge;
  RunContext run;
  run.errors = &errors;
  run.sums = &sums;
  // Without a callback no gauge is made, and run.gauge keeps the value RunContext gives it.
  if (settings.progress) {
    gauge = std::make_unique<CallbackGauge>(settings.progress);
    run.gauge = gauge.get();
  }
  // A negative thread count is passed on as 0, the same as no choice.
  run.threads = settings.threads > 0 ? settings.threads : 0;
  run.reportTime = ToClockTime(settings.reportTime);

  OrdinationState state;
  ResultReport report;
  report.OpenText(&result->report);
  int32_t cancelFlag = 0;
  RunSetup setup;
  setup.options = &input->options;
  setup.subjectiveNames = &input->subjectiveNames;
  setup.state = &state;
  setup.report = &report;
  setup.cancelFlag = &cancelFlag;
  setup.measureText = measureText;
  setup.keepDistances = settings.keepDistances;
  setup.keepUpperDistances = settings.keepUpperDistances;
  // The sink's failure goes back to the caller as the sink said it.
  Status sinkStatus;
  // A marker passed through the core and recognized afterwards. It must differ from the core's own
  // codes, or a failure of the core would be returned as sinkStatus.
  constexpr int32_t kSinkFailed = -1;
  if (settings.distanceSink) {
    // The lambda captures by reference, so that a failure it stores in sinkStatus can still be
    // read after the core has returned.
    setup.distanceSink = [&](const float* distances, uint64_t n) -> int32_t {
      sinkStatus = settings.distanceSink(distances, static_cast<size_t>(n));
      return sinkStatus.ok() ? 0 : kSinkFailed;
    };
  }
  setup.keepScores = true;
  setup.emptyColumnsGetNaN = true;
  RunOutcome outcome;
  MemoryFront front(result);
  const int32_t code = RunOrdinationCore(&run, setup, matrix, &front, &outcome);
  // Closed on success and on failure alike, before the text is moved below.
  report.Close();
  if (code != 0) {
    // A failed run returns its report and nothing else. The text is moved out first because the
    // reset would wipe it.
    std::string text = std::move(result->report);
    *result = Result();
    result->report = std::move(text);
    if (code == kSinkFailed) return sinkStatus;
    // An interrupt and a lack of memory get their own kinds of status; other codes are returned
    // with the text gathered by the error sink.
    if (code == kUserInterrupt) return Status::Cancelled();
    if (code == kOutOfMemory) return Status::OutOfMemory(errors.Text());
    return Status::Computation(code, errors.Text());
  }

  // MakeRunOptions stores 2 when column scores are wanted and 1 when they are not.
  GatherResult(settings, matrix, input->options.ColumnScores == 2, sums, &outcome, result);
  return Status::OK();
}

// Runs body and turns an exception into a Status, emptying the result so that no half-filled one
// is returned. bad_alloc must be caught before std::exception, its base class, or it would be
// reported as a failed computation.
template <typename Body>
Status Guarded(Result* result, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    *result = Result();
    return Status::OutOfMemory("Out of memory.");
  } catch (const std::exception& e) {
    *result = Result();
    return Status::Computation(0, std::string("the run failed: ") + e.what());
  } catch (...) {
    *result = Result();
    return Status::Computation(0, "the run failed");
  }
}

}  // namespace

// Each step runs only while the earlier ones succeeded, so the first failure is the one returned.
// The values are not copied: the matrix points into the table, which must not change during the
// call.
Status Engine::Run(const Table& table, const Settings& settings, Result* result) {
  return Guarded(result, [&]() -> Status {
    *result = Result();
    EngineRun input;
    // Has to come first, because it limits the row and column counts that are cast to int32_t
    // below.
    Status status = CheckTable(table, kMaxEngineRows, settings.threads);
    if (status.ok()) status = MakeRunOptions(settings, &input.options);
    if (status.ok()) {
      // The labels of the rows and of the columns at the same time.
      Status columnStatus;
      // Each task writes its own status and its own label vector, so the two need no lock.
      ParallelFor(2, settings.threads == 1 ? 1 : 2, [&](size_t which) {
        if (which == 0) status = MakeLabels(table.rowNames, table.rowLabels, "row", &result->rowLabels);
        else columnStatus = MakeLabels(table.columnNames, table.columnLabels, "column", &result->columnLabels);
      });
      // A fault in the row labels goes before one in the column labels, whichever task ended
      // first.
      if (status.ok()) status = columnStatus;
    }
    if (status.ok())
      status = ResolveEnds(settings, table.rowNames, result->rowLabels, &input.subjectiveNames);
    // The labels may already be in the result when a later step fails, so it is emptied again.
    if (!status.ok()) {
      *result = Result();
      return status;
    }
    result->rowCount = table.rowCount();
    result->columnCount = table.columnCount();
    result->rowNames = table.rowNames;
    result->columnNames = table.columnNames;
    // The core gets the short labels; the full names stay in the result.
    input.rowNames = ToNames(result->rowLabels);
    input.columnNames = ToNames(result->columnLabels);

    RunMatrix matrix;
    matrix.values = table.values.data();
    matrix.rowCount = static_cast<int32_t>(table.rowCount());
    matrix.columnCount = static_cast<int32_t>(table.columnCount());
    matrix.rowNames = input.rowNames.data();
    matrix.columnNames = input.columnNames.data();
    matrix.AROWS = MakeName(table.rowKind);
    matrix.ACOLS = MakeName(table.columnKind);
    return RunCore(settings, &input, matrix, nullptr, result);
  });
}

Status Engine::Run(const DistanceInput& distances, const Settings& settings, Result* result) {
  return Guarded(result, [&]() -> Status {
    *result = Result();
    // Refused before the matrix is scanned, since no distance matrix could satisfy it.
    if (settings.columnScores)
      return Status::InvalidInput(
          "column scores need the table itself; a distance matrix has no columns");
    EngineRun input;
    Status status = CheckDistanceInput(distances, settings.threads);
    if (status.ok()) status = MakeRunOptions(settings, &input.options);
    if (status.ok())
      status = MakeLabels(distances.names, distances.labels, "row", &result->rowLabels);
    if (status.ok())
      status = ResolveEnds(settings, distances.names, result->rowLabels, &input.subjectiveNames);
    if (!status.ok()) {
      *result = Result();
      return status;
    }
    result->rowCount = distances.names.size();
    result->rowNames = distances.names;
    input.rowNames = ToNames(result->rowLabels);

    RunMatrix matrix;
    // Only squareDistances is set here and values keeps its default; the table overload does the
    // opposite.
    matrix.squareDistances = distances.values.data();
    matrix.rowCount = static_cast<int32_t>(distances.names.size());
    // The matrix is square, so the row count and the row kind serve for the columns too.
    matrix.columnCount = matrix.rowCount;
    matrix.rowNames = input.rowNames.data();
    matrix.AROWS = MakeName(distances.rowKind);
    matrix.ACOLS = matrix.AROWS;
    return RunCore(settings, &input, matrix, "Precomputed distances", result);
  });
}

// clang is tested first because it defines __GNUC__ as well and would otherwise be named g++. The
// kernel shown is the widest the processor can run.
std::string EngineBuildDescription() {
  std::string text = std::string("bcpolar ") + EngineVersion();
#if defined(__clang__)
  text += ", clang " __clang_version__;
#elif defined(__GNUC__)
  text += ", g++ " __VERSION__;
#endif
  text += std::string(", distance kernel ") + TilePathName(WidestTilePath());
  return text;
}

const char* EngineVersion() { return "1.1.0"; }

}  // namespace bcpolar
