// `bcpolar run`: the table or matrix is read and checked, OUTDIR claimed,
// the engine run in process, and every output written under a temporary
// name and moved into place only when all of them are complete; run.json,
// written last, marks the run complete.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <sys/stat.h>

#include "bcpolar/engine.h"
#include "csv_table.h"
#include "distance_files.h"
#include "engine_settings.h"
#include "figure_text.h"
#include "file_io.h"
#include "html_report.h"
#include "interrupt.h"
#include "out_of_memory.h"
#include "ordination_plot.h"
#include "output_directory.h"
#include "plot_command.h"
#include "progress_line.h"
#include "run_command.h"
#include "run_estimate.h"
#include "run_inputs.h"
#include "table_input.h"
#include "run_outputs.h"
#include "run_interpretation.h"
#include "run_record.h"
#include "score_tables.h"
#include "bcpolar/prepare.h"
#include "table_runner.h"
#include "text_checks.h"
#include "version.h"
#include "options/options.h"
#include "platform/allocation.h"
#include "platform/processors.h"
#include "worksheet_file.h"
#include "worksheet_names.h"

namespace bcpolar::host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Up to this many rows the run keeps the original distances for the r2 of
// axes.csv (a second n x n matrix of floats: 400 MB at this size).
constexpr size_t kMostRowsForAxisFit = 10000;

