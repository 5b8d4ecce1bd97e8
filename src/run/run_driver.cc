// The run driver: the steps of one run in order, and the common ending that
// every path reaches.
#include "run/run_driver.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "distance/distance_matrix.h"
#include "errors/error_report.h"
#include "options/options.h"
#include "ordination/ordination.h"
#include "ordination/ordination_state.h"
#include "platform/allocation.h"
#include "platform/dynamic_library.h"
#include "platform/input_file.h"
#include "report/result_report.h"
#include "run/gauge/gauge.h"
#include "run/module_state.h"
#include "worksheet/worksheet.h"

namespace bcpolar {
namespace {

constexpr int32_t kGaugeNotLoaded = 178;
constexpr int32_t kGaugeExportsMissing = 179;
constexpr int32_t kGaugeNotFreed = 180;
constexpr int32_t kResultNotOpened = 10;
constexpr int32_t kWorksheetNotOpened = 1;
constexpr int32_t kWorksheetNotClosed = -7;
constexpr int32_t kDefinitionLinesChanged = 6;
constexpr int32_t kUserInterrupt = 50;
constexpr ErrorContext kMainMatrixContext = 1;

constexpr const char* kResultFileName = "RESULT.TXT";
constexpr const char* kWorksheetFileName = "WORK.WK1";
constexpr const char* kRowGraphFileName = "GRAPHROW.GPH";

// Everything a run owns: the gauge library, its files and working arrays.
// Destroying it closes and releases whatever is still open.
struct RunResources {
  LibraryHandle gaugeLibrary = nullptr;
  ResultReport report;
  std::FILE* worksheet = nullptr;

  WorkArray<float> values;
  WorkArray<Name8> rowNames;
  WorkArray<Name8> columnNames;
  WorkArray<char> variableTypes;
  WorkArray<float> packedDistances;
  WorkArray<float> distanceMatrix;
  WorkArray<float> rowScores;
  WorkArray<float> axisScores;

  ~RunResources() {
    if (worksheet != nullptr) std::fclose(worksheet);
  }
};

// Side of the tiles in which the lower half is mirrored into the upper.
constexpr uint64_t kUnfoldTile = 64;

// Unfolds the packed lower triangle into the square matrix: each row of the
// lower half is a straight copy of its packed row, and the upper half is the
// lower one transposed tile by tile, so that the reads and the writes of a
// tile stay within a few pages instead of striding across the whole matrix.
void UnfoldDistances(const float* packed, uint64_t rows, float* distances) {
  for (uint64_t i = 0; i < rows; ++i) {
    float* row = distances + i * rows;
    std::copy(packed, packed + i, row);
    packed += i;
    row[i] = 0.0f;
  }
  for (uint64_t ib = 0; ib < rows; ib += kUnfoldTile) {
    const uint64_t iEnd = std::min(ib + kUnfoldTile, rows);
    for (uint64_t jb = 0; jb <= ib; jb += kUnfoldTile) {
      for (uint64_t j = jb; j < jb + kUnfoldTile && j < iEnd; ++j) {
        float* upper = distances + j * rows;
        for (uint64_t i = std::max(ib, j + 1); i < iEnd; ++i) upper[i] = distances[i * rows + j];
      }
    }
  }
}

class RunDriver {
 public:
  explicit RunDriver(ModuleState* state) : state_(*state) {}

  // Steps 1 to 23; returns 0 or the code of the failure that ended the run
  // (already reported).
  int32_t Run(const std::string& gaugeLibraryPath);
  // Step 24, the ending, reached from every step.
  int32_t End(int32_t status);

 private:
  int32_t Fail(int32_t code, ErrorContext context = 0) {
    REPORTERROR(code, context, state_.errorItem, state_.errorName);
    return code;
  }
  int32_t Caption(const char* text) {
    ShowCaption(text, &state_.cancelFlag);
    return state_.cancelFlag == 1 ? Fail(kUserInterrupt) : 0;
  }
  // A failed write of the result file ends the run instead of passing as
  // success.
  int32_t CheckReport() {
    if (r_.report.Flush()) return 0;
    REPORTERROR(kResultWriteFailed, kResultWriteContext, 0, BlankName());
    return kResultWriteFailed;
  }
  int32_t LoadGauge(const std::string& path);
  int32_t OpenWorksheet();
  int32_t ReadHeader(WorksheetHeader* header);
  int32_t AllocateMatrix(bool withPackedDistances);
  int32_t LoadMatrixAndClose();
  int32_t ColumnScorePass();

