#include "ordination_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "plot_labels.h"
#include "text_checks.h"

namespace bcpolar::host {

namespace {

constexpr const char* kRowColour = "#1f5fa8";
constexpr const char* kRowLabelColour = "#17314f";
constexpr const char* kColumnColour = "#c2401c";
constexpr const char* kColumnLabelColour = "#8f2a0e";

std::string Num(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// Length of the character at text[i] when it is well-formed UTF-8 and
// allowed in XML, or 0: whatever the names hold, the document stays
// well-formed.
size_t Utf8Length(const std::string& text, size_t i) {
  const size_t length = Utf8CharacterLength(text, i);
  if (length == 0 || !IsXmlCharacter(Utf8CodePoint(text, i, length))) return 0;
  return length;
}

// The range [low, high] of the finite values, or [-1, 1] when there are none.
void Range(const std::vector<const std::vector<double>*>& series, double* low, double* high) {
  *low = INFINITY;
  *high = -INFINITY;
  for (const std::vector<double>* values : series)
    for (double v : *values)
      if (std::isfinite(v)) {
        *low = std::min(*low, v);
        *high = std::max(*high, v);
      }
  if (!std::isfinite(*low)) *low = -1, *high = 1;
  if (*high - *low < 1e-9) *low -= 0.5, *high += 0.5;
}

// Tick spacing of 1, 2 or 5 times a power of ten giving about `count` ticks.
double TickStep(double span, int count) {
  double raw = span / count;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  double fraction = raw / power;
  return (fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10) * power;
}

std::string TickLabel(double value, double step) {
  int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value) < step * 1e-6 ? 0.0 : value);
  return buffer;
}

std::string AxisTitle(int axis, const std::string& percent) {
  std::string title = "Axis " + std::to_string(axis);
  if (!percent.empty()) title += " (" + percent + "% of the original distance matrix)";
  return title;
}

// Sizes that keep a plot of a few points and one of hundreds readable.
// Names shrink only down to a size that can still be read: placement keeps
// them apart, and where they would crowd it leaves some out instead.
struct Scale {
  double font;
  double marker;
};

Scale ScaleFor(size_t points) {
  double font = points <= 40 ? 12.0 : std::max(8.0, 12.0 - 1.5 * std::log2(points / 40.0));
  double marker = points <= 40 ? 4.0 : std::max(2.2, 4.0 - 0.6 * std::log2(points / 40.0));
  return {font, marker};
}

// Above this many points a name that finds no free place is left out; in
// smaller plots every name is shown, where it overlaps least if need be.
constexpr size_t kMostPointsAllNamed = 150;

// The white edge drawn behind names so that grid and leader lines do not
// run through their letters.
constexpr const char* kHalo =
    " stroke=\"white\" stroke-width=\"2\" stroke-linejoin=\"round\" paint-order=\"stroke\"";

// The line under the plot that says how many names were left out.
std::string OmittedNote(size_t omitted, size_t points, double x, double y) {
  if (omitted == 0) return "";
  return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" font-size=\"11\" fill=\"#666\">" +
         "names of " + std::to_string(omitted) + " of " + std::to_string(points) +
         " points left out where they would overlap</text>\n";
}

std::string Triangle(double x, double y, double r) {
  return "<polygon points=\"" + Num(x) + "," + Num(y - r * 1.2) + " " + Num(x - r * 1.1) + "," +
         Num(y + r * 0.8) + " " + Num(x + r * 1.1) + "," + Num(y + r * 0.8) + "\"/>\n";
}

double LegendWidth(const PlotRequest& request, double font) {
  size_t longest = std::max(request.rowLegend.size(),
                            request.columns.names.empty() ? size_t{0} : request.columnLegend.size());
  return 0.62 * font * static_cast<double>(longest) + 36;
}

// The key of the two layers, its top left corner at (left, y).
void Legend(const PlotRequest& request, double left, double y, double font, std::string* svg) {
  bool columns = !request.columns.names.empty();
  double height = columns ? 2.6 * font + 14 : 1.3 * font + 12;
  double width = LegendWidth(request, font);
  double x = left + width;
  *svg += "<g class=\"legend\" font-size=\"" + Num(font) + "\">\n";
  *svg += "<rect x=\"" + Num(x - width) + "\" y=\"" + Num(y) + "\" width=\"" + Num(width) +
          "\" height=\"" + Num(height) + "\" fill=\"white\" fill-opacity=\"0.85\" stroke=\"#999\"/>\n";
  double cy = y + 6 + 0.65 * font;
  *svg += "<circle cx=\"" + Num(x - width + 12) + "\" cy=\"" + Num(cy) + "\" r=\"4\" fill=\"" +
          kRowColour + "\"/>\n";
  *svg += "<text x=\"" + Num(x - width + 22) + "\" y=\"" + Num(cy + font * 0.35) + "\">" +
          XmlText(request.rowLegend) + "</text>\n";
  if (columns) {
    cy += 1.3 * font;
    *svg += "<g fill=\"" + std::string(kColumnColour) + "\">" + Triangle(x - width + 12, cy, 4) +
            "</g>\n";
    *svg += "<text x=\"" + Num(x - width + 22) + "\" y=\"" + Num(cy + font * 0.35) +
            "\" font-style=\"italic\">" + XmlText(request.columnLegend) + "</text>\n";
  }
  *svg += "</g>\n";
}

std::string Header(double width, double height) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + Num(width) +
         "\" height=\"" + Num(height) + "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) +
         "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

std::string TitleText(const PlotRequest& request, double width) {
  if (request.title.empty()) return "";
  return "<text x=\"" + Num(width / 2) + "\" y=\"30\" font-size=\"16\" font-weight=\"bold\" "
         "text-anchor=\"middle\">" + XmlText(request.title) + "</text>\n";
}

std::string RenderScatter(const PlotRequest& request) {
  const size_t points = request.rows.names.size() + request.columns.names.size();
  const Scale scale = ScaleFor(points);
  const double side = std::clamp(480.0 + 32.0 * std::sqrt(static_cast<double>(points)), 560.0, 1400.0);
  const double left = 80, top = 56, bottom = 70;
  const double right = LegendWidth(request, 12) + 28;
  const double width = left + side + right, height = top + side + bottom;

  double xLow, xHigh, yLow, yHigh;
  Range({&request.rows.x, &request.columns.x}, &xLow, &xHigh);
  Range({&request.rows.y, &request.columns.y}, &yLow, &yHigh);
  // One scale for both axes: distances in the diagram are those of the scores.
  double span = std::max(xHigh - xLow, yHigh - yLow) * 1.12;
  double xMid = (xLow + xHigh) / 2, yMid = (yLow + yHigh) / 2;
  double x0 = xMid - span / 2, y0 = yMid - span / 2;
  auto px = [&](double v) { return left + (v - x0) / span * side; };
  auto py = [&](double v) { return top + side - (v - y0) / span * side; };

  std::string svg = Header(width, height);
  svg += TitleText(request, width);
  svg += "<rect x=\"" + Num(left) + "\" y=\"" + Num(top) + "\" width=\"" + Num(side) +
         "\" height=\"" + Num(side) + "\" fill=\"none\" stroke=\"#444\"/>\n";
  // Ticks and grid.
  double step = TickStep(span, 6);
  svg += "<g class=\"ticks\" font-size=\"11\" fill=\"#333\">\n";
  for (double t = std::ceil(x0 / step) * step; t <= x0 + span + 1e-12; t += step) {
    double x = px(t);
    svg += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(top) + "\" x2=\"" + Num(x) + "\" y2=\"" +
           Num(top + side) + "\" stroke=\"#e4e4e4\"/>\n";
    svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(top + side + 16) + "\" text-anchor=\"middle\">" +
           TickLabel(t, step) + "</text>\n";
  }
  for (double t = std::ceil(y0 / step) * step; t <= y0 + span + 1e-12; t += step) {
    double y = py(t);
    svg += "<line x1=\"" + Num(left) + "\" y1=\"" + Num(y) + "\" x2=\"" + Num(left + side) +
           "\" y2=\"" + Num(y) + "\" stroke=\"#e4e4e4\"/>\n";
    svg += "<text x=\"" + Num(left - 6) + "\" y=\"" + Num(y + 4) + "\" text-anchor=\"end\">" +
           TickLabel(t, step) + "</text>\n";
  }
  svg += "</g>\n";
  svg += "<text x=\"" + Num(left + side / 2) + "\" y=\"" + Num(top + side + 44) +
         "\" font-size=\"14\" text-anchor=\"middle\">" +
         XmlText(AxisTitle(request.axisX, request.percentX)) + "</text>\n";
  svg += "<text transform=\"translate(" + Num(left - 52) + "," + Num(top + side / 2) +
         ") rotate(-90)\" font-size=\"14\" text-anchor=\"middle\">" +
         XmlText(AxisTitle(request.axisY, request.percentY)) + "</text>\n";

  // Every drawable point of both layers, columns first so that the sample
  // units are drawn over them. A name that had to cover marks stays under
  // the marks drawn after it, so no point disappears beneath a name.
  struct Point {
    double x, y;
    const std::string* name;
    bool columns;
  };
  std::vector<Point> drawable;
  auto collect = [&](const PlotLayer& data, bool columns) {
    for (size_t k = 0; k < data.names.size() && k < data.x.size() && k < data.y.size(); ++k)
      if (std::isfinite(data.x[k]) && std::isfinite(data.y[k]))
        drawable.push_back({px(data.x[k]), py(data.y[k]), &data.names[k], columns});
  };
  collect(request.columns, true);
  collect(request.rows, false);

  // The names of the smaller layer are placed first: each of them tells
  // more (a few species among hundreds of plots, or the reverse). When it
  // is small enough to name every point, none of its names is left out:
  // where the other layer's marks leave no room, a name covers some.
  bool columnsFirst = request.columns.names.size() < request.rows.names.size();
  size_t firstCount = columnsFirst ? request.columns.names.size() : request.rows.names.size();
  const bool mayDrop = drawable.size() > kMostPointsAllNamed;
  std::vector<LabelledMark> marks;
  for (const Point& point : drawable) {
    LabelledMark mark;
    mark.x = point.x;
    mark.y = point.y;
    mark.radius = point.columns ? scale.marker * 1.2 : scale.marker;  // a triangle's tip
    mark.width = EstimatedTextWidth(*point.name, scale.font, point.columns);
    mark.height = kTextHeight * scale.font;
    mark.group = point.columns == columnsFirst ? 0 : 1;
    mark.mustShow = !mayDrop || (mark.group == 0 && firstCount <= kMostPointsAllNamed);
    marks.push_back(mark);
  }
  std::vector<PlacedLabel> placed = PlaceLabels(marks, {left, top, left + side, top + side}, mayDrop);

  std::string leaders, markers[2], labels[2];
  size_t omitted = 0;
  for (size_t k = 0; k < drawable.size(); ++k) {
    const Point& point = drawable[k];
    markers[point.columns] += point.columns ? Triangle(point.x, point.y, scale.marker)
                                            : "<circle cx=\"" + Num(point.x) + "\" cy=\"" +
                                                  Num(point.y) + "\" r=\"" + Num(scale.marker) +
                                                  "\"/>\n";
    const PlacedLabel& label = placed[k];
    if (!label.shown) {
      ++omitted;
      continue;
    }
    if (label.leader)
      leaders += "<line x1=\"" + Num(label.fromX) + "\" y1=\"" + Num(label.fromY) + "\" x2=\"" +
                 Num(label.toX) + "\" y2=\"" + Num(label.toY) + "\"/>\n";
    // Slanted letters lean past their box on the left: start a little in.
    double textX = label.box.left + (point.columns ? 0.05 * scale.font : 0);
    labels[point.columns] += "<text x=\"" + Num(textX) + "\" y=\"" +
                             Num(label.box.top + kTextAscent * scale.font) + "\">" +
                             XmlText(*point.name) + "</text>\n";
  }
  if (!leaders.empty())
    svg += "<g class=\"leaders\" stroke=\"#8c8c8c\" stroke-width=\"0.7\">\n" + leaders + "</g>\n";
  auto layer = [&](bool columns) {
    const char* colour = columns ? kColumnColour : kRowColour;
    const char* labelColour = columns ? kColumnLabelColour : kRowLabelColour;
    svg += std::string("<g class=\"") + (columns ? "columns" : "rows") + "\">\n";
    svg += std::string("<g fill=\"") + colour + "\" fill-opacity=\"0.85\">\n" + markers[columns] +
           "</g>\n";
    svg += std::string("<g fill=\"") + labelColour + "\" font-size=\"" + Num(scale.font) + "\"" +
           (columns ? " font-style=\"italic\"" : "") + kHalo + ">\n" + labels[columns] +
           "</g>\n</g>\n";
  };
  if (!request.columns.names.empty()) layer(true);
  layer(false);
  svg += OmittedNote(omitted, drawable.size(), left, height - 12);
  Legend(request, left + side + 14, top, 12, &svg);
  svg += "</svg>\n";
  return svg;
}

// The names of one line of a strip plot, written upward. Where marks
// crowd, names move aside along the line and stand on leader lines.
struct StripNames {
  std::vector<double> markX;
  std::vector<const std::string*> names;
  std::vector<double> nameX;  // NaN: left out
  double lift = 0;            // height of the leaders; 0 when no name moved
  double room = 0;            // height the names take above the line
  size_t omitted = 0;
};

StripNames LayOutStrip(const PlotLayer& data, const std::function<double(double)>& px,
                       const Scale& scale, double low, double high, bool italic) {
  StripNames strip;
  for (size_t k = 0; k < data.names.size() && k < data.x.size(); ++k)
    if (std::isfinite(data.x[k])) strip.markX.push_back(px(data.x[k])), strip.names.push_back(&data.names[k]);
  strip.nameX = SpreadAlongLine(strip.markX, 1.2 * scale.font, low, high);
  double longest = 0, moved = 0;
  for (size_t k = 0; k < strip.names.size(); ++k) {
    if (!std::isfinite(strip.nameX[k])) {
      ++strip.omitted;
      continue;
    }
    moved = std::max(moved, std::fabs(strip.nameX[k] - strip.markX[k]));
    longest = std::max(longest, EstimatedTextWidth(*strip.names[k], scale.font, italic));
  }
  // Leaders rise more steeply the farther names had to move.
  if (moved > 0.5) strip.lift = std::clamp(0.5 * moved, 10.0, 40.0);
  // Very long names are allowed to run into the margin above.
  strip.room = strip.lift + scale.marker + 3 + std::min(longest, 400.0) + 6;
  return strip;
}

// One axis: the sample units on one line, the column scores on a second,
// names written upward from their marks.
std::string RenderStrip(const PlotRequest& request) {
  const bool columns = !request.columns.names.empty();
  const size_t points = std::max(request.rows.names.size(), request.columns.names.size());
  const Scale scale = ScaleFor(points);
  const double spacing = 1.2 * scale.font;
  const double length = std::clamp(240.0 + spacing * static_cast<double>(points), 640.0, 2400.0);
  const double left = 60, top = 56;
  const double right = LegendWidth(request, 12) + 40;

  double low, high;
  Range({&request.rows.x, &request.columns.x}, &low, &high);
  double span = (high - low) * 1.08, x0 = (low + high) / 2 - span / 2;
  std::function<double(double)> px = [&](double v) { return left + (v - x0) / span * length; };

  StripNames rowNames =
      LayOutStrip(request.rows, px, scale, left + spacing / 2, left + length - spacing / 2, false);
  StripNames columnNames;
  if (columns)
    columnNames = LayOutStrip(request.columns, px, scale, left + spacing / 2,
                              left + length - spacing / 2, true);
  const double rowLine = top + std::max(rowNames.room, 60.0);
  const double columnLine = columns ? rowLine + 30 + columnNames.room : rowLine;
  const double axisLine = columnLine + 24;
  const double width = left + length + right, height = axisLine + 76;

  std::string svg = Header(width, height);
  svg += TitleText(request, width);
  double step = TickStep(span, 8);
  svg += "<line x1=\"" + Num(left) + "\" y1=\"" + Num(axisLine) + "\" x2=\"" + Num(left + length) +
         "\" y2=\"" + Num(axisLine) + "\" stroke=\"#444\"/>\n<g class=\"ticks\" font-size=\"11\" fill=\"#333\">\n";
  for (double t = std::ceil(x0 / step) * step; t <= x0 + span + 1e-12; t += step) {
    double x = px(t);
    svg += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(axisLine) + "\" x2=\"" + Num(x) + "\" y2=\"" +
           Num(axisLine + 5) + "\" stroke=\"#444\"/>\n";
    svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(axisLine + 18) + "\" text-anchor=\"middle\">" +
           TickLabel(t, step) + "</text>\n";
  }
  svg += "</g>\n<text x=\"" + Num(left + length / 2) + "\" y=\"" + Num(axisLine + 44) +
         "\" font-size=\"14\" text-anchor=\"middle\">" +
         XmlText(AxisTitle(request.axisX, request.percentX)) + "</text>\n";

  auto strip = [&](const StripNames& names, double line, bool isColumns) {
    const char* colour = isColumns ? kColumnColour : kRowColour;
    svg += "<line x1=\"" + Num(left) + "\" y1=\"" + Num(line) + "\" x2=\"" + Num(left + length) +
           "\" y2=\"" + Num(line) + "\" stroke=\"#bbb\"/>\n";
    const double base = line - scale.marker - 3 - names.lift;
    std::string markers, labels, leaders;
    for (size_t k = 0; k < names.markX.size(); ++k) {
      double x = names.markX[k];
      markers += isColumns ? Triangle(x, line, scale.marker)
                           : "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(line) + "\" r=\"" +
                                 Num(scale.marker) + "\"/>\n";
      double nameX = names.nameX[k];
      if (!std::isfinite(nameX)) continue;
      if (names.lift > 0)
        leaders += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(line - scale.marker * 1.3 - 1) +
                   "\" x2=\"" + Num(nameX) + "\" y2=\"" + Num(base + 1) + "\"/>\n";
      // The letters of an upright name lie mostly left of its baseline.
      labels += "<text transform=\"translate(" + Num(nameX + 0.28 * scale.font) + "," + Num(base) +
                ") rotate(-90)\">" + XmlText(*names.names[k]) + "</text>\n";
    }
    if (!leaders.empty())
      svg += "<g class=\"leaders\" stroke=\"#8c8c8c\" stroke-width=\"0.7\">\n" + leaders + "</g>\n";
    svg += std::string("<g class=\"") + (isColumns ? "columns" : "rows") + "\">\n<g fill=\"" +
           colour + "\" fill-opacity=\"0.85\">\n" + markers + "</g>\n<g fill=\"" +
           (isColumns ? kColumnLabelColour : kRowLabelColour) + "\" font-size=\"" +
           Num(scale.font) + "\"" + (isColumns ? " font-style=\"italic\"" : "") + ">\n" + labels +
           "</g>\n</g>\n";
  };
  strip(rowNames, rowLine, false);
  if (columns) strip(columnNames, columnLine, true);
  Legend(request, left + length + 20, top, 12, &svg);
  svg += OmittedNote(rowNames.omitted + columnNames.omitted,
                     rowNames.markX.size() + columnNames.markX.size(), left, height - 12);
  svg += "</svg>\n";
  return svg;
}

}  // namespace

std::string XmlText(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8Length(text, i);
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (length == 0 || (length == 1 && (c < 0x20 || c == 0x7F))) {
      out += '?';
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '\'') {
      out += "&apos;";
    } else {
      out += static_cast<char>(c);
    }
    i += length;
  }
  return out;
}

std::string RenderOrdinationSvg(const PlotRequest& request) {
  return request.axisY == 0 ? RenderStrip(request) : RenderScatter(request);
}

}  // namespace bcpolar::host
