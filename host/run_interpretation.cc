/*
 * Relates a finished ordination to its distances, its columns and outside variables, and hands its
 * scores to the figure. LoadRunEnvironment gathers the variables, from the --env file or from an
 * excluded column that --groups names; InterpretRun turns them and the axis scores into CSV text,
 * summary lines and warnings; RenderRunFigure passes the same kind of data to BuildFigure. The
 * scores are held by axis first, then by row or column. Values that are not finite are written as
 * NA.
 */
#include "run_interpretation.h"

#include <cmath>
#include <cstdio>

#include "csv_table.h"
#include "run_outputs.h"
#include "score_tables.h"

namespace bcpolar::host {

namespace {

// A statistic as CSV: the float's shortest text, NA when there is none.
std::string Cell(float value) { return std::isfinite(value) ? FormatFloat(value) : "NA"; }

AxisScores RowScores(const Result& result) {
  AxisScores scores;
  for (const AxisResult& axis : result.axes) scores.push_back(axis.rowScores);
  return scores;
}

// Turns the 1-based plot axes into 0-based indices; a y of 0 or less means one axis. With x = 1, y
// = 3 and two axes available, index 2 is out of range, so the result is {0, 1}. The caller makes
// sure that at least one axis exists.
std::vector<int32_t> FitAxes(PlotAxes axes, size_t available) {
  std::vector<int32_t> fit = {axes.x - 1};
  if (axes.y > 0) fit.push_back(axes.y - 1);
  // Axes beyond those extracted fall back to 1 and 2, as the figure does.
  for (int32_t a : fit)
    if (static_cast<size_t>(a) >= available) return available >= 2 ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{0};
  return fit;
}

// Each name brings its own leading comma, so the text can follow a first column directly: "r" with
// 2 axes gives ",r1,r2".
std::string AxisHeader(const char* prefix, size_t axes) {
  std::string text;
  for (size_t a = 1; a <= axes; ++a) text += std::string(",") + prefix + std::to_string(a);
  return text;
}

}  // namespace

// Leaves *env empty and *haveEnv false when neither --env nor --groups is given. A --groups name
// is looked up in the --env table first and then among the excluded columns, so on a shared name
// the --env variable wins.
int LoadRunEnvironment(const FigureOptions& options, const std::vector<std::string>& rowNames,
                       const std::vector<std::string>& rowLabels,
                       const std::vector<TextColumn>& excluded, EnvTable* env, bool* haveEnv,
                       std::string* error) {
  *env = EnvTable();
  *haveEnv = !options.envPath.empty();
  if (*haveEnv && (ReadEnvTable(options.envPath, env, error) != 0 ||
                   MatchEnvRows(options.envPath, rowNames, env, error, rowLabels) != 0))
    return 1;
  if (options.groups.empty() || FindEnvVariable(*env, options.groups)) return 0;
  for (const TextColumn& column : excluded) {
    if (column.name != options.groups) continue;
    // Cells are matched to sample units by position, so the counts must agree before rowNames[i]
    // can name the unit of cell i.
    if (column.cells.size() != rowNames.size()) {
      *error = "the column " + column.name + " left out with --exclude has " +
               std::to_string(column.cells.size()) + " cells for " + std::to_string(rowNames.size()) +
               " sample units, so it cannot group them";
      return 1;
    }
    EnvVariable groups;
    groups.name = column.name;
    groups.texts = column.cells;
    for (size_t i = 0; i < groups.texts.size(); ++i)
      if (groups.texts[i].empty()) {
        *error = "sample unit \"" + rowNames[i] + "\" has no value in the column " + column.name +
                 " that --groups names; give every sample unit a level";
        return 1;
      }
    // Without --env the table has no row names yet, so they are set here along with the column,
    // and *haveEnv turns true even though no file was read.
    env->rowNames = rowNames;
    env->variables.push_back(groups);
    *haveEnv = true;
    return 0;
  }
  // Reached when the name was found nowhere: the message lists the names that would have worked,
  // those of --env first.
  std::string list;
  for (const EnvVariable& v : env->variables) list += (list.empty() ? "" : ", ") + v.name;
  for (const TextColumn& c : excluded) list += (list.empty() ? "" : ", ") + c.name;
  *error = "--groups \"" + options.groups + "\" is neither a variable of --env nor a column left out with --exclude" +
           (list.empty() ? std::string("; give --env FILE, or --exclude the data's column of groups")
                         : "; these are: " + list);
  return 1;
}

// Returns 0, 1 with *error, or kInterpretationStopped when a step is cancelled. A failed distance
// fit or factor fit only adds a warning; a failed column correlation or vector fit ends the call.
int InterpretRun(const Result& result, const std::vector<float>& values,
                 const std::vector<float>& distances, const EnvTable* env, PlotAxes axes,
                 const PermutationSettings& permutations, bool csvSafe,
                 const InterpretControl& control, RunInterpretation* out, std::string* error) {
  *out = RunInterpretation();
  // Clears what was gathered so far, so that a stopped run hands on no partial results.
  auto stopped = [&]() {
    *out = RunInterpretation();
    return kInterpretationStopped;
  };
  const AxisScores scores = RowScores(result);
  const size_t axisCount = scores.size();
  const size_t rows = result.rowCount, columns = result.columnCount;

  // axes.csv
  std::vector<AxisDistanceFit> fits;
  // The distances held in the result are preferred to those passed in. They are the upper triangle
  // without the diagonal, so 4 rows give 4 * 3 / 2 = 6 values.
  if ((result.upperDistances || !distances.empty()) && axisCount > 0) {
    Status status = result.upperDistances
                        ? FitAxisUpperDistances(scores, result.upperDistances.get(),
                                                rows > 1 ? rows * (rows - 1) / 2 : 0, &fits, control)
                        : FitAxisDistances(scores, distances, &fits, control);
    if (status.kind() == Status::Kind::kCancelled) return stopped();
    if (!status.ok()) {
      out->warnings.push_back("no distance r2 in axes.csv: " + status.message());
      // Emptied so that the loop below finds no fit and writes NA for both r2 columns.
      fits.clear();
    }
  }
  out->axesCsv = "axis,percent,cumulative_percent,r2,cumulative_r2\n";
  std::string fitLine;
  for (size_t a = 0; a < axisCount; ++a) {
    const AxisResult& axis = result.axes[a];
    float r2 = a < fits.size() ? fits[a].incrementR2 : NAN;
    float cumulative = a < fits.size() ? fits[a].cumulativeR2 : NAN;
    out->axesCsv += std::to_string(a + 1) + "," + Cell(axis.percent) + "," + Cell(axis.cumulativePercent) +
                    "," + Cell(r2) + "," + Cell(cumulative) + "\n";
    // Axes without a finite value are left out of the summary. Cumulative values of 0.6 and 0.85
    // give "0.600 (axis 1), 0.850 (axes 1-2)".
    if (std::isfinite(cumulative)) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%s%.3f (%s)", a == 0 ? "" : ", ", cumulative,
                    a == 0 ? "axis 1" : ("axes 1-" + std::to_string(a + 1)).c_str());
      fitLine += buffer;
    }
  }
  if (!fitLine.empty())
    out->summary.push_back("  r2 of the ordination's distances with the original ones: " + fitLine);

  // Each column with each axis, for columns.csv.
  if (!values.empty() && values.size() == rows * columns) {
    Status status = CorrelateColumnsWithAxes(values, rows, columns, scores, control, &out->columnCorrelations);
    if (status.kind() == Status::Kind::kCancelled) return stopped();
    if (!status.ok()) {
      *error = "cannot correlate the columns with the axes: " + status.message();
      return 1;
    }
  }
  // The axes and column results are complete by now; the rest needs variables and at least one
  // axis.
  if (!env || axisCount == 0) return 0;

  const std::vector<int32_t> fitAxes = FitAxes(axes, axisCount);
  out->envCsv = "variable" + AxisHeader("r", axisCount) + AxisHeader("tau", axisCount) +
                ",vector1,vector2,r2_fit,p\n";
  std::string factors = "variable,level" + AxisHeader("axis", axisCount) + ",r2,p\n";
  bool anyFactor = false, anyVector = false;
  for (const EnvVariable& variable : env->variables) {
    if (variable.numeric) {
      // The correlations cover every axis, whereas the vector is fitted on the plotted axes in
      // fitAxes alone.
      AxisCorrelations correlations = CorrelateWithAxes(variable.values, scores);
      VectorFit fit;
      Status status = FitVector(scores, fitAxes, variable.values, permutations, control, &fit);
      if (status.kind() == Status::Kind::kCancelled) return stopped();
      if (!status.ok()) {
        *error = "cannot fit " + variable.name + ": " + status.message();
        return 1;
      }
      std::string line = CsvNameField(variable.name, csvSafe);
      for (float r : correlations.pearson) line += "," + Cell(r);
      for (float tau : correlations.kendall) line += "," + Cell(tau);
      // A fit on one axis has a single direction component, so vector2 is NA and the line keeps
      // its number of cells.
      line += "," + Cell(fit.direction[0]) + "," + (fit.direction.size() > 1 ? Cell(fit.direction[1]) : "NA");
      line += "," + Cell(fit.r2) + "," + Cell(fit.p) + "\n";
      out->envCsv += line;
      anyVector = true;
    } else {
      FactorFit fit;
      Status status = FitFactor(scores, fitAxes, variable.texts, permutations, control, &fit);
      if (status.kind() == Status::Kind::kCancelled) return stopped();
      // Unlike a failed vector fit, this skips the one variable and goes on with the next.
      if (!status.ok()) {
        out->warnings.push_back("no fit of the factor " + variable.name + ": " + status.message());
        continue;
      }
      anyFactor = true;
      // One line per level. The r2 and p belong to the whole factor, so three levels repeat them
      // three times.
      for (size_t l = 0; l < fit.levels.size(); ++l) {
        std::string line = CsvNameField(variable.name, csvSafe) + "," + CsvNameField(fit.levels[l], csvSafe);
        for (float c : fit.centroids[l]) line += "," + Cell(c);
        line += "," + Cell(fit.r2) + "," + Cell(fit.p) + "\n";
        factors += line;
      }
    }
  }
  // Both texts start with a header, so they are kept only if a variable of their kind was fitted;
  // otherwise the output is an empty string, not a lone header.
  if (anyFactor) out->envFactorsCsv = factors;
  if (!anyVector) out->envCsv.clear();
  return 0;
}

