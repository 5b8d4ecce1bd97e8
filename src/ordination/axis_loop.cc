// The axis loop: for each axis the caption, the endpoint choice, the
// extraction, the axis block of the result file and the copy of the scores.
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "errors/error_report.h"
#include "ordination/endpoint_choice.h"
#include "ordination/ordination.h"
#include "ordination/worker_threads.h"
#include "base/ordination_state.h"
#include "base/gauge.h"

namespace bcpolar {
namespace {

constexpr int32_t kOriginalEnds = 1;
constexpr int32_t kSubjectiveEnds = 4;

// "Calculating axis " and the axis as one digit; an asterisk from axis 10.
std::string AxisCaption(int32_t axis) {
  std::string caption = "Calculating axis ";
  caption.push_back(axis >= 1 && axis <= 9 ? static_cast<char>('0' + axis) : '*');
  return caption;
}

int32_t CheckFlush(RunContext* run, ResultReport* report) {
  if (report->Flush()) return 0;
  REPORTERROR(run, kResultWriteFailed, kResultWriteContext);
  return kResultWriteFailed;
}

using Choice = AxisChoice;

// The choice that an outcome of the endpoint methods comes to.
Choice ChoiceOf(EndpointOutcome result, int32_t* status) {
  if (result == EndpointOutcome::kInterrupted) {
    *status = kUserInterrupt;
    return Choice::kFailed;  // reported by the method
  }
  return result == EndpointOutcome::kNoInformationLeft ? Choice::kNoInformation : Choice::kChosen;
}

}  // namespace

int32_t EndpointMethodOfAxis(const RunOptions& options, int32_t k) {
  if (options.EndpointMethod == kSubjectiveEnds && k > options.SubjectiveAxes)
    return options.LaterEndpointMethod;
  return options.EndpointMethod;
}

AxisChoice ChooseAxisEndpoints(const AxisLoopInput& input, int32_t k, bool haveEndpoints,
                               int32_t* status, const MethodChooser* byMethod) {
  RunOptions* options = input.options;
  OrdinationState& state = *input.state;
  options->EndpointMethod = EndpointMethodOfAxis(*options, k);
  const int32_t method = options->EndpointMethod;

  if (method > kSubjectiveEnds) {
    *status = kOptionsNotRecognized;
  } else if (method == kSubjectiveEnds) {
    // A later method of 4 would look up names this run never read: refused
    // as an unrecognized option.
    const size_t needed = 2 * static_cast<size_t>(k);
    if (k > options->SubjectiveAxes || input.subjectiveNames == nullptr ||
        input.subjectiveNames->size() < needed) {
      *status = kOptionsNotRecognized;
    } else {
      const std::vector<Name8>& names = *input.subjectiveNames;
      int32_t result = 0;
      FINDNAME(input.run, input.rowNames, input.n, names[needed - 2], &state.firstEndpoint,
               &result);
      if (result == 0)
        FINDNAME(input.run, input.rowNames, input.n, names[needed - 1], &state.secondEndpoint, &result);
      if (result != 0) {
        *status = kNameNotFound;
        return Choice::kFailed;  // reported by FINDNAME
      }
      return Choice::kChosen;
    }
  } else if (method >= 1 && byMethod != nullptr) {
    return (*byMethod)(method, status);
  } else if (method >= 1) {
    EndpointOutcome result = EndpointOutcome::kChosen;
    ENDPOINTS(input.run, method, &result, options->DistanceMinimized, input.distances, input.n,
              input.axisScores, &state);
    return ChoiceOf(result, status);
  } else if (haveEndpoints) {
    // A method code below 1 chooses nothing: the pair of the previous axis
    // is kept (its residual distance is 0, so the loop then ends).
    return Choice::kChosen;
  } else {
    // No endpoints of this run exist to keep: refused as an unrecognized
    // option rather than using a pair left from another run.
    *status = kOptionsNotRecognized;
  }
  REPORTERROR(input.run, *status, 0);
  return Choice::kFailed;
}

namespace {

// An extracted axis whose report block waits for its sum of squares.
struct PendingAxis {
  int32_t axis = 0;
  int32_t method = 0;          // the endpoint method in force
  float endpointDistance = 0;
  OrdinationState state;       // after the extraction, the statistics to come
  AxisSquareSum sum;
};

// Waits for the pending axis's sum of squares, gives the running state its
// statistics, writes the axis block of the result file and records the
// axis. Returns 0 or the code of a failed write (reported).
int32_t FinishAxis(const AxisLoopInput& input, std::unique_ptr<PendingAxis>* pending,
                   int32_t* axesExtracted) {
  if (*pending == nullptr) return 0;
  PendingAxis& axis = **pending;
  axis.sum.Finish(input.run, &axis.state);
  OrdinationState& state = *input.state;
  state.residualSumOfSquares = axis.state.residualSumOfSquares;
  state.cumulativePercent = axis.state.cumulativePercent;
  state.axisPercent = axis.state.axisPercent;
  const size_t rows = input.n > 0 ? static_cast<size_t>(input.n) : 0;
  const float* column = input.rowScores + static_cast<size_t>(axis.axis - 1) * rows;
  AXISREPORT(input.report, *input.options, axis.state, axis.method, input.rowNames, input.n, column,
             input.distances, axis.axis);
  const int32_t status = CheckFlush(input.run, input.report);
  if (status != 0) return status;
  if (input.records != nullptr)
    input.records->push_back(AxisRecord{axis.method, axis.endpointDistance, axis.state});
  *axesExtracted = axis.axis;
  pending->reset();
  return 0;
}

}  // namespace

// While an axis's sum of squares is still being summed on a thread of its
// own, the next axis's endpoints are chosen (they read the residuals, not
// the sum); the axis's block is written once the sum is known, before
// anything else goes into the result file and before the next extraction
// changes the residuals.
int32_t RunAxisLoop(const AxisLoopInput& input, int32_t* axesExtracted) {
  RunOptions* options = input.options;
  OrdinationState& state = *input.state;
  const int32_t n = input.n;
  const size_t rows = n > 0 ? static_cast<size_t>(n) : 0;
  const int32_t numberOfAxes = options->NumberOfAxes;  // the bound is taken once
  *axesExtracted = 0;
  bool haveEndpoints = false;
  std::unique_ptr<PendingAxis> pending;
  // Method 1's row sums of the residuals, made by the extraction of the
  // axis before, which has each row in cache; empty when there is no
  // memory for them (the endpoints then make them).
  std::vector<float> rowSums;
  // The sums made for the axis about to choose its endpoints, or null.
  const float* readySums = input.firstRowSums;
  const MethodChooser fromRowSums = [&](int32_t method, int32_t* status) {
    EndpointOutcome result = EndpointOutcome::kChosen;
    if (method == kOriginalEnds) {
      result = ChooseOriginalFromRowSums(input.distances, rows, readySums, &state);
    } else {
      ENDPOINTS(input.run, method, &result, options->DistanceMinimized, input.distances, n,
                input.axisScores, &state);
    }
    return ChoiceOf(result, status);
  };

  for (int32_t k = 1; k <= numberOfAxes; ++k) {
    ShowCaption(input.run, AxisCaption(k), input.cancelFlag);
    int32_t status = 0;
    if (*input.cancelFlag == 1) {
      if ((status = FinishAxis(input, &pending, axesExtracted)) != 0) return status;
      REPORTERROR(input.run, kUserInterrupt, 0);
      return kUserInterrupt;
    }

    const Choice choice = ChooseAxisEndpoints(input, k, haveEndpoints, &status,
                                              readySums != nullptr ? &fromRowSums : nullptr);
    readySums = nullptr;
    // Endpoints outside this matrix (left from another run when no pair
    // could be compared, as with NaN distances) give no axis either.
    const int32_t a = state.firstEndpoint;
    const int32_t b = state.secondEndpoint;
    const bool inRange = a >= 1 && a <= n && b >= 1 && b <= n;
    const float d = choice == Choice::kChosen && inRange
                        ? input.distances[static_cast<size_t>(a - 1) * rows + (b - 1)]
                        : 0.0f;
    const bool extract = choice == Choice::kChosen && d > 0.0f;
    // The axis before is finished now, unless its chain may go on while
    // this axis's residuals are made (its block does not print the
    // residuals that they write over).
    std::unique_ptr<PendingAxis> previous;
    if (extract && pending != nullptr && pending->sum.runsAlongside() &&
        options->ResidualMatrixAxis != pending->axis) {
      previous = std::move(pending);
    } else {
      const int32_t finished = FinishAxis(input, &pending, axesExtracted);
      if (finished != 0) return finished;
    }
    if (choice == Choice::kFailed) return status;
    if (!extract) {
      *axesExtracted = k - 1;
      WriteAllInformationLine(input.report);
      return CheckFlush(input.run, input.report);
    }
    haveEndpoints = true;

    pending = std::make_unique<PendingAxis>();
    float* nextRowSums = nullptr;
    bool rowSumsMade = false;
    if (k < numberOfAxes && EndpointMethodOfAxis(*options, k + 1) == kOriginalEnds) {
      if (rowSums.size() != rows) {
        try {
          rowSums.resize(rows);
        } catch (const std::bad_alloc&) {
          rowSums.clear();
        }
      }
      if (rowSums.size() == rows) nextRowSums = rowSums.data();
    }
    ExtractAxisResiduals(input.run, input.distances, n, a, b, options->ProjectionGeometry,
                         options->ResidualGeometry, d, input.axisScores, &pending->sum,
                         nextRowSums, &rowSumsMade, previous != nullptr ? &previous->sum : nullptr);
    if (rowSumsMade) readySums = nextRowSums;
    // The block of the axis before goes out before anything of this one.
    if (previous != nullptr) {
      const int32_t finished = FinishAxis(input, &previous, axesExtracted);
      if (finished != 0) return finished;
    }
    // The residuals stop half made when the user asks to stop inside them.
    if (StopRequested(input.run)) {
      *input.cancelFlag = 1;
      REPORTERROR(input.run, kUserInterrupt, 0);
      return kUserInterrupt;
    }
    // The scores are kept before the next endpoints use axisScores as
    // working space.
    float* column = input.rowScores + static_cast<size_t>(k - 1) * rows;
    for (size_t i = 0; i < rows; ++i) column[i] = input.axisScores[i];
    pending->axis = k;
    pending->method = options->EndpointMethod;
    pending->endpointDistance = d;
    pending->state = state;
    if (!pending->sum.waiting() || k == numberOfAxes) {
      const int32_t meanwhile =
          k == numberOfAxes && pending->sum.waiting() && input.whileLastSumRuns
              ? input.whileLastSumRuns()
              : 0;
      if ((status = FinishAxis(input, &pending, axesExtracted)) != 0) return status;
      if (meanwhile != 0) return meanwhile;
    }
  }
  return 0;
}

}  // namespace bcpolar
