/*
 * Draws the ordination figure of a finished run from the files in its output directory.
 * ExecuteFigure is the command: it checks the options, settles the output path and prints the
 * outcome. DrawRunFigure loads the report, the row and column scores and the environmental table,
 * BuildFigure turns them into a PlotRequest and draws it, and WriteFigure stores the result.
 * Options are checked before any file is read, which is why later parses of the same texts ignore
 * their status. Warnings and counts travel back in the FigureReport.
 */
#include "figure_command.h"

#include <algorithm>
#include <charconv>
#include <random>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "csv_table.h"
#include "figure_file.h"
#include "figure_library.h"
#include "file_io.h"
#include "run_command.h"
#include "run_outputs.h"

namespace bcpolar::host {

namespace fs = std::filesystem;

namespace {

// Reads rows.csv or columns.csv (name,axis1,...; NA for no score) when
// there, otherwise the graph file alone; the graph file gives the short
// names.
int ReadLayer(const std::string& directory, const std::string& csvName, const std::string& graphName,
              bool required, FigureScores* layer, std::string* title, std::string* error) {
  // A file that cannot be read is not an error by itself, so those messages go to `ignored`; only
  // the lack of both files counts, and only for a required layer.
  std::string graphText, csvText, ignored;
  bool haveGraph = ReadWholeFile(JoinPath(directory, graphName), &graphText, &ignored) == 0;
  bool haveCsv = ReadWholeFile(JoinPath(directory, csvName), &csvText, &ignored) == 0;
  if (!haveGraph && !haveCsv) {
    if (!required) return 0;
    *error = "cannot read " + JoinPath(directory, graphName) +
             " (is " + directory + " the output directory of a finished run?)";
    return 1;
  }
  GraphFile graph;
  if (haveGraph && ParseGraphFile(graphText, &graph, error) != 0) {
    *error = graphName + ": " + *error;
    return 1;
  }
  if (title && haveGraph) *title = graph.title;
  layer->present = true;
  if (haveCsv) {
    std::vector<std::vector<std::string>> records;
    std::vector<int> lines;
    char delimiter;
    if (SplitCsvRecords(csvText, &records, &lines, &delimiter, error) != 0 || records.empty()) {
      *error = JoinPath(directory, csvName) + ": " + (records.empty() ? "empty" : *error);
      return 1;
    }
    // The first field of each line is the name, the rest are axes. The scores are stored by axis
    // first and unit second.
    size_t axes = records[0].size() - 1;
    layer->axes.assign(axes, {});
    for (size_t r = 1; r < records.size(); ++r) {
      if (records[r].size() != axes + 1) {
        *error = JoinPath(directory, csvName) + " line " + std::to_string(lines[r]) + ": " +
                 std::to_string(records[r].size()) + " fields, the header has " + std::to_string(axes + 1);
        return 1;
      }
      layer->names.push_back(records[r][0]);
      for (size_t a = 0; a < axes; ++a) {
        double value = NAN;
        // NA or any other text that is not a number becomes NaN and still takes its place, so each
        // axis stays parallel to the names.
        if (!ParseStrictNumber(records[r][a + 1], ',', &value)) value = NAN;
        layer->axes[a].push_back(static_cast<float>(value));
      }
    }
  } else {
    layer->names = graph.names;
    layer->axes.assign(graph.axisCount(), {});
    // The graph file holds the scores by unit, the layer by axis, so the loops swap the two.
    for (const std::vector<double>& scores : graph.scores)
      for (size_t a = 0; a < graph.axisCount(); ++a) layer->axes[a].push_back(static_cast<float>(scores[a]));
  }
  // The graph file's names are used only when there are as many as in the layer; otherwise the
  // full names stand in. shortNames thus matches names in length in either case.
  layer->shortNames = haveGraph && graph.names.size() == layer->names.size() ? graph.names : layer->names;
  return 0;
}

// Axis numbers count from 1, hence the subtraction. axisY 0 means a plot of a single axis, where
// every point gets y = 0.
PlotLayer ToPlotLayer(const FigureScores& layer, int axisX, int axisY, bool shortNames) {
  PlotLayer plot;
  plot.names = shortNames ? layer.shortNames : layer.names;
  for (size_t i = 0; i < layer.names.size(); ++i) {
    plot.x.push_back(layer.axes[static_cast<size_t>(axisX - 1)][i]);
    plot.y.push_back(axisY > 0 ? layer.axes[static_cast<size_t>(axisY - 1)][i] : 0.0);
  }
  return plot;
}

std::string VariableList(const EnvTable& table) {
  std::string list;
  for (const EnvVariable& v : table.variables) list += (list.empty() ? "" : ", ") + v.name;
  return list;
}

}  // namespace

int ResolveSeed(const std::string& text, uint64_t* seed, std::string* error) {
  // Without a text the seed is drawn at random: two draws are joined and reduced below 10^12, so
  // the number has at most 12 digits.
  if (text.empty()) {
    std::random_device device;
    *seed = (static_cast<uint64_t>(device()) << 32 | device()) % 1000000000000ull;
    return 0;
  }
  const char* end = text.data() + text.size();
  auto [stop, status] = std::from_chars(text.data(), end, *seed);
  // from_chars stops at the first character it cannot use, so "12x" parses as 12 with `stop` at
  // the x; only a text used up to its end is accepted. A sign or leading blank fails too.
  if (status != std::errc() || stop != end) {
    *error = "invalid --seed \"" + text + "\"; valid: a whole number from 0 to 18446744073709551615";
    return 1;
  }
  return 0;
}

// The parsed values are thrown away; only whether each text is valid matters here. It reads and
// writes no files, so it can run before any work is done.
int CheckFigureOptions(const FigureOptions& options, std::string* error) {
  LabelChoice choice;
  GroupOutline outline;
  PlotAxes axes;
  FigureFormat format;
  if (!options.plotAxes.empty() && ParsePlotAxes(options.plotAxes, &axes, error) != 0) return 1;
  if (ParseLabelChoice(options.labels, "--labels", &choice, error) != 0) return 1;
  if (ParseLabelChoice(options.columnLabels, "--column-labels", &choice, error) != 0) return 1;
  if (ParseGroupOutline(options.ellipse, &outline, error) != 0) return 1;
  // With an empty path the format is judged alone; the next check judges it together with the
  // output's name.
  if (!options.format.empty() && ChooseFigureFormat("", options.format, &format, error) != 0) return 1;
  if (!options.output.empty() && ChooseFigureFormat(options.output, options.format, &format, error) != 0)
    return 1;
  if (!(options.dpi >= 10 && options.dpi <= 2400)) {
    *error = "invalid --dpi; valid: 10 to 2400 pixels per inch";
    return 1;
  }
  for (double inches : {options.widthInches, options.heightInches})
    if (!(inches == 0 || (inches >= 1 && inches <= 100))) {
      *error = "invalid --width or --height; valid: 1 to 100 inches";
      return 1;
    }
  if (options.permutations < 0 || options.permutations > 1000000) {
    *error = "invalid --permutations; valid: 0 to 1000000";
    return 1;
  }
  uint64_t seed;
  if (!options.seed.empty() && ResolveSeed(options.seed, &seed, error) != 0) return 1;
  return 0;
}

// Returns 1 when the options or the run's files are refused and 2 when the finished figure cannot
// be written; ExecuteFigure relies on the difference.
int DrawRunFigure(const std::string& runDirectory, const FigureOptions& options,
                  const std::string& path, bool fallBack, FigureReport* report, std::string* error) {
  *report = FigureReport();
  report->path = path;
  if (CheckFigureOptions(options, error) != 0) return 1;
  if (!options.groups.empty() && options.envPath.empty()) {
    *error = "--groups names a variable of the environmental table: give it with --env FILE";
    return 1;
  }
  FigureFormat format;
  if (ChooseFigureFormat(path, options.format, &format, error) != 0) return 1;
  std::string reportText;
  if (ReadWholeFile(JoinPath(runDirectory, "RESULT.TXT"), &reportText, error) != 0) {
    *error += " (is " + runDirectory + " the output directory of a finished run?)";
    return 1;
  }
  ReportSummary summary = ParseReport(reportText);
  FigureScores rows, columns;
  std::string title;
  // The row scores are required, the column scores below are not: without them the figure shows
  // the rows alone.
  if (ReadLayer(runDirectory, "rows.csv", "GRAPHROW.GPH", true, &rows, &title, error) != 0) return 1;
  if (ReadLayer(runDirectory, "columns.csv", "GRAPHCOL.GPH", false, &columns, nullptr, error) != 0)
    return 1;
  EnvTable env;
  // Has to follow the reading of the rows, whose names give the order for the environmental table;
  // their short names are accepted in its first column too. If the table cannot be read, the
  // matching is not tried.
  if (!options.envPath.empty() &&
      (ReadEnvTable(options.envPath, &env, error) != 0 ||
       MatchEnvRows(options.envPath, rows.names, &env, error, rows.shortNames) != 0))
    return 1;
  PlotDrawing drawing;
  if (BuildFigure(summary, title, rows, columns, options.envPath.empty() ? nullptr : &env, options,
                  fallBack, &drawing, report, error) != 0)
    return 1;
  // Set again because BuildFigure starts by resetting the whole report.
  report->path = path;
  return WriteFigure(drawing.svg, format, options.dpi, path, error) == 0 ? 0 : 2;
}

int BuildFigure(const ReportSummary& summary, const std::string& title, const FigureScores& rowScores,
                const FigureScores& columnScores, const EnvTable* envTable, const FigureOptions& options,
                bool fallBack, PlotDrawing* result, FigureReport* report, std::string* error) {
  *report = FigureReport();
  // Names are measured, and figures rendered, by the figure library.
  if (LoadedFigureLibrary(error) == nullptr) return 1;
  const FigureScores& rows = rowScores;
  const FigureScores& columns = columnScores;
  PlotAxes axes;
  if (!options.plotAxes.empty() && ParsePlotAxes(options.plotAxes, &axes, error) != 0) return 1;
  // An axis can be drawn only if every source has it. With 3 axes in the row scores, 2 calculated
  // by a completed run and 3 in the column scores, 2 are available.
  int available = static_cast<int>(rows.axes.size());
  if (summary.completed) available = std::min(available, summary.axesCalculated);
  if (columns.present) available = std::min(available, static_cast<int>(columns.axes.size()));
  if (FitPlotAxes(available, fallBack, &axes, &report->note, error) != 0) return 1;
  // The axes that may be drawn, which the fits take.
  const AxisScores rowAxes(rows.axes.begin(),
                           rows.axes.begin() + std::min<size_t>(rows.axes.size(), available));

  PlotRequest request;
  request.title = title;
  request.axisX = axes.x;
  request.axisY = axes.y;
  request.percentX = AxisPercent(summary, axes.x);
  request.percentY = axes.y > 0 ? AxisPercent(summary, axes.y) : "";
  if (!summary.rowKind.empty()) request.rowLegend = summary.rowKind;
  if (!summary.columnKind.empty()) request.columnLegend = summary.columnKind;
  request.rows = ToPlotLayer(rows, axes.x, axes.y, options.shortLabels);
  if (columns.present) request.columns = ToPlotLayer(columns, axes.x, axes.y, options.shortLabels);
  // The status is not looked at: the caller is expected to have passed the options through
  // CheckFigureOptions, as DrawRunFigure does.
  ParseLabelChoice(options.labels, "--labels", &request.rowLabels, error);
  ParseLabelChoice(options.columnLabels, "--column-labels", &request.columnLabels, error);
  request.widthInches = options.widthInches;
  request.heightInches = options.heightInches;
  request.threads = options.threads;
  request.stop = options.stop;

  if (envTable) {
    const EnvTable& env = *envTable;
    // The fits count axes from 0, the plot from 1: axes 1 and 3 become {0, 2}. A plot of one axis
    // fits that axis alone.
    std::vector<int32_t> fitAxes = {axes.x - 1};
    if (axes.y > 0) fitAxes.push_back(axes.y - 1);
    PermutationSettings permutations{0, 1};  // the drawing needs no p-values
    const EnvVariable* groups = nullptr;
    if (!options.groups.empty()) {
      groups = FindEnvVariable(env, options.groups);
      if (!groups) {
        *error = options.envPath + " has no variable \"" + options.groups + "\"; its variables: " +
                 VariableList(env);
        return 1;
      }
      request.groups.title = groups->name;
      request.groups.levels = groups->texts;
      // Sorting and removing repeats gives each level one index and makes the binary search below
      // valid. Cells b, a, b give the levels a, b and the row levels 1, 0, 1.
      std::sort(request.groups.levels.begin(), request.groups.levels.end());
      request.groups.levels.erase(std::unique(request.groups.levels.begin(), request.groups.levels.end()),
                                  request.groups.levels.end());
      for (const std::string& text : groups->texts)
        request.groups.rowLevel.push_back(static_cast<int>(
            std::lower_bound(request.groups.levels.begin(), request.groups.levels.end(), text) -
            request.groups.levels.begin()));
      ParseGroupOutline(options.ellipse, &request.groups.outline, error);
      // 8 colours and 5 shapes make 40 different marks.
      if (request.groups.levels.size() > 40)
        report->warnings.push_back(groups->name + " has " + std::to_string(request.groups.levels.size()) +
                                   " levels: past 40 groups share their colour and shape");
    }
    size_t factorCount = 0;
    // With a single factor its centroids can go by the level alone; with more, the variable's name
    // is put in front to tell them apart.
    for (const EnvVariable& v : env.variables) factorCount += !v.numeric;
    for (const EnvVariable& variable : env.variables) {
      if (variable.numeric) {
        VectorFit fit;
        Status status = FitVector(rowAxes, fitAxes, variable.values, permutations, &fit);
        // A variable that cannot be fitted costs only its own arrow: it becomes a warning and the
        // figure goes on.
        if (!status.ok()) {
          report->warnings.push_back("no vector for " + variable.name + ": " + status.message());
          continue;
        }
        // The arrow's length is the square root of r2: r2 = 0.64 and direction (0.6, 0.8) give
        // length 0.8 and the tip (0.48, 0.64). The max keeps a slightly negative r2 from turning
        // into NaN.
        double length = std::sqrt(std::max(0.0f, fit.r2));
        request.vectors.push_back({variable.name, fit.direction[0] * length,
                                   fitAxes.size() > 1 ? fit.direction[1] * length : 0.0});
      } else {
        FactorFit fit;
        Status status = FitFactor(rowAxes, fitAxes, variable.texts, permutations, &fit);
        if (!status.ok()) {
          report->warnings.push_back("no centroids for " + variable.name + ": " + status.message());
          continue;
        }
        // With groups, the centroids of their factor alone: the others'
        // would crowd the groups' own marks (env.csv has them all).
        bool isGroups = groups == &variable;
        // Comes after the fit, so a factor that is not drawn can still add its warning.
        if (groups && !isGroups) continue;
        for (size_t l = 0; l < fit.levels.size(); ++l) {
          PlotCentroid centroid;
          centroid.name = isGroups || factorCount == 1 ? fit.levels[l] : variable.name + ": " + fit.levels[l];
          // Centroids are indexed by axis number, unlike the vector's direction above, which is
          // indexed by position in fitAxes.
          centroid.x = fit.centroids[l][static_cast<size_t>(axes.x - 1)];
          centroid.y = axes.y > 0 ? fit.centroids[l][static_cast<size_t>(axes.y - 1)] : 0.0;
          // Links the centroid to its group's colour and shape, which needs fit.levels to be in
          // the same sorted order as request.groups.levels; -1 means it belongs to no group.
          centroid.level = isGroups ? static_cast<int>(l) : -1;
          request.centroids.push_back(centroid);
        }
      }
    }
    // A plot of one axis shows neither arrows nor centroids, but the warnings from their fits
    // remain.
    if (axes.y == 0) request.vectors.clear(), request.centroids.clear();
  }

  PlotDrawing drawing = DrawOrdination(request);
  report->drawn = axes.y > 0 ? "axes " + std::to_string(axes.x) + " and " + std::to_string(axes.y)
                             : "axis " + std::to_string(axes.x);
  report->unlabelled = drawing.unlabelled;
  for (const std::string& w : drawing.warnings) report->warnings.push_back(w);
  *result = drawing;
  return 0;
}

// Returns the command's exit status: 0 when the figure is written, 2 when the request is refused,
// 1 when writing fails, or whatever CheckRunToPlot answers if it refuses the run.
int ExecuteFigure(const std::string& runDirectory, const FigureOptions& options) {
  std::string error;
  std::error_code code;
  if (CheckFigureOptions(options, &error) != 0) {
    std::fprintf(stderr, "bcpolar: %s\n", error.c_str());
    return 2;
  }
  if (int refused = CheckRunToPlot(runDirectory); refused != 0) return refused;
  std::string path = options.output;
  if (path.empty()) {
    FigureFormat format = FigureFormat::kSvg;
    if (!options.format.empty()) ChooseFigureFormat("", options.format, &format, &error);
    // Takes the first free number from 2 on: if ordination-2 exists, ordination-3 is used, so a
    // figure without -o replaces nothing and --force plays no part.
    for (int k = 2; path.empty() && k < 100000; ++k) {
      std::string candidate = JoinPath(runDirectory, "ordination-" + std::to_string(k) + FigureExtension(format));
      // symlink_status does not follow links, so a link to a missing file still counts as a name
      // in use.
      if (!fs::exists(fs::symlink_status(candidate, code))) path = candidate;
    }
  } else if (fs::exists(fs::symlink_status(path, code)) && !options.force) {
    std::fprintf(stderr, "bcpolar: %s exists; give --force to replace it, or another -o\n", path.c_str());
    return 2;
  }
  FigureReport report;
  // fallBack is false here, as opposed to being chosen by the caller of DrawRunFigure.
  if (int failed = DrawRunFigure(runDirectory, options, path, false, &report, &error); failed != 0) {
    std::fprintf(stderr, "bcpolar: %s\n", error.c_str());
    // The two codes trade places: DrawRunFigure's 2, a failed write, becomes exit status 1, and
    // its 1, a refusal, becomes 2.
    return failed == 2 ? 1 : 2;  // a figure that cannot be written is a failed command
  }
  for (const std::string& warning : report.warnings)
    std::fprintf(stderr, "bcpolar: warning: %s\n", warning.c_str());
  std::printf("Wrote %s (the plot of %s)\n", path.c_str(), report.drawn.c_str());
  if (report.unlabelled > 0)
    std::printf("%zu names left out where they would overlap (--labels all shows every name)\n",
                report.unlabelled);
  return 0;
}

}  // namespace bcpolar::host
