// The plot of a single axis: the sample units on one line, the column
// scores on a second, names written upward from their marks.
#include <algorithm>
#include <cmath>
#include <functional>

#include "figure_text.h"
#include "ordination_plot.h"
#include "plot_labels.h"
#include "plot_style.h"

namespace bcpolar::host {

using plot::Num;

namespace {

constexpr double kStripFont = 8;
constexpr double kStripMarker = 2.8;

// The names of one line, written upward. Where marks crowd, names move
// aside along the line and stand on leader lines.
struct StripNames {
  // index, markX and nameX run in parallel, one entry per finite point. index leads back to the
  // name, the group and the id in the request.
  std::vector<size_t> index;  // into the layer
  std::vector<double> markX;
  std::vector<double> nameX;  // NaN: left out
  double lift = 0;            // height of the leaders; 0 when no name moved
  // Includes the leaders and the mark, so the caller can place a line by adding this to the y of
  // whatever stands above it.
  double room = 0;            // height the names take above the line
  size_t omitted = 0;
};

// px turns a score into a page x; low and high are page positions too, the limits for the names.
// Marks stay where px puts them, and only names may move.
StripNames LayOutStrip(const PlotLayer& data, const LabelChoice& choice,
                       const std::function<double(double)>& px, double low, double high, bool italic) {
  StripNames strip;
  // Stopping at the shorter of names and x keeps both lookups in range when the two differ in
  // length.
  for (size_t k = 0; k < data.names.size() && k < data.x.size(); ++k)
    if (std::isfinite(data.x[k])) strip.index.push_back(k), strip.markX.push_back(px(data.x[k]));
  // NaN throughout means no names, so the early return for kNone still leaves the marks to be
  // drawn, and its omitted count stays 0.
  strip.nameX.assign(strip.markX.size(), NAN);
  if (choice.mode == LabelChoice::kNone) {
    strip.room = kStripMarker + 6;
    return strip;
  }
  // top:N names the marks farthest from the middle of the axis.
  std::vector<double> positions = strip.markX;
  // Distances are taken on the page; px is linear, so they rank as the scores would. With marks at
  // 10, 50, 90 and 130 and top 2, the mean is 70, the distances are 60, 20, 20 and 60, and the
  // middle two become NaN. The stable sort settles ties by layer order.
  if (choice.mode == LabelChoice::kTop && !positions.empty()) {
    double mean = 0;
    for (double x : positions) mean += x;
    mean /= static_cast<double>(positions.size());
    std::vector<size_t> order(positions.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return std::fabs(positions[a] - mean) > std::fabs(positions[b] - mean);
    });
    for (size_t i = static_cast<size_t>(choice.top); i < order.size(); ++i) positions[order[i]] = NAN;
  }
  strip.nameX = SpreadAlongLine(positions, 1.25 * kStripFont, low, high);
  double longest = 0, moved = 0;
  for (size_t k = 0; k < strip.markX.size(); ++k) {
    if (!std::isfinite(strip.nameX[k])) {
      // Counts a name only if it was wanted but found no place; those ruled out by top:N already
      // have a NaN position and add 0.
      strip.omitted += std::isfinite(positions[k]);
      continue;
    }
    moved = std::max(moved, std::fabs(strip.nameX[k] - strip.markX[k]));
    longest = std::max(longest, MeasureFigureText(data.names[strip.index[k]], kStripFont, italic).width);
  }
  // Shifts of up to half a point get no leaders. Otherwise the leaders rise by half the largest
  // shift, within 8 to 30 points: a shift of 40 gives 20, a shift of 4 gives 8.
  if (moved > 0.5) strip.lift = std::clamp(0.5 * moved, 8.0, 30.0);
  // The first three terms must match the baseline computed in DrawStrip, or names would run into
  // what is above. A lift of 20 and a longest name of 50 give 81.8 points.
  strip.room = strip.lift + kStripMarker + 3 + std::min(longest, 300.0) + 6;
  return strip;
}

}  // namespace

