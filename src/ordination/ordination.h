// Polar ordination: endpoint selection, axis extraction and column scores.
#ifndef BCPOLAR_ORDINATION_ORDINATION_H_
#define BCPOLAR_ORDINATION_ORDINATION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "options/options.h"
#include "base/ordination_state.h"
#include "report/result_report.h"
#include "base/error_codes.h"
#include "base/module_types.h"
#include "base/run_context.h"

namespace bcpolar {

// What ENDPOINTS found.
enum class EndpointOutcome {
  kChosen,             // the endpoints are in the state
  kNoInformationLeft,  // no pair is left to make an axis of (nothing reported)
  kInterrupted,        // the user stopped the run (reported as 50)
};

// Endpoint methods 1 to 3 on the square matrix `distances` (n x n,
// row-major, element (i, j) 1-based at (i-1)*n + (j-1)). Sets *result to
// kChosen (endpoints chosen into *state), kNoInformationLeft or
// kInterrupted (the user stopped the run; reported). Any other method
// code chooses nothing and sets kChosen. `scratch` holds n floats, used as
// working space.
void ENDPOINTS(RunContext* run, int32_t method, EndpointOutcome* result, int32_t distanceMinimized,
               const float* distances, int32_t n, float* scratch, OrdinationState* state);

// Method 1 on the square matrix `distances` from the RowSum of every row
// (rowSums[i - 1] for row i, as row_block.h's RowSums makes them): the
// endpoints into *state as ENDPOINTS chooses them, or kNoInformationLeft.
EndpointOutcome ChooseOriginalFromRowSums(const float* distances, size_t n, const float* rowSums,
                                          OrdinationState* state);

// Sets *index to the first row (from 1) whose name equals `name` byte for
// byte. When none does, reports 58 and sets *result to 58; on success
// *result is left untouched.
void FINDNAME(RunContext* run, const Name8* rowNames, int32_t n, const Name8& name, int32_t* index,
              int32_t* result);

// Reads 2 * subjectiveAxes names from CHOICES.TMP in the working directory
// (the first 8 characters of each line; a CR before the line feed is part of
// the line end). Reports and returns 59 (not openable) or 57 (too few
// lines); 0 on success.
int32_t ReadSubjectiveNames(RunContext* run, int32_t subjectiveAxes, std::vector<Name8>* subjectiveNames);

// The sum of D(i, j)^2 over i < j, a sound sum (base/sound_sum.h) with
// the rows as its blocks. Stops early, the sum incomplete, once
// StopRequested(run) says stop: callers ask it after. With `rowSums` (n
// floats), its threads also take method 1's row sums (RowSums) of the rows
// they read, and set *rowSumsMade when they did.
float OriginalSumOfSquares(RunContext* run, const float* distances, int32_t n,
                           float* rowSums = nullptr, bool* rowSumsMade = nullptr);

// One axis once its endpoints are known: writes axisScores (n floats), the
// residual distances over `distances`, and residualSumOfSquares,
// cumulativePercent and axisPercent of `state`. Once StopRequested(run)
// says stop, the residuals are left half made: callers ask it after.
void EXTRACTAXIS(RunContext* run, float* distances, int32_t n, int32_t firstEndpoint, int32_t secondEndpoint,
                 int32_t projectionGeometry, int32_t residualGeometry, float endpointDistance,
                 float* axisScores, OrdinationState* state);

// The residual sum of squares of an axis, whose 4-byte chain (one
// dependent add per pair, in pair order) may still be running on a thread
// of its own after the residuals are made: it reads the upper half of the
// residual matrix, which must stay as it is until Finish. Work that only
// reads the residuals (the next axis's endpoints) may go on meanwhile.
class AxisSquareSum {
 public:
  AxisSquareSum();
  ~AxisSquareSum();  // abandons a chain still running and waits for its thread
  AxisSquareSum(const AxisSquareSum&) = delete;
  AxisSquareSum& operator=(const AxisSquareSum&) = delete;

  // Waits for the chain and sets residualSumOfSquares, cumulativePercent and
  // axisPercent of `state` as EXTRACTAXIS does.
  void Finish(RunContext* run, OrdinationState* state);
  // Whether Finish has a chain to wait for (never on one thread).
  bool waiting() const { return chain_ != nullptr; }
  // Whether the chain runs on a thread of its own, so that the next axis's
  // residuals may be made before Finish (ExtractAxisResiduals's
  // `previous`).
  bool runsAlongside() const;

  struct Chain;  // the thread and what it shares with the extraction

