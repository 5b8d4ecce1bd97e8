// The commands of the bcpolar program: run an ordination from a data file,
// redraw its plot, convert between CSV and WK1.
#ifndef BCPOLAR_HOST_RUN_COMMAND_H_
#define BCPOLAR_HOST_RUN_COMMAND_H_

#include <string>

#include "ordination_choices.h"
#include "plot_command.h"

namespace bcpolar::host {

// Exit statuses of the program.
constexpr int kExitSuccess = 0;
constexpr int kExitRunFailed = 1;     // the module ran and reported a failure
constexpr int kExitUsage = 2;         // bad arguments or input; nothing was run
constexpr int kExitInterrupted = 130; // the user stopped the run (code 50)

// The files a module run writes; removed before a run with --force so that
// none is left over from an earlier run.
const char* const kModuleOutputFiles[] = {"RESULT.TXT", "GRAPHROW.GPH", "GRAPHCOL.GPH",
                                          "VELTA.ERR",  "TMPERR.TMP",   "READTMP.LOG"};
// The files the command line itself writes beside them.
const char* const kHostOutputFiles[] = {"VELTA4.TMP", "WORK.WK1",    "CHOICES.TMP",
                                        "names.csv",  "rows.csv",    "columns.csv",
                                        "ordination.svg"};

struct RunRequest {
  std::string dataPath;
  std::string outDirectory;
  bool force = false;
  bool abbreviate = false;
  std::string rowKind = "plots";      // worksheet kind names for CSV input
  std::string columnKind = "species";
  OrdinationChoices choices;
  PlotAxes plotAxes;
};

// Runs the whole `bcpolar run`: checks everything, prepares the output
// directory, calls the module at `modulePath` there, and reports. Messages
// go to stdout (summary) and stderr (failures). Returns the exit status.
int ExecuteRun(const RunRequest& request, const std::string& modulePath);

// `bcpolar plot`: redraws the plot of the run in `runDirectory` into
// `svgPath` (ordination.svg in the run directory when empty).
int ExecutePlot(const std::string& runDirectory, const std::string& svgPath,
                const PlotAxes& axes);

// `bcpolar convert`: CSV to WK1 or WK1 to CSV, chosen by the extension of
// `outputPath` (.wk1 or .csv). Names are made worksheet names as for a run.
int ExecuteConvert(const std::string& inputPath, const std::string& outputPath,
                   const std::string& rowKind, const std::string& columnKind, bool abbreviate);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_RUN_COMMAND_H_
