#include "run_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "csv_table.h"
#include "file_io.h"
#include "module_runner.h"
#include "output_directory.h"
#include "run_outputs.h"
#include "text_checks.h"
#include "worksheet_file.h"
#include "worksheet_names.h"

namespace bcpolar::host {

namespace {

namespace fs = std::filesystem;

// Messages carry names and cells from the user's files: control
// characters in them are shown escaped, never sent to the terminal.
void PrintError(const std::string& message) {
  std::fprintf(stderr, "bcpolar: %s\n", Printable(message).c_str());
}

std::string LowerExtension(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The data of a run or a conversion as read from its file.
struct InputData {
  bool isWorksheet = false;
  std::string bytes;     // the file as it stands
  DataTable table;       // the user's names and values
  bool tableKnown = false;
  std::string tableError;  // why a worksheet could not be read here
};

int LoadInput(const std::string& path, InputData* input, std::string* error) {
  if (ReadWholeFile(path, &input->bytes, error) != 0) return 1;
  if (LooksLikeUtf16(input->bytes)) {
    *error = path + " is UTF-16 text; save it as UTF-8 (or as CSV UTF-8 from a spreadsheet)";
    return 1;
  }
  input->isWorksheet = LowerExtension(path) == ".wk1" || LooksLikeWorksheet(input->bytes);
  if (input->isWorksheet) {
    input->tableKnown = ParseWorksheet(input->bytes, &input->table, &input->tableError) == 0;
    return 0;
  }
  if (ParseCsvTable(input->bytes, &input->table, error) != 0) {
    *error = path + ": " + *error;
    return 1;
  }
  // The text is not needed once it is parsed: its memory goes back before
  // the module's arrays are allocated.
  std::string().swap(input->bytes);
  input->tableKnown = true;
  return 0;
}

// An ordination needs three sample units: with two, the one axis runs
// through both and the report has nothing to tell.
constexpr size_t kMinimumRows = 3;

int CheckOrdinationSize(const DataTable& table, const std::string& path, std::string* error) {
  if (table.rowCount() == 0) {
    *error = path + ": no sample units: the file holds only its header line; add one line per "
                    "sample unit (its name, then its values)";
    return 1;
  }
  if (table.columnCount() == 0) {
    *error = path + ": no columns: the header line names no variables after the corner cell";
    return 1;
  }
  if (table.rowCount() < kMinimumRows) {
    *error = path + ": " + std::to_string(table.rowCount()) +
             (table.rowCount() == 1 ? " sample unit" : " sample units") +
             "; an ordination needs at least 3";
    return 1;
  }
  return 0;
}

int CheckKindName(const std::string& kind, const std::string& option, std::string* error) {
  std::string problem;
  if (!CheckNameText(kind, &problem)) {
    *error = "invalid " + option + " \"" + kind + "\": " + problem;
    return 1;
  }
  if (kind.empty() || kind.size() > kNameWidth || kind.front() == ' ') {
    *error = "invalid " + option + " \"" + kind +
             "\"; valid: 1 to 8 bytes (UTF-8), no leading blank";
    return 1;
  }
  return 0;
}

// The table with the names that the worksheet will hold, without the
// values: the caller moves them over, so that the values are never held
// twice.
int MakeWorksheetTable(const DataTable& table, bool abbreviate, const std::string& rowKind,
                       const std::string& columnKind, DataTable* worksheet, std::string* error) {
  if (CheckKindName(rowKind, "--row-kind", error) != 0 ||
      CheckKindName(columnKind, "--column-kind", error) != 0 ||
      CheckWorksheetLimits(table, error) != 0)
    return 1;
  DataTable cut;
  if (MakeWorksheetNames(table.rowNames, "sample unit", abbreviate, &cut.rowNames, error) != 0 ||
      MakeWorksheetNames(table.columnNames, "column", abbreviate, &cut.columnNames, error) != 0)
    return 1;
  cut.rowKind = rowKind;
  cut.columnKind = columnKind;
  *worksheet = std::move(cut);
  return 0;
}

std::string NamesCsv(const DataTable& original, const DataTable& worksheet) {
  std::string text = "kind,name,abbreviation\n";
  for (size_t i = 0; i < original.rowCount(); ++i)
    text += "row," + CsvField(original.rowNames[i]) + "," + CsvField(worksheet.rowNames[i]) + "\n";
  for (size_t j = 0; j < original.columnCount(); ++j)
    text += "column," + CsvField(original.columnNames[j]) + "," +
            CsvField(worksheet.columnNames[j]) + "\n";
  return text;
}

// The worksheet name of an endpoint given by the user: a name of the data
// as written, or already as the worksheet holds it.
int ResolveEndpoint(const std::string& given, const InputData& input, const DataTable& worksheet,
                    std::string* name, std::string* error) {
  if (!input.tableKnown) {
    *name = CutName(given);
    return 0;
  }
  for (size_t i = 0; i < input.table.rowCount(); ++i) {
    if (input.table.rowNames[i] == given) {
      *name = worksheet.rowNames[i];
      return 0;
    }
  }
  for (const std::string& candidate : worksheet.rowNames) {
    if (candidate == CutName(given)) {
      *name = candidate;
      return 0;
    }
  }
  *error = "--ends: the data have no sample unit named \"" + given + "\"";
  return 1;
}

void PrintSummary(const RunRequest& request, const ReportSummary& summary,
                  const DataTable* table) {
  std::string rowKind = summary.rowKind.empty() ? "sample units" : summary.rowKind;
  std::string columnKind = summary.columnKind.empty() ? "variables" : summary.columnKind;
  size_t rows = table ? table->rowCount() : static_cast<size_t>(summary.rowCount);
  size_t columns = table ? table->columnCount() : static_cast<size_t>(summary.columnCount);
  std::printf("Bray-Curtis ordination of %zu %s by %zu %s from %s\n", rows, rowKind.c_str(),
              columns, columnKind.c_str(), request.dataPath.c_str());
  for (const AxisSummary& axis : summary.axes)
    std::printf("  Axis %d: %6s%% of the original distance matrix (cumulative %6s%%)\n", axis.axis,
                axis.percent.c_str(), axis.cumulative.c_str());
  if (summary.informationExhausted)
    std::printf("  All of the possible information has been extracted.\n");
  std::printf("%d %s extracted.\n", summary.axesCalculated,
              summary.axesCalculated == 1 ? "axis" : "axes");
}

void PrintModuleErrorLines(const std::string& errorFile) {
  for (const std::string& line : SplitLines(errorFile)) std::fprintf(stderr, "%s\n", line.c_str());
}

bool MentionsInterruption(const std::string& errorFile) {
  for (const std::string& line : SplitLines(errorFile))
    if (line == "Program interrupted by user.") return true;
  return false;
}

// Writes rows.csv or columns.csv from a graph file. Returns false (with a
// warning printed) when the graph file is missing or unreadable.
bool WriteScores(const std::string& directory, const char* graphName, const char* csvName,
                 const std::vector<std::string>& names, size_t axes) {
  std::string text, error;
  GraphFile graph;
  if (ReadWholeFile(JoinPath(directory, graphName), &text, &error) != 0 ||
      ParseGraphFile(text, &graph, &error) != 0) {
    PrintError("warning: no " + std::string(csvName) + ": " + error);
    return false;
  }
  if (WriteWholeFile(JoinPath(directory, csvName), FormatScoresCsv(graph, names, axes), &error) !=
      0) {
    PrintError("warning: " + error);
    return false;
  }
  return true;
}

}  // namespace

int ExecuteRun(const RunRequest& request, const std::string& modulePath) {
  std::string error;
  OrdinationChoices choices = request.choices;
  if (choices.title.empty()) {
    // The file's name may hold anything: its control characters and bytes
    // that are not UTF-8 are shown escaped, and it is cut at a character.
    choices.title = std::string(CutAtCharacter(
        "Bray-Curtis ordination of " + Printable(fs::path(request.dataPath).filename().string()),
        kMaxTitleLength));
  }
  RunOptions options;
  std::vector<std::pair<std::string, std::string>> pairs;
  if (BuildRunOptions(choices, &options, &pairs, &error) != 0) {
    PrintError(error);
    return kExitUsage;
  }
  const PlotAxes& plotAxes = request.plotAxes;
  if (plotAxes.given && std::max(plotAxes.x, plotAxes.y) > choices.axes) {
    PrintError("--plot-axes asks for axis " + std::to_string(std::max(plotAxes.x, plotAxes.y)) +
               ", but --axes is " + std::to_string(choices.axes));
    return kExitUsage;
  }

  InputData input;
  if (LoadInput(request.dataPath, &input, &error) != 0 ||
      (input.tableKnown && CheckOrdinationSize(input.table, request.dataPath, &error) != 0)) {
    PrintError(error);
    return kExitUsage;
  }
  DataTable worksheet;
  std::string worksheetBytes;
  if (input.isWorksheet) {
    // A worksheet is handed to the module as it stands; the module judges it.
    worksheetBytes = std::move(input.bytes);
    if (input.tableKnown) {
      // Only the names are needed here (the endpoints are looked up in them).
      worksheet.rowNames = input.table.rowNames;
      worksheet.columnNames = input.table.columnNames;
      for (std::string& name : worksheet.rowNames) name = CutName(name);
    }
  } else {
    if (MakeWorksheetTable(input.table, request.abbreviate, request.rowKind, request.columnKind,
                           &worksheet, &error) != 0) {
      PrintError(request.dataPath + ": " + error);
      return kExitUsage;
    }
    worksheet.values = std::move(input.table.values);
  }
  std::string choicesFile;
  for (const auto& [first, second] : pairs) {
    std::string firstName, secondName;
    if (ResolveEndpoint(first, input, worksheet, &firstName, &error) != 0 ||
        ResolveEndpoint(second, input, worksheet, &secondName, &error) != 0) {
      PrintError(error);
      return kExitUsage;
    }
    if (firstName == secondName) {
      PrintError("--ends \"" + first + "\" and \"" + second + "\" are the same sample unit (" +
                 firstName + "); the two endpoints of an axis must be different sample units");
      return kExitUsage;
    }
    choicesFile += firstName + "\n" + secondName + "\n";
  }

  const std::string& outDirectory = request.outDirectory;
  OutputDirectory claim;
  if (claim.Claim(outDirectory, request.force, {request.dataPath}, &error) != 0 ||
      claim.SetAsideEarlier(&error) != 0) {
    PrintError(error);
    return kExitUsage;
  }
  bool subjective = options.EndpointMethod == 4;
  // The worksheet of a run leaves out the +0.0 values: the module starts
  // from a matrix of 0.0, and community data are mostly zeros, so the file
  // it writes and the module reads back shrinks several times.
  if (WriteWholeFile(JoinPath(outDirectory, "VELTA4.TMP"), FormatOptionsFile(options), &error) ||
      (input.isWorksheet
           ? WriteWholeFile(JoinPath(outDirectory, "WORK.WK1"), worksheetBytes, &error)
           : WriteWorksheetFile(JoinPath(outDirectory, "WORK.WK1"), worksheet,
                                WorksheetCells::kNonZero, &error)) ||
      (subjective && WriteWholeFile(JoinPath(outDirectory, "CHOICES.TMP"), choicesFile, &error)) ||
      (request.abbreviate && !input.isWorksheet &&
       WriteWholeFile(JoinPath(outDirectory, "names.csv"), NamesCsv(input.table, worksheet),
                      &error))) {
    PrintError(error);
    return kExitUsage;
  }

  // The values are in WORK.WK1 now; their memory goes back before the
  // module allocates its arrays.
  std::vector<double>().swap(worksheet.values);
  std::vector<double>().swap(input.table.values);
  std::string().swap(worksheetBytes);

  std::error_code code;
  std::string absoluteDirectory = fs::absolute(outDirectory, code).string();
  if (RunModuleInDirectory(modulePath, absoluteDirectory, &error) != 0) {
    PrintError(error);
    return kExitRunFailed;
  }

  // Every earlier output was removed above: what is there now is this run's.
  std::string report, errorFile, ignored;
  ReadWholeFile(JoinPath(outDirectory, "RESULT.TXT"), &report, &ignored);
  bool haveErrorFile = ReadWholeFile(JoinPath(outDirectory, "VELTA.ERR"), &errorFile, &ignored) == 0;
  ReportSummary summary = ParseReport(report);
  if (!summary.completed) {
    if (!haveErrorFile || errorFile.empty()) {
      PrintError("the ordination ended without completing its report and without an error file");
      return kExitRunFailed;
    }
    bool interrupted = MentionsInterruption(errorFile);
    PrintError(interrupted ? "the ordination was interrupted:" : "the ordination failed:");
    PrintModuleErrorLines(errorFile);
    return interrupted ? kExitInterrupted : kExitRunFailed;
  }
  if (haveErrorFile && !errorFile.empty()) {
    PrintError("warning: the ordination completed, but the module also reported:");
    PrintModuleErrorLines(errorFile);
  }

  PrintSummary(request, summary, input.tableKnown ? &input.table : nullptr);
  std::vector<std::string> written = {"RESULT.TXT      the report", "GRAPHROW.GPH    the module's graph file of the sample units"};
  size_t axes = static_cast<size_t>(summary.axesCalculated);
  std::vector<std::string> noNames;
  const std::vector<std::string>& rowNames = input.tableKnown ? input.table.rowNames : noNames;
  const std::vector<std::string>& columnNames =
      input.tableKnown ? input.table.columnNames : noNames;
  if (WriteScores(outDirectory, "GRAPHROW.GPH", "rows.csv", rowNames, axes))
    written.push_back("rows.csv        scores of the sample units");
  if (options.ColumnScores == 2) {
    written.push_back("GRAPHCOL.GPH    the module's graph file of the columns");
    if (WriteScores(outDirectory, "GRAPHCOL.GPH", "columns.csv", columnNames, axes))
      written.push_back("columns.csv     weighted-average scores of the columns");
  }
  if (request.abbreviate && !input.isWorksheet)
    written.push_back("names.csv       the 8-character names given to the data's names");
  std::string drawn, note;
  if (DrawRunPlot(outDirectory, JoinPath(outDirectory, "ordination.svg"), plotAxes, true, &drawn,
                  &note, &error) == 0) {
    written.push_back("ordination.svg  the plot of " + drawn);
    if (!note.empty()) std::printf("Note: %s.\n", note.c_str());
  } else {
    PrintError("warning: no plot: " + error);
  }
  claim.DiscardEarlier();
  std::printf("Wrote:\n");
  for (const std::string& line : written)
    std::printf("  %s\n", JoinPath(outDirectory, line).c_str());
  return kExitSuccess;
}

int ExecutePlot(const std::string& runDirectory, const std::string& svgPath,
                const PlotAxes& axes) {
  std::string target = svgPath.empty() ? JoinPath(runDirectory, "ordination.svg") : svgPath;
  std::string drawn, note, error;
  std::error_code code;
  if (!fs::is_directory(runDirectory, code)) {
    PrintError("cannot read " + runDirectory + ": no such directory");
    return kExitUsage;
  }
  if (DrawRunPlot(runDirectory, target, axes, false, &drawn, &note, &error) != 0) {
    PrintError(error);
    return kExitUsage;
  }
  std::printf("Wrote %s (the plot of %s)\n", target.c_str(), drawn.c_str());
  return kExitSuccess;
}

int ExecuteConvert(const std::string& inputPath, const std::string& outputPath,
                   const std::string& rowKind, const std::string& columnKind, bool abbreviate) {
  std::string error;
  std::string target = LowerExtension(outputPath);
  if (target != ".csv" && target != ".wk1") {
    PrintError("cannot tell the format of " + outputPath + "; name it .csv or .wk1");
    return kExitUsage;
  }
  InputData input;
  if (LoadInput(inputPath, &input, &error) != 0) {
    PrintError(error);
    return kExitUsage;
  }
  if (input.isWorksheet && !input.tableKnown) {
    PrintError(inputPath + ": " + input.tableError);
    return kExitUsage;
  }
  std::string output;
  if (target == ".csv") {
    output = FormatCsvTable(input.table);
  } else {
    DataTable worksheet;
    const std::string& rows = input.isWorksheet ? input.table.rowKind : rowKind;
    const std::string& columns = input.isWorksheet ? input.table.columnKind : columnKind;
    if (MakeWorksheetTable(input.table, abbreviate, rows, columns, &worksheet, &error) != 0) {
      PrintError(inputPath + ": " + error);
      return kExitUsage;
    }
    worksheet.values = std::move(input.table.values);
    output = FormatWorksheet(worksheet);
  }
  if (WriteWholeFile(outputPath, output, &error) != 0) {
    PrintError(error);
    return kExitRunFailed;
  }
  std::printf("Wrote %s: %zu sample units by %zu columns\n", outputPath.c_str(),
              input.table.rowCount(), input.table.columnCount());
  return kExitSuccess;
}

}  // namespace bcpolar::host