PlotDrawing DrawStrip(const PlotRequest& request) {
  PlotDrawing drawing;
  const bool columns = !request.columns.names.empty();
  // The layers have separate lines, so only the fuller one decides how much width the names need.
  const size_t points = std::max(request.rows.names.size(), request.columns.names.size());
  const double spacing = 1.25 * kStripFont;
  const double left = 30, top = request.title.empty() ? 14 : 34;
  const double legendRoom = 12 + MeasureFigureText(std::max(request.rowLegend, request.columnLegend,
                                                            [](const std::string& a, const std::string& b) {
                                                              return a.size() < b.size();
                                                            }),
                                                   8.5, true).width + 40;
  // Without a requested width the page grows by 10 points per name, between 7 and 24 inches. With
  // legendRoom at 110, 50 points give 790, while 20 points give 490 and are raised to 504.
  double width = request.widthInches > 0
                     ? request.widthInches * 72
                     : std::clamp(180.0 + spacing * static_cast<double>(points) + legendRoom, 504.0, 1728.0);
  const double length = std::max(72.0, width - left - legendRoom);

  // Both layers share one range, so a row and a column with equal scores stand at the same x.
  double low = INFINITY, high = -INFINITY;
  for (const PlotLayer* layer : {&request.rows, &request.columns})
    for (double v : layer->x)
      if (std::isfinite(v)) low = std::min(low, v), high = std::max(high, v);
  if (!std::isfinite(low)) low = -1, high = 1;
  // A single distinct score would make the span 0 and px divide by it. Scores all at 3 become the
  // range 2.5 to 3.5.
  if (high - low < 1e-9) low -= 0.5, high += 0.5;
  // Leaves 4% of the range free at each end: scores from 0 to 10 give a span of 10.8 starting at
  // -0.4.
  double span = (high - low) * 1.08, x0 = (low + high) / 2 - span / 2;
  std::function<double(double)> px = [&](double v) { return left + (v - x0) / span * length; };

  StripNames rowNames = LayOutStrip(request.rows, request.rowLabels, px, left + spacing / 2,
                                    left + length - spacing / 2, false);
  StripNames columnNames;
  if (columns)
    columnNames = LayOutStrip(request.columns, request.columnLabels, px, left + spacing / 2,
                              left + length - spacing / 2, true);
  // The page is stacked from the top down, each line lying below the room its own names need, so
  // the names must be laid out first.
  const double rowLine = top + std::max(rowNames.room, 40.0);
  const double columnLine = columns ? rowLine + 22 + columnNames.room : rowLine;
  const double axisLine = columnLine + 18;
  // A requested height is raised when too small, since the axis title sits 34 points below the
  // axis.
  const double height = request.heightInches > 0 ? std::max(request.heightInches * 72, axisLine + 50)
                                                 : axisLine + 56;

  std::string& svg = drawing.svg;
  svg = plot::Header(width, height);
  if (!request.title.empty())
    svg += "<text x=\"" + Num(width / 2) + "\" y=\"20\" font-size=\"11\" font-weight=\"bold\" "
           "text-anchor=\"middle\">" + XmlText(request.title) + "</text>\n";
  double step = plot::TickStep(span, 8);
  svg += "<line x1=\"" + Num(left) + "\" y1=\"" + Num(axisLine) + "\" x2=\"" + Num(left + length) +
         "\" y2=\"" + Num(axisLine) + "\" stroke=\"#3a3a3a\" stroke-width=\"0.8\"/>\n"
         "<g class=\"ticks\" font-size=\"7.5\" fill=\"#333\">\n";
  // Starts at the first multiple of step inside the axis: x0 0.7 and step 0.5 give 1.0. The small
  // tolerance keeps a last tick that repeated addition has pushed just past the end.
  for (double t = std::ceil(x0 / step) * step; t <= x0 + span + 1e-12; t += step) {
    double x = px(t);
    svg += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(axisLine) + "\" x2=\"" + Num(x) + "\" y2=\"" +
           Num(axisLine + 4) + "\" stroke=\"#3a3a3a\" stroke-width=\"0.8\"/>\n";
    svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(axisLine + 13) + "\" text-anchor=\"middle\">" +
           plot::TickLabel(t, step) + "</text>\n";
  }
  svg += "</g>\n<text x=\"" + Num(left + length / 2) + "\" y=\"" + Num(axisLine + 34) +
         "\" font-size=\"9.5\" text-anchor=\"middle\">" +
         XmlText(plot::AxisTitle(request.axisX, request.percentX)) + "</text>\n";

  // rowLevel is indexed by row below, so groups count only when it has one entry per row;
  // otherwise the rows are drawn and keyed as a single set.
  const bool grouped = !request.groups.levels.empty() &&
                       request.groups.rowLevel.size() == request.rows.names.size();
  auto strip = [&](const StripNames& names, const PlotLayer& layer, double line, bool isColumns) {
    svg += "<line x1=\"" + Num(left) + "\" y1=\"" + Num(line) + "\" x2=\"" + Num(left + length) +
           "\" y2=\"" + Num(line) + "\" stroke=\"#bbb\" stroke-width=\"0.6\"/>\n";
    const double base = line - kStripMarker - 3 - names.lift;
    // Collected apart because SVG paints in document order: leaders go beneath the marks, and
    // names on top.
    std::string markers, labels, leaders;
    const std::string prefix = isColumns ? "column-" : "row-";
    for (size_t k = 0; k < names.markX.size(); ++k) {
      double x = names.markX[k];
      std::string id = std::to_string(names.index[k]);
      // A row without a level gets -1, which selects the plain row colour and shape 0.
      int level = grouped && !isColumns ? request.groups.rowLevel[names.index[k]] : -1;
      std::string fill = isColumns ? plot::kColumnColour : level >= 0 ? plot::GroupColour(level) : plot::kRowColour;
      if (isColumns)  // a cross, as in the scatter
        markers += "<path id=\"" + prefix + "mark-" + id + "\" d=\"M" + Num(x - kStripMarker) + "," + Num(line) +
                   "H" + Num(x + kStripMarker) + "M" + Num(x) + "," + Num(line - kStripMarker) + "V" +
                   Num(line + kStripMarker) + "\" stroke=\"" + fill + "\" stroke-width=\"1.1\"/>\n";
      else
        markers += plot::Mark(std::max(level, 0), x, line, kStripMarker,
                              "id=\"" + prefix + "mark-" + id + "\" fill=\"" + fill + "\"");
      double nameX = names.nameX[k];
      if (!std::isfinite(nameX)) continue;
      // Once any name on the line has moved, all its names are raised to the same baseline, so
      // those that stayed put get a leader as well.
      if (names.lift > 0)
        leaders += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(line - kStripMarker * 1.3 - 1) +
                   "\" x2=\"" + Num(nameX) + "\" y2=\"" + Num(base + 1) + "\"/>\n";
      // The letters of an upright name lie mostly left of its baseline.
      labels += "<text id=\"" + prefix + "label-" + id + "\" transform=\"translate(" +
                Num(nameX + 0.3 * kStripFont) + "," + Num(base) + ") rotate(-90)\">" +
                XmlText(layer.names[names.index[k]]) + "</text>\n";
    }
    if (!leaders.empty())
      svg += "<g class=\"leaders\" stroke=\"#8c8c8c\" stroke-width=\"0.5\">\n" + leaders + "</g>\n";
    svg += std::string("<g class=\"") + (isColumns ? "columns" : "rows") + "\">\n<g fill-opacity=\"0.9\">\n" +
           markers + "</g>\n<g fill=\"" + (isColumns ? plot::kColumnLabelColour : plot::kTextColour) +
           "\" font-size=\"" + Num(kStripFont) + "\"" + (isColumns ? " font-style=\"italic\"" : "") + ">\n" +
           labels + "</g>\n</g>\n";
  };
  strip(rowNames, request.rows, rowLine, false);
  if (columns) strip(columnNames, request.columns, columnLine, true);
  // The key of the layers (and groups).
  double keyX = left + length + 16, keyY = top + 6;
  svg += "<g class=\"legend\" font-size=\"8.5\">\n";
  auto key = [&](int shape, const std::string& colour, const std::string& text, bool italic) {
    svg += plot::Mark(shape, keyX + 4, keyY, 3, "fill=\"" + colour + "\"");
    svg += "<text x=\"" + Num(keyX + 12) + "\" y=\"" + Num(keyY + 3) + "\"" +
           (italic ? " font-style=\"italic\"" : "") + ">" + XmlText(text) + "</text>\n";
    keyY += 13;
  };
  // With groups, the levels take the place of the rowLegend entry.
  if (grouped)
    for (size_t level = 0; level < request.groups.levels.size(); ++level)
      key(static_cast<int>(level), plot::GroupColour(static_cast<int>(level)), request.groups.levels[level], false);
  else
    key(0, plot::kRowColour, request.rowLegend, false);
  if (columns) {
    svg += "<path d=\"M" + Num(keyX + 1) + "," + Num(keyY) + "H" + Num(keyX + 7) + "M" + Num(keyX + 4) + "," +
           Num(keyY - 3) + "V" + Num(keyY + 3) + "\" stroke=\"" + plot::kColumnColour + "\" stroke-width=\"1.1\"/>\n";
    svg += "<text x=\"" + Num(keyX + 12) + "\" y=\"" + Num(keyY + 3) + "\" font-style=\"italic\">" +
           XmlText(request.columnLegend) + "</text>\n";
  }
  svg += "</g>\n";
  drawing.unlabelled = rowNames.omitted + columnNames.omitted;
  svg += "</svg>\n";
  return drawing;
}

}  // namespace bcpolar::host
