// `bcpolar plot OUTDIR` and the figure of `bcpolar run`: the scores of a
// finished run drawn with its environmental overlays and groups, written
// as SVG, PNG or PDF.
#ifndef BCPOLAR_HOST_FIGURE_COMMAND_H_
#define BCPOLAR_HOST_FIGURE_COMMAND_H_

#include <cstdint>
#include <functional>
#include <string>

#include "bcpolar/interpret.h"
#include "env_table.h"
#include "ordination_plot.h"
#include "plot_command.h"
#include "run_outputs.h"

namespace bcpolar::host {

// The figure options as given on the command line (texts not yet checked).
struct FigureOptions {
  std::string output;       // -o: the figure file ("" : a new name in OUTDIR)
  std::string format;       // svg|png|pdf, or "" for the extension of output
  bool force = false;       // replace an existing output file
  double dpi = 300;
  double widthInches = 0;   // 0: automatic
  double heightInches = 0;
  std::string plotAxes;     // "I,J" or "I"
  std::string envPath;      // --env
  std::string groups;       // --groups: a variable of the env table
  std::string ellipse = "sd";
  std::string labels = "auto";
  std::string columnLabels = "auto";
  bool shortLabels = false;
  int32_t permutations = 999;
  std::string seed;         // --seed: a whole number; "" draws one (run.json records it)
  int threads = 0;          // for placing the names; 0: the CPUs the process may use
  std::function<bool()> stop;  // polled while the names are placed (see PlotRequest::stop)
};

// The scores of one layer of a run, as the figure takes them.
struct FigureScores {
  std::vector<std::string> names;       // as in the data
  std::vector<std::string> shortNames;  // the worksheet's 8-character names
  AxisScores axes;                      // axes[a][i]: item i on axis a + 1
  bool present = false;
};

// The seed of the permutation tests: `text` read as a whole number, or
// when empty a number of 12 digits drawn from the system's entropy (short
// enough to type back as --seed). Returns 0, or 1 with a message.
int ResolveSeed(const std::string& text, uint64_t* seed, std::string* error);

// Checks the option values that need no files; returns 0, or 1 with a
// message naming the option and its valid values.
int CheckFigureOptions(const FigureOptions& options, std::string* error);

// What DrawRunFigure did, for the summary a command prints.
struct FigureReport {
  std::string path;      // the file written
  std::string drawn;     // "axes 1 and 2" or "axis 1"
  std::string note;      // the axes drawn instead of those asked for, when they fell back
  size_t unlabelled = 0; // names left out in auto and top:N
  std::vector<std::string> warnings;
};

// Draws the scores: `rows` (and `columns` when present) on the axes of
// options.plotAxes, titled `title` with the percents of `summary`, with
// the fits of `env` (rows matched to the rows' names; null: none) and its
// groups. Axes beyond those of the scores (or extracted, by `summary`) give
// axes 1 and 2 and a warning with `fallBack`, and are refused otherwise.
// Returns 0, or 1 with a message.
int BuildFigure(const ReportSummary& summary, const std::string& title, const FigureScores& rows,
                const FigureScores& columns, const EnvTable* env, const FigureOptions& options,
                bool fallBack, PlotDrawing* drawing, FigureReport* report, std::string* error);

// Draws the run in `runDirectory` (RESULT.TXT, rows.csv or GRAPHROW.GPH,
// columns.csv or GRAPHCOL.GPH) with `options` into `path` in `format`.
// With `fallBack`, axes beyond those extracted give axes 1 and 2 and a
// warning; otherwise they are refused. Returns 0; 1 with a message when
// the run or the options are refused; 2 with a message when the figure
// could not be written.
int DrawRunFigure(const std::string& runDirectory, const FigureOptions& options,
                  const std::string& path, bool fallBack, FigureReport* report, std::string* error);

// `bcpolar plot OUTDIR`: writes to options.output, or to the first free
// name ordination-2.svg, ordination-3.svg ... in OUTDIR (with the
// extension of --format), and never replaces an existing file without
// --force. Prints what it wrote; returns the exit status.
int ExecuteFigure(const std::string& runDirectory, const FigureOptions& options);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_FIGURE_COMMAND_H_
