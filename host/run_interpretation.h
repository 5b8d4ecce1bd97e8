// What a run writes to interpret its axes: axes.csv (percent and distance
// fit of each axis), the correlations of the columns with the axes for
// columns.csv, and with --env the fits of env.csv and env_factors.csv.
#ifndef BCPOLAR_HOST_RUN_INTERPRETATION_H_
#define BCPOLAR_HOST_RUN_INTERPRETATION_H_

#include <string>
#include <vector>

#include "bcpolar/engine.h"
#include "bcpolar/interpret.h"
#include "bcpolar/prepare.h"
#include "env_table.h"
#include "figure_command.h"
#include "plot_command.h"

namespace bcpolar::host {

// Reads options.envPath (when given) and matches its rows to `rowNames`
// (or their worksheet names `rowLabels`). --groups names a variable of it
// or, failing that, one of the data's columns left out with --exclude
// (`excluded`, one cell per row), which joins *env as a factor. *haveEnv
// tells whether *env holds anything to fit.
// checks that --groups names one of its variables. Done before the run, so
// that a table that does not fit is refused before anything is written.
// Returns 0, or 1 with a message.
int LoadRunEnvironment(const FigureOptions& options, const std::vector<std::string>& rowNames,
                       const std::vector<std::string>& rowLabels,
                       const std::vector<TextColumn>& excluded, EnvTable* env, bool* haveEnv,
                       std::string* error);

struct RunInterpretation {
  std::vector<AxisCorrelations> columnCorrelations;  // one per column; empty without the table
  std::string axesCsv;
  std::string envCsv;         // empty without numeric variables
  std::string envFactorsCsv;  // empty without --env or without factors
  std::vector<std::string> summary;   // lines for the run's summary
  std::vector<std::string> warnings;  // one line each
};

// Computes the interpretation of `result`. `values` is the table the run
// ordinated (rows x columns, row-major) or empty for a distance matrix;
// `distances` the original distance matrix (n x n) or empty when it was not
// kept (axes.csv then has no r2); Result::upperDistances, when the result
// holds them, are read instead. The vector fits use the plotted axes of
// `axes`. The long loops run on control.threads and stop when control.stop
// says so. Returns 0, 1 with a message, or kInterpretationStopped (with
// *out cleared).
constexpr int kInterpretationStopped = 2;
int InterpretRun(const Result& result, const std::vector<float>& values,
                 const std::vector<float>& distances, const EnvTable* env, PlotAxes axes,
                 const PermutationSettings& permutations, bool csvSafe,
                 const InterpretControl& control, RunInterpretation* out, std::string* error);

// The figure of the run (ordination.svg) titled `title` from the result in
// memory (Result::report gives the percents): full
// names, the env fits and groups of `options`. Returns 0, or 1 with a
// message.
int RenderRunFigure(const Result& result, const std::string& title, const EnvTable* env,
                    const FigureOptions& options, PlotAxes axes, bool columnScores,
                    PlotDrawing* drawing, FigureReport* figure, std::string* error);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_RUN_INTERPRETATION_H_
