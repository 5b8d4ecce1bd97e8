// The commands of the bcpolar program: run an ordination from a data file,
// redraw its plot, convert between CSV and WK1.
#ifndef BCPOLAR_HOST_RUN_COMMAND_H_
#define BCPOLAR_HOST_RUN_COMMAND_H_

#include <string>
#include <vector>

#include "ordination_choices.h"
#include "figure_command.h"
#include "progress_line.h"
#include "run_estimate.h"
#include "plot_command.h"
#include "table_input.h"

namespace bcpolar::host {

// Exit statuses of the program.
constexpr int kExitSuccess = 0;
constexpr int kExitRunFailed = 1;     // the module ran and reported a failure
constexpr int kExitUsage = 2;         // bad arguments or input; nothing was run
constexpr int kExitInterrupted = 130; // the user stopped the run (code 50)

// The most threads --threads takes.
inline constexpr int kMostThreads = 1024;

struct RunRequest {
  std::string dataPath;
  std::string outDirectory;
  bool force = false;
  bool abbreviate = false;
  std::string rowKind = "plots";      // worksheet kind names for CSV input
  std::string columnKind = "species";
  OrdinationChoices choices;
  PlotAxes plotAxes;
  bool csvSafe = true;             // quote names that look like formulas in the score tables
  bool distanceGiven = false;      // --distance was on the command line
  std::string distancesPath;       // --distances: write the matrix here (.csv or .npy)
  std::string distanceMatrixPath;  // --distance-matrix: ordinate this matrix in place of DATA
  std::string namesPath;           // --names: the names of an .npy matrix
  std::vector<std::string> commandLine;  // for run.json
  FigureOptions figure;            // --env, --groups and the drawing of ordination.svg
  ProgressMode progress = ProgressMode::kAuto;  // --progress: kAlways
  bool quiet = false;              // --quiet: no progress, no summary, no notes
  int threads = 0;                 // --threads: at most this many threads; 0: the CPUs the process may use
  double maxHours = kDefaultMaxHours;  // --max-hours: refuse a minimum-deviation run estimated longer
  bool forceSlow = false;          // --force-slow: run it all the same
  TableReading reading;  // how DATA is read and prepared
  bool html = true;  // write report.html after a successful run
};

// Runs the whole `bcpolar run`: checks everything, claims the output
// directory, runs the engine in process, writes the outputs atomically and
// run.json last, and reports. Messages go to stdout (summary) and stderr
// (failures). Returns the exit status.
int ExecuteRun(const RunRequest& request);

// `bcpolar plot`: redraws the plot of the run in `runDirectory` into
// `svgPath` (ordination.svg in the run directory when empty).
// Whether `runDirectory` holds a completed run to draw (its run.json, or
// for a directory prepared for the module by hand, its report's closing
// line). Returns kExitSuccess, or prints why not and returns kExitUsage.
int CheckRunToPlot(const std::string& runDirectory);

int ExecutePlot(const std::string& runDirectory, const std::string& svgPath,
                const PlotAxes& axes);

// `bcpolar convert`: CSV to WK1 or WK1 to CSV, chosen by the extension of
// `outputPath` (.wk1 or .csv). Names are made worksheet names as for a run.
int ExecuteConvert(const std::string& inputPath, const std::string& outputPath,
                   const std::string& rowKind, const std::string& columnKind, bool abbreviate);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_RUN_COMMAND_H_