 private:
  friend void ExtractAxisResiduals(RunContext*, float*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                   float, float*, AxisSquareSum*, float*, bool*, AxisSquareSum*);
  std::unique_ptr<Chain> chain_;
  float value_ = 0.0f;     // the sum, once known without the thread
  bool stopped_ = false;   // the residuals were left half made
};

// EXTRACTAXIS without the statistics: the scores and the residuals are
// made when it returns; the sum of squares is left in *sum, whose Finish
// gives the statistics. With `nextRowSums` (n floats), the threads that
// make the residuals may also take each residual row's RowSum (method 1's
// values for the next axis) while the row is in cache, and set
// *rowSumsMade when they did. With `previous`, the sum of the axis before
// whose chain still runs alongside (runsAlongside), the rows that chain has
// yet to read are kept for it (copied aside, or waited for) before they are
// written over; its Finish then comes after this call.
void ExtractAxisResiduals(RunContext* run, float* distances, int32_t n, int32_t firstEndpoint,
                          int32_t secondEndpoint, int32_t projectionGeometry,
                          int32_t residualGeometry, float endpointDistance, float* axisScores,
                          AxisSquareSum* sum, float* nextRowSums = nullptr,
                          bool* rowSumsMade = nullptr, AxisSquareSum* previous = nullptr);

// The most values of the rows that ExtractAxisResiduals copies aside for
// the chain of the axis before (8 Mi, 32 MB; past it a row waits for the
// chain); negative restores the default. For tests, which reach the
// waiting on small tables.
void SetMostSavedFloatsForTesting(int64_t floats);

// What one extracted axis leaves besides its scores.
struct AxisRecord {
  int32_t method = 0;           // the endpoint method in force
  float endpointDistance = 0;   // the residual distance between the endpoints
  OrdinationState state;        // endpoints and statistics after the axis
};

// Everything the axis loop works on.
struct AxisLoopInput {
  RunContext* run;
  OrdinationState* state;  // the running values, kept from axis to axis
  std::vector<AxisRecord>* records;  // one appended per axis extracted; may be null
  RunOptions* options;  // EndpointMethod may switch to LaterEndpointMethod
  float* distances;     // n x n, residuals written over it
  int32_t n;
  const Name8* rowNames;
  const std::vector<Name8>* subjectiveNames;
  float* axisScores;    // n
  float* rowScores;     // n x NumberOfAxes, column-major: (i, k) at (k-1)*n + (i-1);
                        // zero-filled by the driver, so axes not extracted stay 0
  ResultReport* report;
  int32_t* cancelFlag;  // the run's flag, handed to UPDATE with each caption
  // Method 1's row sums of `distances` as the loop starts (n floats, as
  // OriginalSumOfSquares takes them), or null: the first axis's endpoints
  // then make them.
  const float* firstRowSums = nullptr;
  // Work that needs the scores of every axis but not the residuals, run
  // while the last axis's sum of squares is still being summed on a thread
  // of its own (before that axis's block is written); or empty. Returns 0
  // or the code of a failure (reported), which ends the loop once the
  // block is written.
  std::function<int32_t()> whileLastSumRuns = nullptr;
};

// Runs the axis loop for k = 1..NumberOfAxes: caption, endpoints, extraction,
// AXISREPORT, the copy into rowScores; on an early end writes the
// all-information line. Sets *axesExtracted. Returns 0, or the code of a
// failure that ends the run (already reported, also -4 for a failed write
// of the result file).
int32_t RunAxisLoop(const AxisLoopInput& input, int32_t* axesExtracted);

// Weighted-average scores of the columns on the row-score axes into
// `scores` (columnCount x numberOfAxes, column-major). `rowScores` as in
// AxisLoopInput. A column whose total is exactly 0 fails the call with 63
// (reported), or, with `emptyColumnsGetNaN`, scores NaN.
int32_t ColumnScores(RunContext* run, const float* values, int32_t rowCount, int32_t columnCount,
                     const float* rowScores, int32_t numberOfAxes, bool emptyColumnsGetNaN,
                     float* scores);

// ColumnScores written to GRAPHCOL.GPH through WRITEGRAPH. Reports its own
// failures (9, 63, 12; WRITEGRAPH's -6 and 13) and returns the first one's
// code.
int32_t COLSCORES(RunContext* run, const float* values, int32_t rowCount, int32_t columnCount,
                  const float* rowScores, int32_t numberOfAxes, const Name8* columnNames,
                  const std::array<char, 80>& title);

}  // namespace bcpolar

#endif  // BCPOLAR_ORDINATION_ORDINATION_H_
