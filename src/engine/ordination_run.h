// The computation of one run, shared by the module's TAVEN4 and the engine:
// from a matrix in memory (or a precomputed distance matrix) to the report,
// the scores and the graph files. What differs between the two (where the
// matrix comes from, where the files go) is behind RunFront.
#ifndef BCPOLAR_ENGINE_ORDINATION_RUN_H_
#define BCPOLAR_ENGINE_ORDINATION_RUN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/module_types.h"
#include "base/run_context.h"
#include "options/options.h"
#include "ordination/ordination.h"
#include "base/ordination_state.h"
#include "report/result_report.h"

namespace bcpolar {

// The matrix a run works on.
struct RunMatrix {
  const float* values = nullptr;  // row-major rowCount x columnCount
  // A precomputed distance matrix (row-major rowCount x rowCount), in place
  // of values: its lower half (d(i, j) for j < i) is the run's matrix, the
  // upper half taken as its mirror image.
  const float* squareDistances = nullptr;
  int32_t rowCount = 0;
  int32_t columnCount = 0;
  const Name8* rowNames = nullptr;
  const Name8* columnNames = nullptr;
  Name8 AROWS = BlankName();  // what a row is
  Name8 ACOLS = BlankName();  // what a column is
};

// What the core asks of its front. Every method returns 0 or the code of a
// failure that it has already reported.
class RunFront {
 public:
  virtual ~RunFront() = default;
  // The distances are computed: the values are not needed again until the
  // column scores (the module frees them).
  virtual int32_t ReleaseValues() = 0;
  // The values again for the column scores, into *matrix. The front calls
  // `releaseDistances` (which returns 0 or 12, reported) before it needs
  // the memory they hold.
  virtual int32_t ReloadValues(RunMatrix* matrix,
                               const std::function<int32_t()>& releaseDistances) = 0;
  // The text of GRAPHROW.GPH (columns false) or GRAPHCOL.GPH.
  virtual int32_t WriteGraph(bool columns, const std::string& text) = 0;
  // Whether the values stay where the matrix points all through the run
  // (ReleaseValues and ReloadValues leave them), so that the column scores
  // may be taken before the axis loop has ended.
  virtual bool KeepsValues() const { return false; }
};

// How a run is set up besides its matrix.
struct RunSetup {
  RunOptions* options = nullptr;  // EndpointMethod may switch to LaterEndpointMethod
  const std::vector<Name8>* subjectiveNames = nullptr;  // 2 per subjective axis
  OrdinationState* state = nullptr;  // the running values (the module keeps them)
  ResultReport* report = nullptr;
  int32_t* cancelFlag = nullptr;     // the run's flag, handed to the gauge with each caption
  const char* measureText = nullptr; // the report's distance measure for a precomputed matrix
  bool keepDistances = false;        // fill RunOutcome::distances
  bool keepUpperDistances = false;   // fill RunOutcome::upperDistances
  // Called with the square matrix (n x n) once it is complete, before the
  // axes; returns 0, or a code that the run then returns as it is (the
  // sink has told its failure itself).
  std::function<int32_t(const float* distances, uint64_t n)> distanceSink;
  bool keepScores = false;           // fill RunOutcome::rowScores and columnScores
  bool emptyColumnsGetNaN = false;   // a column of total 0 scores NaN instead of failing (63)
};

// What a run leaves besides the report and the graph files.
struct RunOutcome {
  int32_t axesExtracted = 0;
  std::vector<AxisRecord> axes;    // one per axis extracted
  float originalSumOfSquares = 0;
  std::vector<float> rowScores;    // with keepScores: n x NumberOfAxes, column-major
  std::vector<float> columnScores; // with keepScores and column scores: columns x NumberOfAxes
  std::vector<float> distances;    // with keepDistances: n x n, before any axis
  // With keepUpperDistances: the distances above the diagonal, row by row
  // (CopyUpperTriangle), before any axis.
  std::shared_ptr<float[]> upperDistances;
};

// Runs the ordination of `matrix`: the report header, the distance matrix,
// the axes, the graph files, the column scores when the options ask for
// them, the closing line. Returns 0 or the code of the failure that ended
// the run (already reported through the run's error sink).
int32_t RunOrdinationCore(RunContext* run, const RunSetup& setup, RunMatrix matrix,
                          RunFront* front, RunOutcome* outcome);

}  // namespace bcpolar

#endif  // BCPOLAR_ENGINE_ORDINATION_RUN_H_