// The row scores are passed in every case; the column scores only with `columnScores`, and
// otherwise `columns.present` is not set.
int RenderRunFigure(const Result& result, const std::string& title, const EnvTable* env,
                    const FigureOptions& options, PlotAxes axes, bool columnScores,
                    PlotDrawing* drawing, FigureReport* figure, std::string* error) {
  FigureScores rows, columns;
  rows.names = result.rowNames;
  rows.shortNames = result.rowLabels;
  rows.axes = RowScores(result);
  rows.present = true;
  if (columnScores) {
    columns.names = result.columnNames;
    columns.shortNames = result.columnLabels;
    for (const AxisResult& axis : result.axes) columns.axes.push_back(axis.columnScores);
    columns.present = true;
  }
  // Works on a copy, so the caller's options keep their own plotAxes. The text is rebuilt from the
  // parsed axes: x = 1, y = 3 gives "1,3", y = 0 gives "1", and axes that were not given leave it
  // empty.
  FigureOptions drawn = options;
  drawn.plotAxes = axes.given ? std::to_string(axes.x) + (axes.y > 0 ? "," + std::to_string(axes.y) : "") : "";
  return BuildFigure(ParseReport(result.report), title, rows, columns, env, drawn, true, drawing, figure, error);
}

}  // namespace bcpolar::host