// Messages carry names and cells from the user's files: control
// characters in them are shown escaped. The lines after the first (the
// module's error lines) are printed as lines of their own.
void PrintError(const std::string& message) {
  bool first = true;
  for (const std::string& line : SplitLines(message)) {
    std::fprintf(stderr, first ? "bcpolar: %s\n" : "%s\n", Printable(line).c_str());
    first = false;
  }
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The summary on stdout, which --quiet leaves out.
void Say(bool quiet, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Say(bool quiet, const char* format, ...) {
  if (quiet) return;
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
}

// The outputs of a run, each written under its temporary name as soon as
// its text is ready, and all moved into place at once. Flushing a file to
// the disk waits for the disk, so each added file is flushed on a thread
// of its own while the run goes on; the files are moved into place once
// all are flushed, and a failed flush (a full disk) moves none.
class StagedOutputs {
 public:
  StagedOutputs() = default;
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;
  ~StagedOutputs() { DiscardAll(); }

  int Add(const std::string& path, const std::string& text, std::string* error) {
    AtomicFile* file = Begin(path, error);
    if (file == nullptr || file->Append(text, error) != 0) return 1;
    try {
      flushes_.push_back(std::async(std::launch::async, [file] {
        std::string message;
        return file->Finish(&message) == 0 ? std::string() : message;
      }));
      return 0;
    } catch (const std::system_error&) {
      return file->Finish(error);  // no thread: flushed here
    }
  }
  // A file to fill by parts; the caller finishes it.
  AtomicFile* Begin(const std::string& path, std::string* error) {
    files_.push_back(std::make_unique<AtomicFile>());
    return files_.back()->Open(path, error) == 0 ? files_.back().get() : nullptr;
  }
  int CommitAll(std::string* error) {
    std::string failed = WaitForFlushes();
    if (!failed.empty()) {
      *error = failed;
      return 1;
    }
    for (auto& file : files_)
      if (file->Commit(error) != 0) return 1;
    return 0;
  }
  void DiscardAll() {
    WaitForFlushes();
    files_.clear();
  }

 private:
  // Waits for every flush; the first failure's message, or "".
  std::string WaitForFlushes() {
    std::string failed;
    for (std::future<std::string>& flush : flushes_) {
      std::string message = flush.get();
      if (failed.empty()) failed = std::move(message);
    }
    flushes_.clear();
    return failed;
  }

  std::vector<std::unique_ptr<AtomicFile>> files_;
  std::vector<std::future<std::string>> flushes_;
};

// The threads the engine may use: --threads, or the CPUs the process may use.
int UsedThreads(const RunRequest& request) {
  return request.threads > 0 ? request.threads : AvailableProcessorCount();
}

// The settings after defaults, for run.json.
std::vector<std::pair<std::string, SettingValue>> RecordedSettings(const RunRequest& request,
                                                                   const OrdinationChoices& choices) {
  std::vector<std::pair<std::string, SettingValue>> settings;
  auto text = [&](const char* name, const std::string& value) {
    settings.emplace_back(name, value);
  };
  const bool matrix = !request.distanceMatrixPath.empty();
  text("distance", matrix ? std::string("given") : choices.distance);
  text("endpoints", choices.ends.empty() ? choices.endpoints : std::string("subjective"));
  text("minimize", choices.minimize);
  text("projection", choices.projection);
  text("residuals", choices.residuals);
  settings.emplace_back("axes", int64_t{choices.axes});
  std::string ends;
  for (const std::string& pair : choices.ends) ends += (ends.empty() ? "" : ";") + pair;
  text("ends", ends);
  text("then", choices.then);
  settings.emplace_back("print_distances", choices.printDistances);
  settings.emplace_back("residual_matrix", int64_t{choices.residualMatrixAxis});
  settings.emplace_back("column_scores", choices.columnScores);
  text("title", choices.title);
  settings.emplace_back("abbreviate", request.abbreviate);
  text("row_kind", request.rowKind);
  text("column_kind", request.columnKind);
  text("plot_axes", request.plotAxes.y > 0 ? std::to_string(request.plotAxes.x) + "," +
                                                 std::to_string(request.plotAxes.y)
                                           : std::to_string(request.plotAxes.x));
  settings.emplace_back("csv_safe", request.csvSafe);
  settings.emplace_back("force", request.force);
  settings.emplace_back("threads", int64_t{UsedThreads(request)});
  settings.emplace_back("max_hours", request.maxHours);
  settings.emplace_back("force_slow", request.forceSlow);
  text("distances", request.distancesPath);
  return settings;
}

class RunExecution {
 public:
  RunExecution(const RunRequest& request) : request_(request) {}

  int Execute() {
    record_.version = ProgramVersion();
    // The build decides which instruction set the distance kernel used.
    record_.extra.emplace_back("build", [](JsonWriter* json) { json->String(EngineBuildDescription()); });
    record_.commandLine = request_.commandLine;
    // Until OUTDIR is claimed nothing is written: Ctrl-C ends the program
    // at once, also while a large DATA is read.
    SetExitAtOnce(true);
    InstallInterruptHandler();
    int status;
    try {
      status = Steps();
    } catch (const std::bad_alloc&) {
      status = Fail(kExitRunFailed, kStatusFailed, OutOfMemoryMessage(), "Out of memory.");
    }
    return status;
  }

 private:
  // Refused before anything is written: exit 2, no run.json.
  int Refuse(const std::string& message) {
    if (progress_) progress_->Finish();
    PrintError(message);
    return kExitUsage;
  }

  // A failure after OUTDIR was claimed. With earlier results set aside they
  // come back as they were, and nothing of this run is left; otherwise the
  // partial report, the error file and run.json say what happened.
  int Fail(int exitStatus, const char* status, const std::string& message,
           const std::string& errorFile, const std::string& partialReport = "") {
    // A worksheet that could not be written leaves no module inputs.
    if (JoinWorksheetWriter() != 0) moduleInputs_.DiscardAll();
    std::string changed;
    AwaitDataDigest(&changed);
    if (progress_) progress_->Finish();
    PrintError(message);
    record_.status = status;
    record_.exitStatus = exitStatus;
    record_.error = message;
    staged_.DiscardAll();
    distancesFile_.reset();
    if (!claimed_) return exitStatus;
    if (claim_.RestoreEarlier()) {
      moduleInputs_.DiscardAll();
      PrintError("the earlier results in " + request_.outDirectory + " are kept as they were");
      return exitStatus;
    }
    std::string ignored;
    const std::string& directory = request_.outDirectory;
    // The module's input files stay, so the run can be repeated with run-dir.
    moduleInputs_.CommitAll(&ignored);
    if (!partialReport.empty()) WriteWholeFile(JoinPath(directory, "RESULT.TXT"), partialReport, &ignored);
    if (!errorFile.empty()) WriteWholeFile(JoinPath(directory, "VELTA.ERR"), errorFile + "\n", &ignored);
    WriteRunRecord(directory, record_, &ignored);
    return exitStatus;
  }

  int Steps();
  int ReadTable();
  int ReadMatrix();
  int WriteOutputs(Result& result);
  int PrepareInterpretation(const std::vector<std::string>& rowNames,
                            const std::vector<std::string>& rowLabels);
  int StageModuleInputs(std::string* error);
  // The engine's table: the values as 4-byte reals, as the module reads
  // them from a worksheet.
  void MakeEngineTable();
  // Waits until WORK.WK1 is written; 0, or 1 when writing it failed (the
  // message in worksheetError_).
  int JoinWorksheetWriter() {
    if (worksheetWriter_.joinable()) worksheetWriter_.join();
    return worksheetFailed_ ? 1 : 0;
  }
  // Waits for the data's digest, which is left to finish while the run goes
  // on, and puts it in the record; 0, or 1 with a message when the file
  // changed while it was read.
  int AwaitDataDigest(std::string* error) {
    InputFileRecord& input = input_.preparation.input;
    if (!input.pendingSha256.valid()) return 0;
    const bool same = AwaitInputDigest(&input);
    input_.sha256 = input.sha256;
    for (InputRecord& recorded : record_.inputs)
      if (recorded.role == "data") recorded.sha256 = input.sha256;
    if (same) return 0;
    *error = "cannot read " + request_.dataPath + ": the file changed while it was read";
    return 1;
  }
  // The engine's distance sink for --distances: the matrix written under a
  // temporary name into distancesFile_, moved into place with the outputs.
  Status ExportDistances(const std::vector<std::string>& names, const float* distances, size_t n);

  const RunRequest& request_;
  OrdinationChoices choices_;
  RunRecord record_;
  OutputDirectory claim_;
  bool claimed_ = false;
  StagedOutputs staged_;
  StagedOutputs moduleInputs_;  // VELTA4.TMP, WORK.WK1, CHOICES.TMP
  std::unique_ptr<ProgressLine> progress_;  // from the start of the ordination
  std::vector<std::string> inputs_;
  // The data: a table, or a precomputed matrix.
  InputData input_;
  DataTable worksheet_;  // the worksheet names of the table
  DistanceMatrixFile matrix_;
  std::vector<std::string> matrixLabels_;
  std::vector<std::pair<std::string, std::string>> ends_;
  RunOptions options_;
  MatrixFormat distancesFormat_ = MatrixFormat::kCsv;
  std::unique_ptr<AtomicFile> distancesFile_;  // --distances, once written
  // The interpretation: the environmental table matched to the rows, the
  // seed of its tests, the values as the engine read them.
  EnvTable env_;
  bool haveEnv_ = false;  // --env, or a data column left out that --groups names
  PermutationSettings permutations_;
  std::vector<float> floatValues_;
  size_t unlabelled_ = 0;  // names the figure left out
  Table engineTable_;       // the table the engine runs on
  // WORK.WK1 of a table is written on this thread while the ordination
  // runs; it is joined before any output is committed or discarded (and,
  // declared last, before the members it reads go away).
  bool worksheetFailed_ = false;
  std::string worksheetError_;
  std::jthread worksheetWriter_;
  // The figure library and its text engine, started while the ordination
  // runs, for a plot of that many points.
  size_t figurePoints_ = 0;
  std::unique_ptr<FigureTextStart> figureTextStart_;
  // Gives the pages of the kept distances back while the outputs are
  // written; declared last, so that it is joined first.
  std::jthread pageReturn_;
};

Status RunExecution::ExportDistances(const std::vector<std::string>& names, const float* distances,
                                     size_t n) {
  progress_->Show("Writing " + request_.distancesPath + "...", 0);
  std::string error;
  distancesFile_ = std::make_unique<AtomicFile>();
  auto stop = [] { return InterruptRequested(); };
  if (distancesFile_->Open(request_.distancesPath, &error) != 0) return Status::IoError(error);
  const int written =
      distancesFormat_ == MatrixFormat::kCsv
          ? AppendDistanceCsv(distancesFile_.get(), names, distances, UsedThreads(request_), stop,
                              &error)
          : AppendDistanceNpy(distancesFile_.get(), n, distances, stop, &error);
  if (written == 2) return Status::Cancelled();
  if (written != 0 || distancesFile_->Finish(&error) != 0) return Status::IoError(error);
  return Status::OK();
}

// The module's input files for the same run, so that `run-dir OUTDIR`
// repeats it through the module: the options, the worksheet (a worksheet
// given as DATA as it stands; otherwise without the +0.0 cells, which the
// module takes a missing cell as), the subjective endpoints. A distance
// matrix has no worksheet, so it leaves none.
int RunExecution::StageModuleInputs(std::string* error) {
  if (!request_.distanceMatrixPath.empty()) return 0;
  // A table beyond the worksheet's rows (bcpolar-mpi) has no worksheet.
  if (!input_.isWorksheet && input_.table.rowCount() > kMaxWorksheetRows) return 0;
  const std::string& directory = request_.outDirectory;
  std::string choices;
  for (const auto& [first, second] : ends_) choices += first + "\n" + second + "\n";
  if (input_.isWorksheet) {
    if (moduleInputs_.Add(JoinPath(directory, "WORK.WK1"), input_.worksheetBytes, error) != 0)
      return 1;
    std::string().swap(input_.worksheetBytes);
  } else {
    AtomicFile* file = moduleInputs_.Begin(JoinPath(directory, "WORK.WK1"), error);
    if (file == nullptr) return 1;
    // From the values the engine reads, which neither changes; the names
    // of worksheet_ stay as they are from here on.
    auto write = [this, file] {
      worksheetFailed_ = AppendWorksheet(file, worksheet_, engineTable_.values.data(),
                                         WorksheetCells::kNonZero, &worksheetError_) != 0 ||
                         file->Finish(&worksheetError_) != 0;
    };
    // A runner that shares the run among processes (bcpolar-mpi) ends it on
    // a signal by removing the temporary files at once, which a thread held
    // up in the file's flush to the disk would delay: it gets the worksheet
    // written before.
    if (TableRunnerReplaced()) {
      write();
      if (worksheetFailed_) {
        *error = worksheetError_;
        return 1;
      }
    } else {
      worksheetWriter_ = std::jthread(write);
    }
  }
  if ((options_.EndpointMethod == 4 &&
       moduleInputs_.Add(JoinPath(directory, "CHOICES.TMP"), choices, error) != 0) ||
      moduleInputs_.Add(JoinPath(directory, "VELTA4.TMP"), FormatOptionsFile(options_), error) != 0)
    return 1;
  return 0;
}

void RunExecution::MakeEngineTable() {
  Table& table = engineTable_;
  table.rowNames = input_.table.rowNames;
  table.columnNames = input_.table.columnNames;
  table.rowKind = worksheet_.rowKind;
  table.columnKind = worksheet_.columnKind;
  if (input_.isWorksheet) {
    table.values.resize(input_.table.values.size());
    for (size_t k = 0; k < table.values.size(); ++k)
      table.values[k] = static_cast<float>(input_.table.values[k]);
    std::vector<double>().swap(input_.table.values);
  } else {
    table.rowLabels = worksheet_.rowNames;
    table.columnLabels = worksheet_.columnNames;
    table.values = std::move(input_.values);
  }
}

int RunExecution::ReadTable() {
  std::string error;
  input_.table.rowKind = request_.rowKind;
  input_.table.columnKind = request_.columnKind;
  TableReading reading = request_.reading;
  reading.threads = UsedThreads(request_);
  reading.digestAfterReading = true;
  if (LoadInput(request_.dataPath, &input_, &error, &reading, options_.DistanceMeasure,
                choices_.columnScores) != 0 ||
      CheckOrdinationSize(input_.table.rowCount(), input_.table.columnCount(), request_.dataPath,
                          &error) != 0)
    return Refuse(error);
  record_.inputs.push_back({"data", request_.dataPath, input_.bytes, input_.sha256});
  PrintPreparationWarnings(input_.preparation);
  AddPreparationToRecord(input_.preparation, &record_);
  if (input_.isWorksheet) {
    // A worksheet's names may be in an older 8-bit encoding: its labels stay
    // its bytes, as the module reads them; the names shown get valid text.
    DataTable& table = input_.table;
    if (CheckWorksheetLimits(table, &error) != 0) return Refuse(request_.dataPath + ": " + error);
    worksheet_.rowNames = table.rowNames;
    worksheet_.columnNames = table.columnNames;
    worksheet_.rowKind = table.rowKind;
    worksheet_.columnKind = table.columnKind;
    for (std::string& name : worksheet_.rowNames) name = CutName(name);
    for (std::string& name : worksheet_.columnNames) name = CutName(name);
  } else if (MakeWorksheetTable(input_.table, request_.abbreviate, request_.rowKind,
                                request_.columnKind, &worksheet_, &error) != 0) {
    return Refuse(request_.dataPath + ": " + error);
  }
  return 0;
}

int RunExecution::ReadMatrix() {
  std::string error, bytes;
  const std::string& path = request_.distanceMatrixPath;
  MatrixFormat format;
  if (MatrixFormatOf(path, "--distance-matrix", &format, &error) != 0) return Refuse(error);
  if (format == MatrixFormat::kNpy && request_.namesPath.empty())
    return Refuse("--distance-matrix " + path +
                  " is an .npy array, which holds no names; give them with --names FILE");
  if (format == MatrixFormat::kCsv && !request_.namesPath.empty())
    return Refuse("--names is for an .npy matrix; a .csv matrix carries its names");
  if (ReadWholeFile(path, &bytes, &error) != 0) return Refuse(error);
  record_.inputs.push_back({"distance matrix", path, bytes.size(), Sha256Hex(bytes)});
  if (format == MatrixFormat::kCsv) {
    if (LooksLikeUtf16(bytes))
      return Refuse(path + " is UTF-16 text; save it as UTF-8 (in a spreadsheet: CSV UTF-8)");
    if (ParseDistanceCsv(path, bytes, &matrix_, &error) != 0) return Refuse(error);
  } else {
    if (ParseDistanceNpy(path, bytes, &matrix_, &error) != 0) return Refuse(error);
    std::string text;
    if (ReadWholeFile(request_.namesPath, &text, &error) != 0) return Refuse(error);
    record_.inputs.push_back({"names", request_.namesPath, text.size(), Sha256Hex(text)});
    if (ParseNamesFile(request_.namesPath, text, &matrix_.names, &error) != 0) return Refuse(error);
    const size_t n = static_cast<size_t>(std::sqrt(static_cast<double>(matrix_.values.size())));
    if (matrix_.names.size() != n)
      return Refuse(request_.namesPath + " holds " + std::to_string(matrix_.names.size()) +
                    " names, but the matrix " + path + " has " + std::to_string(n) + " rows");
  }
  if (matrix_.names.size() > kMaxWorksheetRows)
    return Refuse(path + ": the matrix has " + std::to_string(matrix_.names.size()) +
                  " sample units; a run takes at most " +
                  std::to_string(kMaxWorksheetRows));
  if (CheckOrdinationSize(matrix_.names.size(), 1, path, &error) != 0 ||
      CheckKindName(request_.rowKind, "--row-kind", &error) != 0)
    return Refuse(error);
  if (MakeWorksheetNames(matrix_.names, "sample unit", request_.abbreviate, &matrixLabels_,
                         &error) != 0)
    return Refuse(path + ": " + error);
  return 0;
}

// The figure options, the environmental table (read and matched to the
// rows before anything is written) and the seed of its tests, recorded in
// run.json.
int RunExecution::PrepareInterpretation(const std::vector<std::string>& rowNames,
                                        const std::vector<std::string>& rowLabels) {
  std::string error;
  const FigureOptions& figure = request_.figure;
  if (CheckFigureOptions(figure, &error) != 0) return Refuse(error);
  if (LoadRunEnvironment(figure, rowNames, rowLabels, input_.preparation.excludedColumnCells, &env_,
                         &haveEnv_, &error) != 0)
    return Refuse(error);
  if (ResolveSeed(figure.seed, &permutations_.seed, &error) != 0) return Refuse(error);
  permutations_.permutations = figure.permutations;
  if (!figure.groups.empty()) record_.settings.push_back({"groups", figure.groups});
  if (!figure.envPath.empty()) {
    std::string bytes;
    if (ReadWholeFile(figure.envPath, &bytes, &error) != 0) return Refuse(error);
    record_.inputs.push_back({"environment", figure.envPath, bytes.size(), Sha256Hex(bytes)});
    record_.settings.push_back({"env", figure.envPath});
  }
  if (haveEnv_) {
    record_.settings.push_back({"ellipse", figure.ellipse});
    record_.settings.push_back({"permutations", static_cast<int64_t>(figure.permutations)});
    // A seed beyond the range of a JSON integer that readers keep exactly
    // is recorded as text.
    if (permutations_.seed <= (uint64_t{1} << 53))
      record_.settings.push_back({"seed", static_cast<int64_t>(permutations_.seed)});
    else
      record_.settings.push_back({"seed", std::to_string(permutations_.seed)});
  }
  return 0;
}

int RunExecution::Steps() {
  std::string error;
  choices_ = request_.choices;
  const bool matrixInput = !request_.distanceMatrixPath.empty();
  if (choices_.title.empty()) {
    // The file's name may hold anything: its control characters and bytes
    // that are not UTF-8 are shown escaped, and it is cut at a character.
    const std::string& source = matrixInput ? request_.distanceMatrixPath : request_.dataPath;
    choices_.title = std::string(CutAtCharacter(
        "Bray-Curtis ordination of " + Printable(fs::path(source).filename().string()),
        kMaxTitleLength));
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  if (BuildRunOptions(choices_, &options_, &pairs, &error) != 0) return Refuse(error);
  const PlotAxes& plotAxes = request_.plotAxes;
  if (plotAxes.given && std::max(plotAxes.x, plotAxes.y) > choices_.axes)
    return Refuse("--plot-axes asks for axis " + std::to_string(std::max(plotAxes.x, plotAxes.y)) +
                  ", but --axes is " + std::to_string(choices_.axes));
  if (matrixInput) {
    if (!request_.dataPath.empty())
      return Refuse("give DATA or --distance-matrix, not both");
    if (choices_.columnScores)
      return Refuse("--column-scores needs the table of values; a distance matrix has no columns");
    if (request_.distanceGiven)
      return Refuse("--distance chooses how distances are computed from a table; "
                    "--distance-matrix gives them already");
  } else if (!request_.namesPath.empty()) {
    return Refuse("--names gives the names of an .npy --distance-matrix");
  }
  if (!request_.distancesPath.empty() &&
      MatrixFormatOf(request_.distancesPath, "--distances", &distancesFormat_, &error) != 0)
    return Refuse(error);

  const Clock::time_point reading = Clock::now();
  // A large table takes a while to read: the line shows that it is being read.
  progress_ = std::make_unique<ProgressLine>(request_.quiet ? ProgressMode::kNever : request_.progress,
                                             0, "rows");
  progress_->Show("Reading " + (matrixInput ? request_.distanceMatrixPath : request_.dataPath) + "...", 0);
  if ((matrixInput ? ReadMatrix() : ReadTable()) != 0) return kExitUsage;
  figurePoints_ = matrixInput ? matrix_.names.size()
                              : input_.table.rowNames.size() +
                                    (choices_.columnScores ? input_.table.columnNames.size() : 0);
  for (const std::string& path : {request_.dataPath, request_.distanceMatrixPath, request_.namesPath,
                                   request_.figure.envPath})
    if (!path.empty()) inputs_.push_back(path);
  for (const std::string& input : inputs_)
    if (!request_.distancesPath.empty() && SameFile(input, request_.distancesPath))
      return Refuse("--distances " + request_.distancesPath + " is an input of the run (" + input +
                    "); write the matrix elsewhere");
  if (!request_.distancesPath.empty()) {
    // The matrix must not take the place of another output of the run.
    const fs::path target = fs::absolute(request_.distancesPath).lexically_normal();
    const fs::path directory = fs::absolute(request_.outDirectory).lexically_normal();
    for (const std::string& name : RunOutputNames())
      if (target == (directory / name).lexically_normal())
        return Refuse("--distances " + request_.distancesPath + " is the name of another output "
                      "of the run; choose another name");
  }

  const std::vector<std::string>& names = matrixInput ? matrix_.names : input_.table.rowNames;
  const std::vector<std::string>& labels = matrixInput ? matrixLabels_ : worksheet_.rowNames;
  for (const auto& [first, second] : pairs) {
    std::string firstLabel, secondLabel;
    if (ResolveEndpoint(first, names, labels, &firstLabel, &error) != 0 ||
        ResolveEndpoint(second, names, labels, &secondLabel, &error) != 0)
      return Refuse(error);
    if (firstLabel == secondLabel)
      return Refuse("--ends \"" + first + "\" and \"" + second + "\" are the same sample unit (" +
                    firstLabel + "); the two endpoints of an axis must be different sample units");
    ends_.emplace_back(firstLabel, secondLabel);
  }
  record_.settings = RecordedSettings(request_, choices_);
  AddReadingSettings(request_.reading, &record_.settings);
  if (PrepareInterpretation(names, labels) != 0) return kExitUsage;

  // Minimum deviation is cubic in the sample units: say how long it will
  // take before it starts, and refuse beyond --max-hours before anything
  // is written.
  const size_t rowCount = matrixInput ? matrix_.names.size() : input_.table.rowCount();
  const int deviationAxes = options_.EndpointMethod == 3 ? choices_.axes
                            : options_.LaterEndpointMethod == 3
                                ? choices_.axes - static_cast<int>(ends_.size())
                                : 0;
  double deviationShare = 1.0, load = 0;
  // A runner that shares the run among processes gives each the threads.
  const int deviationThreads =
      (RunnerThreadsPerProcess() > 0 ? RunnerThreadsPerProcess() : UsedThreads(request_)) *
      RunnerProcesses();
  if (deviationAxes > 0) {
    if (getloadavg(&load, 1) != 1) load = 0;
    // The load average counts the tasks of the whole machine.
    const int threads = deviationThreads;
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    deviationShare = ProcessorShare(threads, processors > 0 ? processors : threads, load);
    const std::string refusal = MinimumDeviationRefusal(rowCount, deviationAxes, threads,
                                                        deviationShare, load, request_.maxHours);
    if (!refusal.empty() && !request_.forceSlow) return Refuse(refusal);
  }

  SetExitAtOnce(false);
  if (InterruptRequested()) return kExitInterrupted;
  if (claim_.Claim(request_.outDirectory, request_.force, inputs_, &error) != 0) return Refuse(error);
  claimed_ = true;
  if (claim_.SetAsideEarlier(&error) != 0) return Fail(kExitRunFailed, kStatusFailed, error, "");
  if (!matrixInput) MakeEngineTable();
  if (StageModuleInputs(&error) != 0) return Fail(kExitRunFailed, kStatusFailed, error, "");

  Settings settings = EngineSettings(options_, ends_);
  // The original distances also give axes.csv its r2, up to a size where
  // a second copy of the matrix would cost more than it tells.
  // The engine keeps the distances above the diagonal alone (all the r2
  // reads); a front's runner keeps the square.
  const bool runnerReplaced = matrixInput ? MatrixRunnerReplaced() : TableRunnerReplaced();
  const bool keepForFit = names.size() <= kMostRowsForAxisFit;
  settings.keepDistances = keepForFit && runnerReplaced;
  settings.keepUpperDistances = keepForFit && !runnerReplaced;
  // --distances is written from the engine's own square, before the axes;
  // a front's runner (bcpolar-mpi) writes an .npy itself, in parallel, into
  // the temporary file opened here, and hands a .csv back in the result.
  const bool runnerWritesNpy = !request_.distancesPath.empty() && runnerReplaced &&
                               distancesFormat_ == MatrixFormat::kNpy && RunnerWritesNpyDistances();
  if (!request_.distancesPath.empty() && runnerReplaced && !runnerWritesNpy)
    settings.keepDistances = true;
  SetRunnerDistancesFile("");
  if (runnerWritesNpy) {
    distancesFile_ = std::make_unique<AtomicFile>();
    if (distancesFile_->Open(request_.distancesPath, &error) != 0)
      return Fail(kExitRunFailed, kStatusFailed, error, "");
    SetRunnerDistancesFile(distancesFile_->temporaryPath());
  } else if (!request_.distancesPath.empty()) {
    settings.distanceSink = [this, &names](const float* distances, size_t n) {
      return ExportDistances(names, distances, n);
    };
  }
  settings.threads = UsedThreads(request_);
  progress_->SetItems(rowCount);
  settings.progress = [this](const Progress& progress) {
    if (InterruptRequested()) return false;
    // The figure library is loaded, and its text engine started, on a
    // thread of its own once the first long loop of the ordination is
    // under way: a thread start waits while a library is being loaded,
    // and by then the ordination's helper threads have started.
    if (progress.position > 0 && figureTextStart_ == nullptr)
      figureTextStart_ = std::make_unique<FigureTextStart>(PlotLineStyles(), PlotNameStyles(figurePoints_));
    progress_->Show(progress.phase, progress.position);
    return true;
  };
  // The estimate of a minimum-deviation run before it starts (Ctrl-C stops
  // it); the line's bar follows the search's own positions once they come.
  if (deviationAxes > 0) {
    const int threads = deviationThreads;
    const std::string note =
        MinimumDeviationNote(rowCount, deviationAxes, threads, deviationShare, load);
    if (!note.empty() && !request_.quiet) progress_->Print("bcpolar: note: " + note);
    progress_->ExpectDuration("Calculating axis",
                              MinimumDeviationSecondsPerAxis(rowCount, threads, deviationShare));
  }
  Result result;
  Status status;
  record_.timings.push_back({"reading", SecondsSince(reading)});
  const Clock::time_point ordination = Clock::now();
  {
    if (matrixInput) {
      DistanceInput distances;
      distances.names = matrix_.names;
      distances.labels = matrixLabels_;
      distances.values = std::move(matrix_.values);
      distances.rowKind = request_.rowKind;
      status = RunMatrix(distances, settings, &result);
    } else {
      status = RunTable(engineTable_, settings, &result);
      JoinWorksheetWriter();
      floatValues_ = std::move(engineTable_.values);
    }
  }
  record_.timings.push_back({"ordination", SecondsSince(ordination)});
  SetRunnerDistancesFile("");
  if (runnerWritesNpy && status.ok() && distancesFile_->Finish(&error) != 0)
    return Fail(kExitRunFailed, kStatusFailed, error, "");
  if (status.ok() && JoinWorksheetWriter() != 0)
    return Fail(kExitRunFailed, kStatusFailed, worksheetError_, "");
  progress_->Show("Writing the outputs...", 0);
  record_.warnings.insert(record_.warnings.end(), result.warnings.begin(), result.warnings.end());
  record_.doublePrecisionSums = result.doublePrecisionSums;
  if (!status.ok()) {
    switch (status.kind()) {
      case Status::Kind::kCancelled:
        return Fail(kExitInterrupted, kStatusInterrupted,
                    "the ordination was interrupted:\n" + status.message(), status.message(),
                    result.report);
      case Status::Kind::kOutOfMemory:
      {
        // The square distance matrix, n x n floats, is the largest array.
        const double rows = static_cast<double>(matrixInput ? matrix_.names.size()
                                                            : input_.table.rowCount());
        const double megabytes = rows * rows * sizeof(float) / 1e6;
        char size[64];
        std::snprintf(size, sizeof size, "%.0f MB", megabytes);
        return Fail(kExitRunFailed, kStatusFailed,
                    "out of memory: the ordination could not allocate its working arrays (the "
                    "distances of " + std::to_string(static_cast<size_t>(rows)) +
                        " sample units alone take " + size + ")",
                    "Out of memory.", result.report);
      }
      case Status::Kind::kIoError:
        // Writing --distances failed (a full disk): the message names the file.
        return Fail(kExitRunFailed, kStatusFailed, status.message(), status.message(),
                    result.report);
      case Status::Kind::kInvalidInput:
        // Bad input, found by the engine's checks: refused as the command
        // line's own checks refuse, leaving nothing behind.
        JoinWorksheetWriter();
        staged_.DiscardAll();
        moduleInputs_.DiscardAll();
        claim_.Abandon();
        return Refuse((matrixInput ? request_.distanceMatrixPath : request_.dataPath) + ": " +
                      status.message());
      default:
        return Fail(kExitRunFailed, kStatusFailed, "the ordination failed:\n" + status.message(),
                    status.message(), result.report);
    }
  }
  return WriteOutputs(result);
}

int RunExecution::WriteOutputs(Result& result) {
  const Clock::time_point writing = Clock::now();
  std::string error;
  const std::string& directory = request_.outDirectory;
  // "OUTDIR/NAME" and what it holds, in columns as long as names are short.
  const size_t width = JoinPath(directory, "ordination.svg").size() + 2;
  auto Listed = [width](const std::string& path, const std::string& what) {
    return path + std::string(path.size() < width ? width - path.size() : 2, ' ') + what;
  };
  const bool matrixInput = !request_.distanceMatrixPath.empty();
  if (AwaitDataDigest(&error) != 0) return Fail(kExitRunFailed, kStatusFailed, error, "");
  std::vector<std::string> written;
  // What the report page is made of: the texts as they are staged.
  ReportSources pageSources;
  const std::vector<std::string>& pageFiles = ReportFileNames();
  auto addTo = [&](std::string* failure, const std::string& name, const std::string& text,
                   const std::string& what) {
    if (staged_.Add(JoinPath(directory, name), text, failure) != 0) return 1;
    if (&text == &result.report) {
      pageSources.files[name] = result.report;
    } else if (std::find(pageFiles.begin(), pageFiles.end(), name) != pageFiles.end()) {
      pageSources.owned.push_back(text);
      pageSources.files[name] = pageSources.owned.back();
    }
    record_.outputs.push_back(name);
    written.push_back(Listed(JoinPath(directory, name), what));
    return 0;
  };
  auto add = [&](const std::string& name, const std::string& text, const std::string& what) {
    return addTo(&error, name, text, what);
  };
  // The names as the user wrote them (a worksheet's in valid text), in a
  // copy without the distance matrix, which none of its readers needs.
  std::vector<float> distances = std::move(result.distances);
  std::shared_ptr<const float[]> upperDistances = std::move(result.upperDistances);
  Result shown = result;
  result.distances = std::move(distances);
  result.upperDistances = std::move(upperDistances);
  RestoreEmptyColumns(input_.preparation, &shown);
  if (input_.isWorksheet) {
    for (std::string& name : shown.rowNames) name = LegacyText(name);
    for (std::string& name : shown.columnNames) name = LegacyText(name);
  }
  const ReportSummary summary = ParseReport(result.report);
  const bool columnScores = options_.ColumnScores == 2;
  // Ctrl-C while the outputs are made: the run stops at the next step,
  // before anything is moved into place.
  auto interrupted = [this]() {
    return Fail(kExitInterrupted, kStatusInterrupted,
                "the run was interrupted:\nProgram interrupted by user.",
                "Program interrupted by user.");
  };
  InterpretControl control;
  control.threads = UsedThreads(request_);
  control.stop = [] { return InterruptRequested(); };
  // The interpretation and the figure only read the result, and neither
  // needs the other: the interpretation runs on a thread of its own while
  // the figure is drawn, each with its threads.
  RunInterpretation interpretation;
  int interpreted = 0;
  std::string interpretError;
  std::exception_ptr interpretFailure;
  auto interpret = [&] {
    try {
      interpreted = InterpretRun(result, floatValues_, result.distances, haveEnv_ ? &env_ : nullptr,
                                 request_.plotAxes, permutations_, request_.csvSafe, control,
                                 &interpretation, &interpretError);
    } catch (...) {
      interpretFailure = std::current_exception();
    }
  };
  // The outputs that need neither the interpretation nor the figure are
  // written meanwhile, on a thread of their own, so that their flushes to
  // the disk are done by the commit; the rest follow in the same order as
  // ever (the commit moves them into place in that order).
  int stagedEarly = 0;
  std::string earlyError;
  std::exception_ptr earlyFailure;
  auto stageEarly = [&] {
    try {
      stagedEarly =
          addTo(&earlyError, "rows.csv", FormatRowScores(shown, request_.csvSafe), "scores of the sample units") ||
          addTo(&earlyError, "RESULT.TXT", result.report, "the report") ||
          addTo(&earlyError, "GRAPHROW.GPH", result.rowGraph, "the module's graph file of the sample units") ||
          (columnScores &&
           addTo(&earlyError, "GRAPHCOL.GPH", result.columnGraph, "the module's graph file of the columns"));
    } catch (...) {
      earlyFailure = std::current_exception();
    }
  };
  std::thread stager;
  try {
    stager = std::thread(stageEarly);
  } catch (const std::system_error&) {
    stageEarly();
  }
  std::thread interpreter;
  try {
    interpreter = std::thread(interpret);
  } catch (const std::system_error&) {
    interpret();
  }
  PlotDrawing drawing;
  FigureReport figure;
  FigureOptions figureOptions = request_.figure;
  // Beside the interpretation, which has about three times its work, the
  // figure takes a third of the threads: both then end at about the same
  // time, without twice as many threads as processors between them.
  figureOptions.threads = interpreter.joinable() ? std::max(1, (control.threads + 2) / 3) : control.threads;
  figureOptions.stop = control.stop;
  std::string figureError;
  const int drawn = RenderRunFigure(shown, choices_.title, haveEnv_ ? &env_ : nullptr, figureOptions,
                                    request_.plotAxes, columnScores, &drawing, &figure, &figureError);
  if (interpreter.joinable()) interpreter.join();
  if (stager.joinable()) stager.join();
  if (interpretFailure) std::rethrow_exception(interpretFailure);
  if (earlyFailure) std::rethrow_exception(earlyFailure);
  if (interpreted == kInterpretationStopped) return interrupted();
  error = interpretError;
  if (interpreted != 0) return Fail(kExitRunFailed, kStatusFailed, error, "");
  for (const std::string& warning : interpretation.warnings) {
    record_.warnings.push_back(warning);
    progress_->Finish();
    PrintError("warning: " + warning);
  }
  if (InterruptRequested()) return interrupted();
  if (stagedEarly != 0) return Fail(kExitRunFailed, kStatusFailed, earlyError, "");
  if ((columnScores &&
       add("columns.csv", FormatColumnScores(shown, request_.csvSafe,
                                             WithEmptyColumns(input_.preparation,
                                                              interpretation.columnCorrelations,
                                                              AxisCorrelations{})),
           "weighted-average scores of the columns")) ||
      (request_.abbreviate && !input_.isWorksheet && !matrixInput &&
       add("names.csv", NamesCsv(input_.table, worksheet_, request_.csvSafe),
           "the 8-character names given to the data's names")))
    return Fail(kExitRunFailed, kStatusFailed, error, "");
  if (request_.abbreviate && matrixInput) {
    DataTable original, cut;
    original.rowNames = matrix_.names;
    cut.rowNames = matrixLabels_;
    if (add("names.csv", NamesCsv(original, cut, request_.csvSafe),
            "the 8-character names given to the data's names"))
      return Fail(kExitRunFailed, kStatusFailed, error, "");
  }

  if (InterruptRequested()) return interrupted();
  if (add("axes.csv", interpretation.axesCsv, "percent and distance r2 of each axis") ||
      (!interpretation.envCsv.empty() &&
       add("env.csv", interpretation.envCsv, "the numeric variables of --env fitted as vectors")) ||
      (!interpretation.envFactorsCsv.empty() &&
       add("env_factors.csv", interpretation.envFactorsCsv, "the factors of --env: level centroids")))
    return Fail(kExitRunFailed, kStatusFailed, error, "");
  if (haveEnv_) {
    const std::string groups = FormatGroupsCsv(env_, request_.figure.groups, request_.csvSafe);
    if (!groups.empty() &&
        add("groups.csv", groups, "the level of each sample unit in each factor of --env or --groups"))
      return Fail(kExitRunFailed, kStatusFailed, error, "");
  }
  if (InterruptRequested()) return interrupted();
  // A drawing cut short by Ctrl-C is never written.
  if (InterruptRequested()) return interrupted();
  if (drawn == 0) {
    if (add("ordination.svg", drawing.svg, "the plot of " + figure.drawn))
      return Fail(kExitRunFailed, kStatusFailed, error, "");
    for (const std::string& warning : figure.warnings) {
      record_.warnings.push_back(warning);
      progress_->Finish();
      PrintError("warning: " + warning);
    }
    unlabelled_ = figure.unlabelled;
  } else {
    record_.warnings.push_back("no plot: " + figureError);
    progress_->Finish();
    PrintError("warning: no plot: " + figureError);
  }
  if (InterruptRequested()) return interrupted();
  if (!request_.distancesPath.empty() && !distancesFile_) {
    // The runner kept the matrix in the result instead of calling the sink.
    Status exported = result.distances.size() == result.rowCount * result.rowCount
                          ? ExportDistances(result.rowNames, result.distances.data(), result.rowCount)
                          : Status::IoError("the run gave no distance matrix for --distances");
    if (!exported.ok())
      return exported.kind() == Status::Kind::kCancelled
                 ? interrupted()
                 : Fail(kExitRunFailed, kStatusFailed, exported.message(), "");
  }
  // The kept distances and the table's values are not read again: their
  // pages go back on the run's threads (one thread takes 17 ms for 64 MB),
  // started from a thread of their own while the outputs are committed,
  // and joined when the run ends.
  const size_t upperBytes = result.upperDistances && result.upperDistances.use_count() == 1 && result.rowCount > 1
                                ? result.rowCount * (result.rowCount - 1) / 2 * sizeof(float)
                                : 0;
  auto returnPages = [distances = std::move(result.distances), upper = std::move(result.upperDistances),
                      values = std::move(floatValues_), upperBytes, threads = control.threads]() mutable {
    ReturnPagesOnThreads(distances.data(), distances.size() * sizeof(float), threads);
    std::vector<float>().swap(distances);
    std::vector<float>().swap(values);
    if (upperBytes > 0) ReturnPagesOnThreads(const_cast<float*>(upper.get()), upperBytes, threads);
    upper.reset();
  };
  if (distancesFile_) {
    record_.outputs.push_back(request_.distancesPath);
    written.push_back(Listed(request_.distancesPath, "the distance matrix of the ordination"));
  }
  if (InterruptRequested()) return interrupted();
  if (request_.html) {
    // The page carries the run's record as run.json will hold it.
    RunRecord pageRecord = record_;
    pageRecord.status = kStatusComplete;
    pageRecord.exitStatus = kExitSuccess;
    pageRecord.outputs.push_back(kReportPageName);
    const std::string recordText = FormatRunRecord(pageRecord);
    pageSources.files[kRunRecordName] = recordText;
    std::string json;
    std::vector<std::string> pageWarnings;
    if (FormatReportData(pageSources, &json, &pageWarnings, &error, control.threads) == 0) {
      if (add(kReportPageName, RenderReportPage(json), "the interactive report (open it in a browser)"))
        return Fail(kExitRunFailed, kStatusFailed, error, "");
    } else {
      record_.warnings.push_back("no report.html: " + error);
      PrintError("warning: no report.html: " + error);
    }
    for (const std::string& warning : pageWarnings) PrintError("warning: " + warning);
  }
  // The page is made first, on the kept threads, which the page release
  // would slow.
  try {
    pageReturn_ = std::jthread(std::move(returnPages));
  } catch (const std::system_error&) {
    returnPages();
  }
  record_.timings.push_back({"writing", SecondsSince(writing)});

  if (InterruptRequested()) return interrupted();

  // Everything is on disk under temporary names: now into place, run.json
  // last, with interrupts held back so that the set is never half moved.
  record_.status = kStatusComplete;
  record_.exitStatus = kExitSuccess;
  DeferInterrupts(true);
  // rows.csv goes first and VELTA4.TMP last: a set cut short by a crash
  // has rows.csv and no run.json, which `plot` refuses.
  int committed = staged_.CommitAll(&error);
  if (committed == 0 && distancesFile_) committed = distancesFile_->Commit(&error);
  if (committed == 0) committed = moduleInputs_.CommitAll(&error);
  if (committed == 0) committed = WriteRunRecord(directory, record_, &error);
  DeferInterrupts(false);
  if (committed != 0) return Fail(kExitRunFailed, kStatusFailed, error, "");
  claim_.DiscardEarlier();
  record_.outputs.push_back(kRunRecordName);
  progress_->Finish();

  // The summary.
  std::string rowKind = summary.rowKind.empty() ? "sample units" : summary.rowKind;
  std::string columnKind = summary.columnKind.empty() ? "variables" : summary.columnKind;
  if (matrixInput)
    Say(request_.quiet, "Bray-Curtis ordination of a distance matrix of %zu %s from %s\n", result.rowCount,
                rowKind.c_str(), Printable(request_.distanceMatrixPath).c_str());
  else
    Say(request_.quiet, "Bray-Curtis ordination of %zu %s by %zu %s from %s\n", result.rowCount,
                rowKind.c_str(), result.columnCount, columnKind.c_str(),
                Printable(request_.dataPath).c_str());
  for (const AxisSummary& axis : summary.axes)
    Say(request_.quiet, "  Axis %d: %6s%% of the original distance matrix (cumulative %6s%%)\n", axis.axis,
                axis.percent.c_str(), axis.cumulative.c_str());
  for (const std::string& line : interpretation.summary)
    Say(request_.quiet, "%s\n", Printable(line).c_str());
  if (haveEnv_ && request_.figure.permutations > 0)
    Say(request_.quiet, "  Permutation tests of the fits: %d permutations, seed %llu\n", request_.figure.permutations,
                static_cast<unsigned long long>(permutations_.seed));
  if (summary.informationExhausted)
    Say(request_.quiet, "  All of the possible information has been extracted.\n");
  Say(request_.quiet, "%d %s extracted.\n", summary.axesCalculated,
              summary.axesCalculated == 1 ? "axis" : "axes");
  if (!figure.note.empty()) Say(request_.quiet, "Note: %s.\n", figure.note.c_str());
  if (unlabelled_ > 0)
    Say(request_.quiet, "ordination.svg: %zu names left out where they would overlap (bcpolar plot --labels all "
                "shows every name)\n", unlabelled_);
  // The engine's warnings include a line for each sum carried in double
  // precision (Result::doublePrecisionSums, listed in run.json too).
  for (const std::string& warning : result.warnings) PrintError("warning: " + warning);
  written.push_back(Listed(JoinPath(directory, kRunRecordName),
                           "the record of the run (settings, inputs, timings)"));
  // Listed in the order a reader looks for them.
  const std::vector<std::string> order = {"RESULT.TXT", "GRAPHROW.GPH", "rows.csv", "GRAPHCOL.GPH",
                                          "columns.csv", "names.csv", "ordination.svg",
                                          kReportPageName};
  auto rank = [&](const std::string& line) {
    for (size_t k = 0; k < order.size(); ++k)
      if (line.rfind(JoinPath(directory, order[k]) + " ", 0) == 0) return k;
    return order.size();
  };
  std::stable_sort(written.begin(), written.end(),
                   [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  Say(request_.quiet, "Wrote:\n");
  for (const std::string& line : written) Say(request_.quiet, "  %s\n", Printable(line).c_str());
  return kExitSuccess;
}

}  // namespace

int ExecuteRun(const RunRequest& request) { return RunExecution(request).Execute(); }

}  // namespace bcpolar::host
