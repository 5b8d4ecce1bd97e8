/*
 * Turns the scores and report of a run into an SVG plot of one or two axes. DrawRunPlot loads and
 * parses the files, then hands them to RenderRunPlot, which also serves callers that hold the data
 * in memory. RenderRunPlot works out how many axes have scores, lets FitPlotAxes adjust the
 * choice, and only then picks the coordinates. Axis numbers count from 1 throughout, and y = 0
 * stands for a strip.
 */
#include "plot_command.h"

#include <algorithm>
#include <charconv>

#include "file_io.h"
#include "ordination_plot.h"
#include "run_outputs.h"

namespace bcpolar::host {

namespace {

// The number must use up the whole text, so "2x", " 2" and an empty string fail, as does a value
// too large for int. A minus sign is accepted here; the range is left to ParsePlotAxes.
bool ParseAxisNumber(const std::string& text, int* value) {
  auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && status == std::errc() && end == text.data() + text.size();
}

// Axis 1 is index 0 of a mark's scores. The axes must already lie within the scores held, which
// FitPlotAxes sees to, as nothing is checked here. A strip puts its marks at y = 0.
PlotLayer Layer(const GraphFile& graph, int axisX, int axisY) {
  PlotLayer layer;
  layer.names = graph.names;
  for (size_t k = 0; k < graph.names.size(); ++k) {
    layer.x.push_back(graph.scores[k][static_cast<size_t>(axisX - 1)]);
    layer.y.push_back(axisY > 0 ? graph.scores[k][static_cast<size_t>(axisY - 1)] : 0.0);
  }
  return layer;
}

}  // namespace

int ParsePlotAxes(const std::string& text, PlotAxes* axes, std::string* error) {
  PlotAxes parsed;
  parsed.given = true;
  size_t comma = text.find(',');
  // Without a comma, substr takes the whole text. "1," fails on its empty second part and "1,2,3"
  // on the leftover ",3".
  bool ok = ParseAxisNumber(text.substr(0, comma), &parsed.x);
  if (comma == std::string::npos)
    parsed.y = 0;
  else
    ok = ok && ParseAxisNumber(text.substr(comma + 1), &parsed.y);
  // y is checked only after a comma, because the 0 of a strip is outside the range a typed axis
  // may have.
  if (!ok || parsed.x < 1 || parsed.x > kMaxGraphAxes || (comma != std::string::npos &&
      (parsed.y < 1 || parsed.y > kMaxGraphAxes || parsed.y == parsed.x))) {
    *error = "invalid --plot-axes \"" + text +
             "\"; valid: two different axes I,J or one axis I, each 1 to 6";
    return 1;
  }
  *axes = parsed;
  return 0;
}

int FitPlotAxes(int available, bool fallBack, PlotAxes* axes, std::string* note,
                std::string* error) {
  if (available < 1) {
    *error = "the run extracted no axis, so there is nothing to plot";
    return 1;
  }
  const int highest = std::max(axes->x, axes->y);
  if (highest > available) {
    const std::string have = available == 1 ? "1 axis" : std::to_string(available) + " axes";
    if (!fallBack) {
      *error = "the run has " + have + " to plot; --plot-axes asks for axis " +
               std::to_string(highest);
      return 1;
    }
    *note = "the run has " + have + "; plotting " + (available == 1 ? "axis 1" : "axes 1 and 2");
    // Both axes are replaced, even if one could be drawn: 3,5 with 4 axes available becomes 1,2.
    axes->x = 1;
    axes->y = available == 1 ? 0 : 2;
  } else if (available == 1 && !axes->given) {
    axes->y = 0;  // one axis: a strip
  }
  return 0;
}

int DrawRunPlot(const std::string& runDirectory, const std::string& svgPath, PlotAxes axes,
                bool fallBack, std::string* drawn, std::string* note, std::string* error) {
  note->clear();
  std::string report, rowText, columnText;
  if (ReadWholeFile(JoinPath(runDirectory, "RESULT.TXT"), &report, error) != 0 ||
      ReadWholeFile(JoinPath(runDirectory, "GRAPHROW.GPH"), &rowText, error) != 0) {
    *error += " (is " + runDirectory + " the output directory of a finished run?)";
    return 1;
  }
  ReportSummary summary = ParseReport(report);
  GraphFile rows, columns;
  if (ParseGraphFile(rowText, &rows, error) != 0) {
    *error = "GRAPHROW.GPH: " + *error;
    return 1;
  }
  std::string columnError;
  // A missing column file is allowed, so its read error goes into a separate string and leaves
  // *error alone. A file that can be read but not parsed still fails the call.
  bool haveColumns =
      ReadWholeFile(JoinPath(runDirectory, "GRAPHCOL.GPH"), &columnText, &columnError) == 0;
  if (haveColumns && ParseGraphFile(columnText, &columns, error) != 0) {
    *error = "GRAPHCOL.GPH: " + *error;
    return 1;
  }
  std::string svg;
  if (RenderRunPlot(summary, rows, haveColumns ? &columns : nullptr, axes, fallBack, &svg, drawn,
                    note, error) != 0)
    return 1;
  // Writing comes last, so a failure in reading or rendering leaves svgPath untouched.
  return WriteWholeFile(svgPath, svg, error);
}

int RenderRunPlot(const ReportSummary& summary, const GraphFile& rows, const GraphFile* columns,
                  PlotAxes axes, bool fallBack, std::string* svg, std::string* drawn,
                  std::string* note, std::string* error) {
  note->clear();
  const bool haveColumns = columns != nullptr;
  // Score columns past the axes actually extracted carry no scores.
  int available = static_cast<int>(rows.axisCount());
  // The smallest count wins: 6 row axes, 4 calculated and 3 column axes leave 3. Layer indexes
  // both score tables with the same axes, so neither may be shorter.
  if (summary.completed) available = std::min(available, summary.axesCalculated);
  if (haveColumns) available = std::min(available, static_cast<int>(columns->axisCount()));
  if (FitPlotAxes(available, fallBack, &axes, note, error) != 0) return 1;

  PlotRequest request;
  request.title = rows.title;
  request.axisX = axes.x;
  request.axisY = axes.y;
  request.percentX = AxisPercent(summary, axes.x);
  request.percentY = axes.y > 0 ? AxisPercent(summary, axes.y) : "";
  // An empty kind leaves the legend as PlotRequest set it up.
  if (!summary.rowKind.empty()) request.rowLegend = summary.rowKind;
  if (!summary.columnKind.empty()) request.columnLegend = summary.columnKind;
  request.rows = Layer(rows, axes.x, axes.y);
  if (haveColumns) request.columns = Layer(*columns, axes.x, axes.y);
  *drawn = axes.y > 0 ? "axes " + std::to_string(axes.x) + " and " + std::to_string(axes.y)
                      : "axis " + std::to_string(axes.x);
  *svg = RenderOrdinationSvg(request);
  return 0;
}

}  // namespace bcpolar::host
