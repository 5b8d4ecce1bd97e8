// The module's run driver: reads the run's files, hands the matrix to the
// ordination core, writes the files the core produces, and reaches one
// common ending from every path.
#include "base/error_codes.h"
#include "run/run_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "engine/ordination_run.h"
#include "errors/error_report.h"
#include "options/options.h"
#include "ordination/ordination.h"
#include "base/ordination_state.h"
#include "platform/allocation.h"
#include "platform/dynamic_library.h"
#include "platform/input_file.h"
#include "report/result_report.h"
#include "base/gauge.h"
#include "base/run_context.h"
#include "run/module_state.h"
#include "worksheet/worksheet.h"

namespace bcpolar {
namespace {


constexpr const char* kResultFileName = "RESULT.TXT";
constexpr const char* kWorksheetFileName = "WORK.WK1";
constexpr const char* kRowGraphFileName = "GRAPHROW.GPH";
constexpr const char* kColumnGraphFileName = "GRAPHCOL.GPH";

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

  ~RunResources() {
    if (worksheet != nullptr) std::fclose(worksheet);
  }
};

// The thread count that BCPOLAR_THREADS forces on every loop of a run,
// whatever its size (1 to 256; 0 when unset or not such a number). The
// results never depend on it; the cross-check uses it to reach the
// threaded paths on small tables.
int32_t ForcedThreads() {
  const char* text = std::getenv("BCPOLAR_THREADS");
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long count = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || count < 1 || count > 256) return 0;
  return static_cast<int32_t>(count);
}

class RunDriver : public RunFront {
 public:
  explicit RunDriver(ModuleState* state) : state_(*state) {
    run_.errors = &errorFile_;
    run_.threads = ForcedThreads();
    run_.forceThreads = run_.threads > 0;
    run_.positions = state_.positions;
    run_.reportTime = state_.fixedClock ? *state_.fixedClock : ReadSystemClock();
  }
  ~RunDriver() override { state_.positions = run_.positions; }

  // Returns 0 or the code of the failure that ended the run (already
  // reported).
  int32_t Run(const std::string& gaugeLibraryPath);
  // The ending, reached from every path.
  int32_t End(int32_t status);

  int32_t ReleaseValues() override;
  int32_t ReloadValues(RunMatrix* matrix,
                       const std::function<int32_t()>& releaseDistances) override;
  int32_t WriteGraph(bool columns, const std::string& text) override {
    return WriteGraphFile(&run_, columns ? kColumnGraphFileName : kRowGraphFileName, text);
  }

 private:
  int32_t Fail(int32_t code, ErrorContext context = 0) {
    REPORTERROR(&run_, code, context, state_.errorItem, state_.errorName);
    return code;
  }
  int32_t Caption(const char* text) {
    ShowCaption(&run_, text, &state_.cancelFlag);
    return state_.cancelFlag == 1 ? Fail(kUserInterrupt) : 0;
  }
  int32_t CheckReport() {
    if (r_.report.Flush()) return 0;
    REPORTERROR(&run_, kResultWriteFailed, kResultWriteContext, 0, BlankName());
    return kResultWriteFailed;
  }
  int32_t LoadGauge(const std::string& path);
  int32_t OpenWorksheet();
  int32_t ReadHeader(WorksheetHeader* header);
  int32_t AllocateMatrix();
  int32_t LoadMatrixAndClose();
  RunMatrix Matrix() const;

  ModuleState& state_;
  ErrorFileSink errorFile_;
  std::unique_ptr<FunctionGauge> gauge_;
  RunContext run_;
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
  gauge_ = std::make_unique<FunctionGauge>(binding);
  run_.gauge = gauge_.get();
  return 0;
}

int32_t RunDriver::OpenWorksheet() {
  r_.worksheet = OpenInputFile(kWorksheetFileName);
  if (r_.worksheet == nullptr) {
    REPORTERROR(&run_, kWorksheetNotOpened, kMainMatrixContext, 0, state_.errorName);
    return kWorksheetNotOpened;
  }
  return 0;
}

int32_t RunDriver::ReadHeader(WorksheetHeader* header) {
  int32_t status = READ1(r_.worksheet, header, &state_.errorItem, &state_.errorName);
  if (status != 0) return Fail(status, kMainMatrixContext);
  return 0;
}

int32_t RunDriver::AllocateMatrix() {
  const uint64_t rows = static_cast<uint64_t>(state_.rowCount);
  const uint64_t columns = static_cast<uint64_t>(state_.columnCount);
  // Both counts are at least 1 here (the header reader refuses smaller
  // ones), and their products fit in 64 bits; an array too large for the
  // address space fails as out of memory.
  if (r_.values.Allocate(rows * columns) != 0 || r_.rowNames.Allocate(rows) != 0 ||
      r_.columnNames.Allocate(columns) != 0 ||
      r_.variableTypes.Allocate(rows > columns ? rows : columns) != 0) {
    return Fail(kOutOfMemory);
  }
  return 0;
}

