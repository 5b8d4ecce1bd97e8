/*
 * Carries out the plot and convert commands and decides whether a directory holds a run worth
 * drawing. Each command makes its checks first, prints the reason on stderr when it refuses, and
 * returns an exit status instead of throwing on the refusals it foresees. ExecutePlot relies on
 * CheckRunToPlot before it draws. ExecuteConvert loads the input, prepares names where the target
 * needs them, formats the output in memory and writes files last.
 */
#include "run_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include "csv_table.h"
#include "file_io.h"
#include "run_inputs.h"
#include "run_outputs.h"
#include "run_record.h"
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
  // The unsigned char parameter matters: tolower is undefined for negative char values, which
  // bytes outside ASCII can be. OUT.CSV is thus taken as .csv.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

int CheckRunToPlot(const std::string& runDirectory) {
  std::error_code code;
  // The error_code form returns false on a failure where the other overload would throw.
  if (!fs::is_directory(runDirectory, code)) {
    PrintError("cannot read " + runDirectory + ": no such directory");
    return kExitUsage;
  }
  // run.json, written last, tells a completed run from one that failed, was
  // stopped, or is still being written. A directory prepared by hand for
  // the module (run-dir) has none: its report's closing line tells.
  std::string status;
  // The record decides when there is one; the directory's other files are looked at only in its
  // absence.
  switch (ReadRecordedStatus(runDirectory, &status)) {
    case RecordedRun::kComplete:
      break;
    case RecordedRun::kNotComplete:
      PrintError("the run in " + runDirectory + " did not complete (run.json says \"" + status +
                 "\"); there is nothing to plot");
      return kExitUsage;
    case RecordedRun::kUnreadable:
      PrintError(JoinPath(runDirectory, kRunRecordName) + " is not the record of a bcpolar run");
      return kExitUsage;
    // Accepted only with VELTA4.TMP present, rows.csv absent, and a RESULT.TXT that can be read
    // and parses as completed. The order of the tests matters: the report is parsed only after it
    // was read.
    case RecordedRun::kNoRecord: {
      std::string report, ignored;
      // A run of bcpolar writes rows.csv first and run.json last: rows.csv
      // without run.json is a run cut short.
      if (!fs::exists(JoinPath(runDirectory, "VELTA4.TMP"), code) ||
          fs::exists(JoinPath(runDirectory, "rows.csv"), code) ||
          ReadWholeFile(JoinPath(runDirectory, "RESULT.TXT"), &report, &ignored) != 0 ||
          !ParseReport(report).completed) {
        PrintError(runDirectory + " holds no completed run: it has no " + kRunRecordName +
                   " (a run that was stopped or is still running has none)");
        return kExitUsage;
      }
      break;
    }
  }
  return kExitSuccess;
}

int ExecutePlot(const std::string& runDirectory, const std::string& svgPath,
                const PlotAxes& axes) {
  std::string target = svgPath.empty() ? JoinPath(runDirectory, "ordination.svg") : svgPath;
  std::string drawn, note, error;
  // Checked before drawing, so a refused run leaves an existing plot at the target untouched.
  if (int refused = CheckRunToPlot(runDirectory); refused != kExitSuccess) return refused;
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
  // Despite its name, target holds the output's extension in lower case, which selects the format.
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
  std::string output, names;
  // A worksheet brings its own kind names, which win over the arguments; those apply to CSV input.
  const std::string& rows = input.isWorksheet ? input.table.rowKind : rowKind;
  const std::string& columns = input.isWorksheet ? input.table.columnKind : columnKind;
  DataTable worksheet;
  // A CSV written without abbreviation skips this step and keeps the input's names as they are.
  if ((target == ".wk1" || abbreviate) &&
      MakeWorksheetTable(input.table, abbreviate, rows, columns, &worksheet, &error) != 0) {
    PrintError(inputPath + ": " + error);
    return kExitUsage;
  }
  // With --abbreviate the mapping goes beside OUT, named after it, as a
  // run's names.csv: OUT table.wk1 gives table.names.csv.
  const std::string namesPath =
      abbreviate ? (fs::path(outputPath).replace_extension("").string() + ".names.csv") : "";
  std::error_code same;
  // Converting table.names.csv to table.wk1 would put the names over the input. equivalent
  // compares the files themselves, so another spelling of the path is caught too; it yields false
  // when the names file does not exist yet.
  if (abbreviate && (fs::equivalent(namesPath, inputPath, same) || namesPath == outputPath)) {
    PrintError("--abbreviate writes the names to " + namesPath +
               ", which is the input; name OUT differently");
    return kExitUsage;
  }
  // Must precede the replacement of the input's names below, since the mapping pairs the original
  // names with the short ones.
  if (abbreviate) names = NamesCsv(input.table, worksheet, false);
  if (target == ".csv") {
    if (abbreviate) {
      input.table.rowNames = worksheet.rowNames;
      input.table.columnNames = worksheet.columnNames;
    }
    output = FormatCsvTable(input.table);
  } else {
    // Moved, not copied, so a large table is not held twice.
    worksheet.values = std::move(input.table.values);
    output = FormatWorksheet(worksheet);
  }
  // The table is written before the names. If the second write fails, the table already stands at
  // outputPath although the status reports failure.
  if (WriteWholeFile(outputPath, output, &error) != 0 ||
      (abbreviate && WriteWholeFile(namesPath, names, &error) != 0)) {
    PrintError(error);
    return kExitRunFailed;
  }
  if (abbreviate)
    std::printf("Wrote %s: the names of %s and their abbreviations\n", namesPath.c_str(),
                inputPath.c_str());
  std::printf("Wrote %s: %zu sample units by %zu columns\n", outputPath.c_str(),
              input.table.rowCount(), input.table.columnCount());
  return kExitSuccess;
}

}  // namespace bcpolar::host