  ModuleState& state_;
  RunResources r_;
  std::vector<Name8> subjectiveNames_;
};

int32_t RunDriver::LoadGauge(const std::string& path) {
  if (LoadLibraryByPath(path, &r_.gaugeLibrary) != 0) {
    r_.gaugeLibrary = nullptr;
    return Fail(kGaugeNotLoaded);
  }
  void* update = nullptr;
  void* gauge = nullptr;
  if (LookupExport(r_.gaugeLibrary, kGaugeUpdateExport, &update) != 0 ||
      LookupExport(r_.gaugeLibrary, kGaugePositionExport, &gauge) != 0) {
    return Fail(kGaugeExportsMissing);
  }
  GaugeBinding binding;
  binding.update = reinterpret_cast<GaugeUpdateFunction>(update);
  binding.gauge = reinterpret_cast<GaugePositionFunction>(gauge);
  BindGauge(binding);
  return 0;
}

int32_t RunDriver::OpenWorksheet() {
  r_.worksheet = OpenInputFile(kWorksheetFileName);
  if (r_.worksheet == nullptr) {
    REPORTERROR(kWorksheetNotOpened, kMainMatrixContext, 0, state_.errorName);
    return kWorksheetNotOpened;
  }
  return 0;
}

int32_t RunDriver::ReadHeader(WorksheetHeader* header) {
  int32_t status = READ1(r_.worksheet, header, &state_.errorItem, &state_.errorName);
  if (status != 0) return Fail(status, kMainMatrixContext);
  return 0;
}

int32_t RunDriver::AllocateMatrix(bool withPackedDistances) {
  const uint64_t rows = static_cast<uint64_t>(state_.rowCount);
  const uint64_t columns = static_cast<uint64_t>(state_.columnCount);
  // Both counts are at least 1 here (the header reader refuses smaller
  // ones), and their products fit in 64 bits; an array too large for the
  // address space fails as out of memory.
  if (r_.values.Allocate(rows * columns) != 0 || r_.rowNames.Allocate(rows) != 0 ||
      r_.columnNames.Allocate(columns) != 0 ||
      (withPackedDistances && r_.packedDistances.Allocate(rows * (rows - 1) / 2) != 0) ||
      r_.variableTypes.Allocate(rows > columns ? rows : columns) != 0) {
    return Fail(kOutOfMemory);
  }
  return 0;
}

int32_t RunDriver::LoadMatrixAndClose() {
  MatrixStorage storage{r_.values.data(), r_.rowNames.data(), r_.columnNames.data(),
                        r_.variableTypes.data()};
  int32_t status = READ24(r_.worksheet, state_.rowCount, state_.columnCount, storage,
                          &state_.errorItem, &state_.errorName);
  if (status != 0) return Fail(status, kMainMatrixContext);
  std::FILE* worksheet = r_.worksheet;
  r_.worksheet = nullptr;
  if (std::fclose(worksheet) != 0) return Fail(kWorksheetNotClosed, kMainMatrixContext);
  return 0;
}

int32_t RunDriver::ColumnScorePass() {
  const RunOptions& options = state_.options;
  int32_t status = Caption("Reading main matrix...");
  if (status == 0) status = OpenWorksheet();
  WorksheetHeader header;
  if (status == 0) status = ReadHeader(&header);
  if (status != 0) return status;
  // The row scores were computed for the first reading; a worksheet whose
  // size changed since then cannot be scored against them.
  if (header.rowCount != state_.rowCount || header.columnCount != state_.columnCount) {
    state_.errorItem = 0;
    return Fail(kDefinitionLinesChanged, kMainMatrixContext);
  }
  state_.AROWS = header.AROWS;
  state_.ACOLS = header.ACOLS;
  if (r_.distanceMatrix.Release() != 0 || r_.rowNames.Release() != 0) {
    return Fail(kReleaseFailed);
  }
  if ((status = AllocateMatrix(false)) != 0) return status;
  if ((status = LoadMatrixAndClose()) != 0) return status;
  WriteColumnScoreLines(&r_.report, options.NumberOfAxes, state_.columnCount, state_.ACOLS);
  if ((status = CheckReport()) != 0) return status;
  return COLSCORES(r_.values.data(), state_.rowCount, state_.columnCount, r_.rowScores.data(),
                   options.NumberOfAxes, r_.columnNames.data(), options.Title);
}

int32_t RunDriver::Run(const std::string& gaugeLibraryPath) {
  int32_t status = LoadGauge(gaugeLibraryPath);  // step 1
  if (status != 0) return status;

  state_.errorName = BlankName();  // step 2
  state_.errorItem = 0;
  state_.cancelFlag = 0;
  ModuleOrdinationState().cumulativePercent = 0.0f;

  if (!r_.report.Open(kResultFileName)) return Fail(kResultNotOpened);  // step 3
  if ((status = OpenWorksheet()) != 0) return status;                    // step 4

  RunOptions& options = state_.options;  // step 5
  ErrorContext context = 0;
  int32_t item = 0;
  status = READOPTIONS(&options, &context, &item);
  if (status != 0) {
    state_.errorItem = item;
    return Fail(status, context);
  }

  // Step 6: the later method only matters when subjective ends cover fewer
  // axes than are asked for.
  if (!(options.EndpointMethod == 4 && options.SubjectiveAxes < options.NumberOfAxes)) {
    options.LaterEndpointMethod = 0;
  }

  if ((status = Caption("Reading main matrix...")) != 0) return status;  // step 7
  WorksheetHeader header;
  if ((status = ReadHeader(&header)) != 0) {  // step 8
    state_.rowCount = header.rowCount;
    state_.columnCount = header.columnCount;
    return status;
  }
  state_.rowCount = header.rowCount;
  state_.columnCount = header.columnCount;
  state_.AROWS = header.AROWS;
  state_.ACOLS = header.ACOLS;
  if ((status = AllocateMatrix(true)) != 0) return status;  // step 9
  if ((status = LoadMatrixAndClose()) != 0) return status;  // step 10

  if (options.EndpointMethod == 4) {  // step 11
    if ((status = ReadSubjectiveNames(options.SubjectiveAxes, &subjectiveNames_)) != 0)
      return status;
  }

  const int32_t n = state_.rowCount;
  ReportHeaderInput headerInput{&options, state_.AROWS, state_.ACOLS, n, state_.columnCount};
  WriteReportHeader(&r_.report, headerInput);  // step 12
  if ((status = CheckReport()) != 0) return status;

  if ((status = Caption("Calculating distance matrix...")) != 0) return status;  // step 13
  status = DISTMATRIX(options.DistanceMeasure, r_.values.data(), n, state_.columnCount,
                      r_.columnNames.data(), r_.packedDistances.data());  // step 14
  if (status != 0) return status;

  if (r_.values.Release() != 0 || r_.columnNames.Release() != 0 ||
      r_.variableTypes.Release() != 0) {  // step 15
    return Fail(kReleaseFailed);
  }

  const uint64_t rows = static_cast<uint64_t>(n);
  const uint64_t axes = options.NumberOfAxes > 0 ? static_cast<uint64_t>(options.NumberOfAxes) : 0;
  // Axes that the loop does not reach keep score 0 in the graph files.
  if (r_.distanceMatrix.Allocate(rows * rows) != 0 ||
      r_.rowScores.AllocateFilled(rows * axes, 0.0f) != 0 ||
      r_.axisScores.AllocateFilled(rows, 0.0f) != 0) {  // step 16
    return Fail(kOutOfMemory);
  }

  float* distances = r_.distanceMatrix.data();  // step 17
  UnfoldDistances(r_.packedDistances.data(), rows, distances);

  ModuleOrdinationState().originalSumOfSquares = OriginalSumOfSquares(distances, n);  // step 18

  if (options.WriteDistanceMatrix == 2) {  // step 19
    WriteDistanceMatrixBlock(&r_.report, options.Title, r_.rowNames.data(), n, distances);
    if ((status = CheckReport()) != 0) return status;
  }

  AxisLoopInput loop{&options,           distances,           n,
                     r_.rowNames.data(), &subjectiveNames_,   r_.axisScores.data(),
                     r_.rowScores.data(), &r_.report,         &state_.cancelFlag};
  if ((status = RunAxisLoop(loop, &state_.axesExtracted)) != 0) return status;  // step 20

  status = WRITEGRAPH(kRowGraphFileName, options.Title, options.NumberOfAxes, n,
                      r_.rowScores.data(), r_.rowNames.data());  // step 21
  if (status != 0) return status;

  if (options.ColumnScores == 2) {  // step 22
    if ((status = ColumnScorePass()) != 0) return status;
  }

  WriteClosingLine(&r_.report, state_.axesExtracted);  // step 23
  return CheckReport();
}

int32_t RunDriver::End(int32_t status) {
  // Write errors of the result file surface when it is flushed; do that
  // before the gauge is freed so that a failed free stays the last report.
  if (status == 0 && r_.report.is_open() && !r_.report.Flush()) {
    REPORTERROR(kResultWriteFailed, kResultWriteContext, 0, BlankName());
    status = kResultWriteFailed;
  }
  BindGauge(GaugeBinding{});
  if (r_.gaugeLibrary != nullptr) {
    LibraryHandle library = r_.gaugeLibrary;
    r_.gaugeLibrary = nullptr;
    if (FreeLoadedLibrary(library) != 0) {
      REPORTERROR(kGaugeNotFreed, 0, 0, BlankName());
      if (status == 0) status = kGaugeNotFreed;
    }
  }
  if (r_.worksheet != nullptr) {
    std::fclose(r_.worksheet);
    r_.worksheet = nullptr;
  }
  if (!r_.report.Close() && status == 0) {
    REPORTERROR(kResultWriteFailed, kResultWriteContext, 0, BlankName());
    status = kResultWriteFailed;
  }
  return status;  // the arrays are released with r_
}

}  // namespace

int32_t RunOrdination(const std::string& gaugeLibraryPath) {
  RunDriver driver(&ModuleStateOfProcess());
  int32_t status = driver.Run(gaugeLibraryPath);
  return driver.End(status);
}

}  // namespace bcpolar