int32_t RunDriver::LoadMatrixAndClose() {
  MatrixStorage storage{r_.values.data(), r_.rowNames.data(), r_.columnNames.data(),
                        r_.variableTypes.data()};
  int32_t status = READ24(&run_, r_.worksheet, state_.rowCount, state_.columnCount, storage,
                          &state_.errorItem, &state_.errorName);
  if (status != 0) return Fail(status, kMainMatrixContext);
  std::FILE* worksheet = r_.worksheet;
  r_.worksheet = nullptr;
  if (std::fclose(worksheet) != 0) return Fail(kFileNotClosed, kMainMatrixContext);
  return 0;
}

RunMatrix RunDriver::Matrix() const {
  RunMatrix matrix;
  matrix.values = r_.values.data();
  matrix.rowCount = state_.rowCount;
  matrix.columnCount = state_.columnCount;
  matrix.rowNames = r_.rowNames.data();
  matrix.columnNames = r_.columnNames.data();
  matrix.AROWS = state_.AROWS;
  matrix.ACOLS = state_.ACOLS;
  return matrix;
}

int32_t RunDriver::ReleaseValues() {
  if (r_.values.Release() != 0 || r_.columnNames.Release() != 0 ||
      r_.variableTypes.Release() != 0) {
    return Fail(kReleaseFailed);
  }
  return 0;
}

int32_t RunDriver::ReloadValues(RunMatrix* matrix,
                                const std::function<int32_t()>& releaseDistances) {
  int32_t status = Caption("Reading main matrix...");
  if (status == 0) status = OpenWorksheet();
  WorksheetHeader header;
  if (status == 0) status = ReadHeader(&header);
  if (status != 0) return status;
  // The row scores were computed for the first reading; a worksheet whose
  // size changed since then cannot be scored against them.
  if (header.rowCount != state_.rowCount || header.columnCount != state_.columnCount) {
    state_.errorItem = 0;
    return Fail(kDefinitionLines, kMainMatrixContext);
  }
  state_.AROWS = header.AROWS;
  state_.ACOLS = header.ACOLS;
  if ((status = releaseDistances()) != 0) return status;
  if (r_.rowNames.Release() != 0) return Fail(kReleaseFailed);
  if ((status = AllocateMatrix()) != 0) return status;
  if ((status = LoadMatrixAndClose()) != 0) return status;
  *matrix = Matrix();
  return 0;
}

int32_t RunDriver::Run(const std::string& gaugeLibraryPath) {
  int32_t status = LoadGauge(gaugeLibraryPath);
  if (status != 0) return status;

  state_.errorName = BlankName();
  state_.errorItem = 0;
  state_.cancelFlag = 0;
  state_.ordination.cumulativePercent = 0.0f;

  if (!r_.report.Open(kResultFileName)) return Fail(kResultNotOpened);
  if ((status = OpenWorksheet()) != 0) return status;

  RunOptions& options = state_.options;
  ErrorContext context = 0;
  int32_t item = 0;
  status = READOPTIONS(&options, &context, &item);
  if (status != 0) {
    state_.errorItem = item;
    return Fail(status, context);
  }

  if ((status = Caption("Reading main matrix...")) != 0) return status;
  WorksheetHeader header;
  status = ReadHeader(&header);
  state_.rowCount = header.rowCount;
  state_.columnCount = header.columnCount;
  if (status != 0) return status;
  state_.AROWS = header.AROWS;
  state_.ACOLS = header.ACOLS;
  if ((status = AllocateMatrix()) != 0) return status;
  if ((status = LoadMatrixAndClose()) != 0) return status;

  if (options.EndpointMethod == 4) {
    if ((status = ReadSubjectiveNames(&run_, options.SubjectiveAxes, &subjectiveNames_)) != 0)
      return status;
  }

  RunSetup setup;
  setup.options = &options;
  setup.subjectiveNames = &subjectiveNames_;
  setup.state = &state_.ordination;
  setup.report = &r_.report;
  setup.cancelFlag = &state_.cancelFlag;
  RunOutcome outcome;
  status = RunOrdinationCore(&run_, setup, Matrix(), this, &outcome);
  state_.axesExtracted = outcome.axesExtracted;
  return status;
}

int32_t RunDriver::End(int32_t status) {
  // Write errors of the result file surface when it is flushed; do that
  // before the gauge is freed so that a failed free stays the last report.
  if (status == 0 && r_.report.is_open() && !r_.report.Flush()) {
    REPORTERROR(&run_, kResultWriteFailed, kResultWriteContext, 0, BlankName());
    status = kResultWriteFailed;
  }
  run_.gauge = nullptr;
  if (r_.gaugeLibrary != nullptr) {
    LibraryHandle library = r_.gaugeLibrary;
    r_.gaugeLibrary = nullptr;
    if (FreeLoadedLibrary(library) != 0) {
      REPORTERROR(&run_, kGaugeNotFreed, 0, 0, BlankName());
      if (status == 0) status = kGaugeNotFreed;
    }
  }
  if (r_.worksheet != nullptr) {
    std::fclose(r_.worksheet);
    r_.worksheet = nullptr;
  }
  if (!r_.report.Close() && status == 0) {
    REPORTERROR(&run_, kResultWriteFailed, kResultWriteContext, 0, BlankName());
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

void FixReportClock(const ClockTime& time) { ModuleStateOfProcess().fixedClock = time; }

void UseSystemReportClock() { ModuleStateOfProcess().fixedClock.reset(); }

}  // namespace bcpolar
