#include "ordination_plot.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <exception>
#include <functional>
#include <map>
#include <numeric>

#include "bcpolar/interpret.h"
#include "figure_text.h"
#include "plot_labels.h"
#include "plot_legend.h"
#include "plot_style.h"
#include "platform/kept_threads.h"
#include "platform/processors.h"
#include "text_checks.h"

namespace bcpolar::host {

using plot::DrawLegend;
using plot::LegendEntry;
using plot::LegendWidth;
using plot::Num;

// Declared in ordination_strip.cc.
PlotDrawing DrawStrip(const PlotRequest& request);

namespace {

// Length of the character at text[i] when it is well-formed UTF-8 and
// allowed in XML, or 0: whatever the names hold, the document stays
// well-formed.
size_t Utf8Length(const std::string& text, size_t i) {
  const size_t length = Utf8CharacterLength(text, i);
  if (length == 0 || !IsXmlCharacter(Utf8CodePoint(text, i, length))) return 0;
  return length;
}

bool Finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// Sizes that keep a plot of a few points and one of hundreds readable:
// names shrink only down to a size that can still be read in print;
// where they would crowd, auto placement leaves some out instead.
struct Sizes {
  double label;   // font of the names of points
  double marker;  // radius of a mark
};

// The size of the numbers along the axes.
constexpr double kTickFont = 7.5;

Sizes SizesFor(size_t points) {
  if (points <= 60) return {8.0, 2.8};
  double steps = std::log2(static_cast<double>(points) / 60.0);
  return {std::max(6.0, 8.0 - 0.7 * steps), std::max(1.5, 2.8 - 0.45 * steps)};
}

// Elements that may share their style attributes: in the compact form each
// run of elements with the same style goes into one <g> that carries it,
// otherwise the elements carry it themselves and are written as they come.
class StyleRuns {
 public:
  void Add(bool compact, const std::string& style, const std::string& element) {
    if (compact && (!open_ || style != style_)) {
      if (open_) text_ += "</g>\n";
      text_ += "<g " + style + ">\n";
      style_ = style;
      open_ = true;
    }
    text_ += element;
  }
  bool empty() const { return text_.empty(); }
  // The elements, the last run closed.
  std::string Finish() {
    if (open_) text_ += "</g>\n";
    open_ = false;
    return std::move(text_);
  }

 private:
  std::string text_, style_;
  bool open_ = false;
};

// The outline of one group in score units, or why there is none.
bool GroupOutlinePoints(const PlotRequest& request, int level, std::vector<Point2>* outline,
                        std::string* warning) {
  std::vector<float> x, y;
  for (size_t k = 0; k < request.rows.names.size(); ++k)
    if (request.groups.rowLevel[k] == level && Finite(request.rows.x[k], request.rows.y[k]))
      x.push_back(static_cast<float>(request.rows.x[k])), y.push_back(static_cast<float>(request.rows.y[k]));
  const std::string& name = request.groups.levels[static_cast<size_t>(level)];
  GroupOutline kind = request.groups.outline;
  if (kind == GroupOutline::kHull) {
    *outline = ConvexHull(x, y);
    if (outline->size() >= 3) return true;
    *warning = "group \"" + name + "\" of " + request.groups.title + " has " +
               std::to_string(outline->size()) + " distinct point" +
               (outline->size() == 1 ? "" : "s") + ": no hull drawn";
    return false;
  }
  if (x.size() < 2) {
    *warning = "group \"" + name + "\" of " + request.groups.title + " has " +
               std::to_string(x.size()) + " member" + (x.size() == 1 ? "" : "s") +
               ": no ellipse drawn";
    return false;
  }
  EllipseKind ellipseKind = kind == GroupOutline::kStandardError ? EllipseKind::kStandardError
                            : kind == GroupOutline::kConfidence95 ? EllipseKind::kConfidence95
                                                                   : EllipseKind::kStandardDeviation;
  Ellipse ellipse;
  Status status = GroupEllipse(x, y, ellipseKind, 96, &ellipse);
  if (!status.ok()) {
    *warning = "group \"" + name + "\": " + status.message();
    return false;
  }
  *outline = ellipse.outline;
  return true;
}

PlotDrawing DrawScatter(const PlotRequest& request) {
  PlotDrawing drawing;
  const PlotLayer& rows = request.rows;
  const PlotLayer& columns = request.columns;
  const bool grouped = !request.groups.levels.empty() &&
                       request.groups.rowLevel.size() == rows.names.size();
  auto rowFinite = [&](size_t k) { return k < rows.x.size() && k < rows.y.size() && Finite(rows.x[k], rows.y[k]); };
  auto columnFinite = [&](size_t k) {
    return k < columns.x.size() && k < columns.y.size() && Finite(columns.x[k], columns.y[k]);
  };
  const size_t points = rows.names.size() + columns.names.size();
  const Sizes sizes = SizesFor(points);

  // The range of everything drawn in score units: points, centroids and
  // group outlines; vectors are scaled into it afterwards.
  double xLow = INFINITY, xHigh = -INFINITY, yLow = INFINITY, yHigh = -INFINITY;
  auto extend = [&](double x, double y) {
    if (!Finite(x, y)) return;
    xLow = std::min(xLow, x), xHigh = std::max(xHigh, x);
    yLow = std::min(yLow, y), yHigh = std::max(yHigh, y);
  };
  double originX = 0, originY = 0, originCount = 0;
  for (size_t k = 0; k < rows.names.size(); ++k)
    if (rowFinite(k)) extend(rows.x[k], rows.y[k]), originX += rows.x[k], originY += rows.y[k], ++originCount;
  for (size_t k = 0; k < columns.names.size(); ++k)
    if (columnFinite(k)) extend(columns.x[k], columns.y[k]);
  for (const PlotCentroid& c : request.centroids) extend(c.x, c.y);
  if (originCount > 0) originX /= originCount, originY /= originCount;
  std::vector<std::vector<Point2>> outlines(grouped ? request.groups.levels.size() : 0);
  if (grouped && request.groups.outline != GroupOutline::kNone) {
    for (size_t level = 0; level < outlines.size(); ++level) {
      std::string warning;
      if (!GroupOutlinePoints(request, static_cast<int>(level), &outlines[level], &warning)) {
        outlines[level].clear();
        drawing.warnings.push_back(warning);
      }
      for (const Point2& p : outlines[level]) extend(p.x, p.y);
    }
  }
  if (!std::isfinite(xLow)) xLow = yLow = -1, xHigh = yHigh = 1;
  if (xHigh - xLow < 1e-9) xLow -= 0.5, xHigh += 0.5;
  if (yHigh - yLow < 1e-9) yLow -= 0.5, yHigh += 0.5;

  // Vectors scaled together so that the longest reaches 85 % of the way
  // from the centroid of the rows to the edge of the data in its direction.
  double vectorScale = INFINITY;
  for (const PlotVector& v : request.vectors) {
    if (!Finite(v.x, v.y)) continue;
    if (v.x > 0) vectorScale = std::min(vectorScale, (xHigh - originX) / v.x);
    if (v.x < 0) vectorScale = std::min(vectorScale, (xLow - originX) / v.x);
    if (v.y > 0) vectorScale = std::min(vectorScale, (yHigh - originY) / v.y);
    if (v.y < 0) vectorScale = std::min(vectorScale, (yLow - originY) / v.y);
  }
  vectorScale = std::isfinite(vectorScale) ? 0.85 * vectorScale : 0;

  // Legend.
  std::vector<LegendEntry> legend;
  if (grouped) {
    legend.push_back({LegendEntry::kHeading, 0, "", request.groups.title, false});
    for (size_t level = 0; level < request.groups.levels.size(); ++level)
      legend.push_back({LegendEntry::kMark, static_cast<int>(level), plot::GroupColour(static_cast<int>(level)),
                        request.groups.levels[level], false});
  } else if (!rows.names.empty()) {
    legend.push_back({LegendEntry::kMark, 0, plot::kRowColour, request.rowLegend, false});
  }
  if (!columns.names.empty())
    legend.push_back({LegendEntry::kPlus, 0, plot::kColumnColour, request.columnLegend, true});
  if (!request.vectors.empty())
    legend.push_back({LegendEntry::kArrow, 0, plot::kVectorColour, "fitted vector", false});
  if (!request.centroids.empty())
    legend.push_back({LegendEntry::kCross, 0, "#333333", "centroid", false});
  if (grouped && request.groups.outline != GroupOutline::kNone) {
    static const char* kOutlineNames[] = {"", "ellipse: standard deviation", "ellipse: standard error",
                                          "ellipse: 95% confidence", "convex hull"};
    legend.push_back({LegendEntry::kNote, 0, "", kOutlineNames[static_cast<int>(request.groups.outline)], false});
  }
  double legendWidth = LegendWidth(legend);

  // Page layout in points.
  const double titleHeight = request.title.empty() ? 10 : 30;
  const double tickFont = kTickFont, axisFont = 9.5;
  const double left = 10 + axisFont + 8 + MeasureFigureText("-0.00", tickFont, false).width + 6;
  const double bottom = 6 + tickFont + 8 + axisFont + 16;
  const double right = legendWidth > 0 ? legendWidth + 18 : 14;
  double width = request.widthInches > 0
                     ? request.widthInches * 72
                     : 72 * std::clamp(6.5 + 0.12 * (std::sqrt(static_cast<double>(points)) - 8), 6.5, 12.0);
  double panelWidth = std::max(72.0, width - left - right);
  double spanX = (xHigh - xLow) * 1.1, spanY = (yHigh - yLow) * 1.1;
  double panelHeight = request.heightInches > 0
                           ? std::max(72.0, request.heightInches * 72 - titleHeight - bottom)
                           : std::clamp(panelWidth * spanY / spanX, 0.45 * panelWidth, 1.25 * panelWidth);
  const double height = request.heightInches > 0 ? request.heightInches * 72
                                                 : titleHeight + panelHeight + bottom;
  // One scale for both axes: the tighter of the two, the other axis's span
  // widened about its middle to fill the panel.
  const double unit = std::min(panelWidth / spanX, panelHeight / spanY);
  const double x0 = (xLow + xHigh) / 2 - panelWidth / unit / 2;
  const double y0 = (yLow + yHigh) / 2 - panelHeight / unit / 2;
  const double top = titleHeight;
  auto px = [&](double v) { return left + (v - x0) * unit; };
  auto py = [&](double v) { return top + panelHeight - (v - y0) * unit; };

  std::string& svg = drawing.svg;
  svg = plot::Header(width, height);
  if (!request.title.empty())
    svg += "<text x=\"" + Num(left + panelWidth / 2) + "\" y=\"19\" font-size=\"11\" font-weight=\"bold\" "
           "text-anchor=\"middle\" fill=\"" + std::string(plot::kTextColour) + "\">" +
           XmlText(request.title) + "</text>\n";
  svg += "<rect x=\"" + Num(left) + "\" y=\"" + Num(top) + "\" width=\"" + Num(panelWidth) +
         "\" height=\"" + Num(panelHeight) + "\" fill=\"none\" stroke=\"#3a3a3a\" stroke-width=\"0.8\"/>\n";
  double step = plot::TickStep(std::min(panelWidth, panelHeight) / unit, 5);
  std::string ticks, grid;
  for (double t = std::ceil(x0 / step) * step; t <= x0 + panelWidth / unit + 1e-12; t += step) {
    grid += "<line x1=\"" + Num(px(t)) + "\" y1=\"" + Num(top) + "\" x2=\"" + Num(px(t)) + "\" y2=\"" +
            Num(top + panelHeight) + "\"/>\n";
    ticks += "<text x=\"" + Num(px(t)) + "\" y=\"" + Num(top + panelHeight + 4 + tickFont) +
             "\" text-anchor=\"middle\">" + plot::TickLabel(t, step) + "</text>\n";
  }
  for (double t = std::ceil(y0 / step) * step; t <= y0 + panelHeight / unit + 1e-12; t += step) {
    grid += "<line x1=\"" + Num(left) + "\" y1=\"" + Num(py(t)) + "\" x2=\"" + Num(left + panelWidth) +
            "\" y2=\"" + Num(py(t)) + "\"/>\n";
    ticks += "<text x=\"" + Num(left - 4) + "\" y=\"" + Num(py(t) + 0.36 * tickFont) +
             "\" text-anchor=\"end\">" + plot::TickLabel(t, step) + "</text>\n";
  }
  svg += "<g class=\"grid\" stroke=\"#e6e6e6\" stroke-width=\"0.5\">\n" + grid + "</g>\n";
  svg += "<g class=\"ticks\" font-size=\"" + Num(tickFont) + "\" fill=\"#333\">\n" + ticks + "</g>\n";
  svg += "<text x=\"" + Num(left + panelWidth / 2) + "\" y=\"" + Num(top + panelHeight + 4 + tickFont + 6 + axisFont) +
         "\" font-size=\"" + Num(axisFont) + "\" text-anchor=\"middle\" fill=\"" + plot::kTextColour +
         "\">" + XmlText(plot::AxisTitle(request.axisX, request.percentX)) + "</text>\n";
  svg += "<text transform=\"translate(" + Num(10 + axisFont * 0.8) + "," + Num(top + panelHeight / 2) +
         ") rotate(-90)\" font-size=\"" + Num(axisFont) + "\" text-anchor=\"middle\" fill=\"" +
         plot::kTextColour + "\">" + XmlText(plot::AxisTitle(request.axisY, request.percentY)) + "</text>\n";

  // Group outlines under everything else.
  if (grouped) {
    std::string shapes;
    for (size_t level = 0; level < outlines.size(); ++level) {
      if (outlines[level].empty()) continue;
      std::string d;
      for (size_t k = 0; k < outlines[level].size(); ++k)
        d += (k == 0 ? "M" : "L") + Num(px(outlines[level][k].x)) + "," + Num(py(outlines[level][k].y));
      const char* colour = plot::GroupColour(static_cast<int>(level));
      shapes += "<path id=\"outline-" + std::to_string(level) + "\" d=\"" + d + "Z\" fill=\"" + colour +
                "\" fill-opacity=\"0.07\" stroke=\"" + colour + "\" stroke-width=\"1\"/>\n";
    }
    if (!shapes.empty()) svg += "<g class=\"outlines\">\n" + shapes + "</g>\n";
  }

  // Every mark, and which of them get names. Vector and centroid names are
  // placed first (they are few and say most), then the smaller of the two
  // layers, then the other.
  struct Item {
    enum Kind { kRow, kColumn, kVector, kCentroid } kind;
    size_t index;
    std::string name;
    bool italic = false, bold = false;
    double fontSize;
  };
  std::vector<Item> items;
  std::vector<LabelledMark> marks;
  auto topChosen = [&](const PlotLayer& layer, const LabelChoice& choice, const std::function<bool(size_t)>& finite) {
    std::vector<bool> named(layer.names.size(), choice.mode != LabelChoice::kNone);
    if (choice.mode != LabelChoice::kTop) return named;
    std::vector<size_t> order;
    for (size_t k = 0; k < layer.names.size(); ++k)
      if (finite(k)) order.push_back(k);
    auto distance = [&](size_t k) { return std::hypot(layer.x[k] - originX, layer.y[k] - originY); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return distance(a) > distance(b); });
    named.assign(layer.names.size(), false);
    for (size_t i = 0; i < order.size() && i < static_cast<size_t>(choice.top); ++i) named[order[i]] = true;
    return named;
  };
  const bool columnsFirst = columns.names.size() < rows.names.size();
  auto addLayer = [&](bool isColumns) {
    const PlotLayer& layer = isColumns ? columns : rows;
    const LabelChoice& choice = isColumns ? request.columnLabels : request.rowLabels;
    std::function<bool(size_t)> finite = isColumns ? std::function<bool(size_t)>(columnFinite)
                                                   : std::function<bool(size_t)>(rowFinite);
    std::vector<bool> named = topChosen(layer, choice, finite);
    // Only names are measured, together; a mark without one is only kept
    // clear of. A name whose height its letters tell (and the least it is
    // wide) is measured only if it may find a place.
    std::vector<std::string> texts;
    std::vector<size_t> measured;  // the marks of `texts`
    for (size_t k = 0; k < layer.names.size(); ++k) {
      if (!finite(k)) continue;
      Item item{isColumns ? Item::kColumn : Item::kRow, k, layer.names[k], isColumns, false, sizes.label};
      LabelledMark mark;
      mark.x = px(layer.x[k]);
      mark.y = py(layer.y[k]);
      mark.radius = sizes.marker * (isColumns ? 1.0 : 1.15);
      if (named[k] && FigureTextFromLetters(item.name, item.fontSize, item.italic, false, &mark.height, &mark.width)) {
        mark.widthLater = true;
      } else if (named[k]) {
        measured.push_back(marks.size());
        texts.push_back(item.name);
      }
      mark.group = isColumns == columnsFirst ? 1 : 2;
      mark.named = named[k];
      mark.mustShow = choice.mode == LabelChoice::kAll;
      items.push_back(item);
      marks.push_back(mark);
    }
    const std::vector<TextExtent> extents = MeasureFigureTexts(texts, sizes.label, isColumns, false, request.threads);
    for (size_t i = 0; i < measured.size(); ++i) {
      marks[measured[i]].width = extents[i].width;
      marks[measured[i]].height = extents[i].height;
    }
  };
  for (size_t k = 0; k < request.vectors.size(); ++k) {
    const PlotVector& v = request.vectors[k];
    if (!Finite(v.x, v.y) || vectorScale == 0) continue;
    Item item{Item::kVector, k, v.name, false, true, sizes.label + 0.5};
    TextExtent extent = MeasureFigureText(item.name, item.fontSize, false, true);
    LabelledMark mark;
    mark.x = px(originX + v.x * vectorScale);
    mark.y = py(originY + v.y * vectorScale);
    mark.radius = 2.5;
    mark.width = extent.width, mark.height = extent.height;
    mark.mustShow = true;
    items.push_back(item);
    marks.push_back(mark);
  }
  for (size_t k = 0; k < request.centroids.size(); ++k) {
    const PlotCentroid& c = request.centroids[k];
    if (!Finite(c.x, c.y)) continue;
    Item item{Item::kCentroid, k, c.name, false, true, sizes.label + 0.5};
    TextExtent extent = MeasureFigureText(item.name, item.fontSize, false, true);
    LabelledMark mark;
    mark.x = px(c.x), mark.y = py(c.y);
    mark.radius = 4;
    mark.width = extent.width, mark.height = extent.height;
    mark.mustShow = true;
    items.push_back(item);
    marks.push_back(mark);
  }
  addLayer(true);
  addLayer(false);
  // The arrows' shafts are kept clear of names too.
  std::vector<Line> shafts;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].kind == Item::kVector) shafts.push_back({px(originX), py(originY), marks[i].x, marks[i].y});
  // The names whose width waits: the rows' and the columns' each measured
  // in a batch of their style.
  auto measure = [&](const std::vector<size_t>& asked) {
    std::vector<std::pair<double, double>> measures(asked.size());
    for (bool isColumns : {false, true}) {
      std::vector<std::string> texts;
      std::vector<size_t> at;
      for (size_t i = 0; i < asked.size(); ++i)
        if ((items[asked[i]].kind == Item::kColumn) == isColumns) texts.push_back(items[asked[i]].name), at.push_back(i);
      const std::vector<TextExtent> extents =
          MeasureFigureTexts(texts, sizes.label, isColumns, false, request.threads);
      for (size_t j = 0; j < at.size(); ++j) measures[at[j]] = {extents[j].width, extents[j].height};
    }
    return measures;
  };
  std::vector<PlacedLabel> placed = PlaceLabels(marks, {left, top, left + panelWidth, top + panelHeight}, true,
                                                shafts, request.threads, request.stop, measure);

  // Marks and names, drawn in layers: vectors, column marks, row marks,
  // centroids, then leaders and every name on top. A plot of many points
  // is written compact: the fill of the row marks and the font of the
  // names go on a <g> around each run of marks or names that share them,
  // not on every element (the marks of groups, which interleave, name a
  // class of a style sheet), so the drawing and its order stay as they are.
  const bool compact = points >= request.compactFrom;
  // The elements of each item are written on the kept threads, each
  // taking blocks of items as they come for it, then put in order into
  // their layers.
  struct ItemSvg {
    std::string mark;         // the element of the mark (or the arrow)
    std::string style;        // a row mark's fill, shared by a run of marks
    std::string groupClass;   // compact and grouped: the class of a row mark
    std::string fill;         // and its fill
    bool shown = false;       // the name is drawn
    bool unlabelled = false;  // a row or column name left out
    std::string leader, font, name;
  };
  std::vector<ItemSvg> itemSvgs(items.size());
  auto writeItem = [&](size_t i) {
    const Item& item = items[i];
    const LabelledMark& mark = marks[i];
    ItemSvg& out = itemSvgs[i];
    std::string id = item.kind == Item::kRow ? "row" : item.kind == Item::kColumn ? "column"
                   : item.kind == Item::kVector ? "vector" : "centroid";
    id += "-";
    std::string k = std::to_string(item.index);
    std::string colour = plot::kTextColour;
    switch (item.kind) {
      case Item::kRow: {
        int level = grouped ? request.groups.rowLevel[item.index] : -1;
        std::string fill = level >= 0 ? plot::GroupColour(level) : grouped ? "#9a9a9a" : plot::kRowColour;
        out.style = "fill=\"" + fill + "\"";
        std::string attributes = "id=\"" + id + "mark-" + k + "\"";
        if (compact && grouped) {
          // The groups' marks interleave, so runs would be short: each
          // mark names its group's class of the style sheet instead.
          out.groupClass = level >= 0 ? "g" + std::to_string(level) : "gx";
          out.fill = fill;
          out.mark = plot::Mark(std::max(level, 0), mark.x, mark.y, sizes.marker,
                                attributes + " class=\"" + out.groupClass + "\"");
        } else {
          out.mark = plot::Mark(std::max(level, 0), mark.x, mark.y, sizes.marker,
                                compact ? attributes : attributes + " " + out.style);
        }
        break;
      }
      case Item::kColumn: {
        double r = sizes.marker;
        out.mark = "<path id=\"" + id + "mark-" + k + "\" d=\"M" + Num(mark.x - r) + "," + Num(mark.y) + "H" +
                   Num(mark.x + r) + "M" + Num(mark.x) + "," + Num(mark.y - r) + "V" + Num(mark.y + r) + "\"/>\n";
        colour = plot::kColumnLabelColour;
        break;
      }
      case Item::kVector: {
        double fromX = px(originX), fromY = py(originY);
        double dx = mark.x - fromX, dy = mark.y - fromY, length = std::hypot(dx, dy);
        if (length > 0) {
          double ux = dx / length, uy = dy / length, head = std::min(6.0, 0.4 * length);
          double baseX = mark.x - ux * head, baseY = mark.y - uy * head;
          out.mark = "<path d=\"M" + Num(fromX) + "," + Num(fromY) + "L" + Num(baseX) + "," + Num(baseY) +
                     "\" stroke=\"" + plot::kVectorColour + "\" stroke-width=\"1.1\"/>\n<path d=\"M" +
                     Num(mark.x) + "," + Num(mark.y) + "L" + Num(baseX - uy * head * 0.4) + "," +
                     Num(baseY + ux * head * 0.4) + "L" + Num(baseX + uy * head * 0.4) + "," +
                     Num(baseY - ux * head * 0.4) + "Z\" fill=\"" + plot::kVectorColour + "\"/>\n";
        }
        colour = plot::kVectorColour;
        break;
      }
      case Item::kCentroid: {
        int level = request.centroids[item.index].level;
        colour = level >= 0 ? plot::GroupColour(level) : "#333333";
        double r = 3.2;
        out.mark = "<path id=\"" + id + "mark-" + k + "\" d=\"M" + Num(mark.x - r) + "," + Num(mark.y - r) + "L" +
                   Num(mark.x + r) + "," + Num(mark.y + r) + "M" + Num(mark.x - r) + "," + Num(mark.y + r) + "L" +
                   Num(mark.x + r) + "," + Num(mark.y - r) + "\" stroke=\"" + colour +
                   "\" stroke-width=\"1.6\"/>\n";
        if (level >= 0 && level < plot::kPaletteSize && std::string(colour) == "#B8A000") colour = "#6e6000";
        break;
      }
    }
    const PlacedLabel& label = placed[i];
    if (!label.shown) {
      out.unlabelled = mark.named && (item.kind == Item::kRow || item.kind == Item::kColumn);
      return;
    }
    out.shown = true;
    if (label.leader)
      out.leader = "<line x1=\"" + Num(label.fromX) + "\" y1=\"" + Num(label.fromY) + "\" x2=\"" +
                   Num(label.toX) + "\" y2=\"" + Num(label.toY) + "\"/>\n";
    TextExtent extent = MeasureFigureText(item.name, item.fontSize, item.italic, item.bold);
    out.font = "font-size=\"" + Num(item.fontSize) + "\" fill=\"" + colour + "\"" +
               (item.italic ? " font-style=\"italic\"" : "") + (item.bold ? " font-weight=\"bold\"" : "");
    out.name = "<text id=\"" + id + "label-" + k + "\" x=\"" + Num(label.box.left + extent.origin) + "\" y=\"" +
               Num(label.box.top + extent.ascent) + "\"" + (compact ? "" : " " + out.font) + ">" +
               XmlText(item.name) + "</text>\n";
  };
  {
    constexpr size_t kItemsPerBlock = 256;
    const size_t blocks = (items.size() + kItemsPerBlock - 1) / kItemsPerBlock;
    std::atomic<size_t> nextBlock{0};
    std::vector<std::exception_ptr> failures(blocks);
    const size_t workers = std::min(
        static_cast<size_t>(request.threads > 0 ? request.threads : AvailableProcessorCount()), blocks);
    RunOnKeptThreads(static_cast<int32_t>(std::max<size_t>(workers, 1)), [&](int32_t) {
      for (size_t b = nextBlock++; b < blocks; b = nextBlock++) {
        try {
          for (size_t i = b * kItemsPerBlock; i < std::min(items.size(), (b + 1) * kItemsPerBlock); ++i)
            writeItem(i);
        } catch (...) {
          failures[b] = std::current_exception();
        }
      }
    });
    for (const std::exception_ptr& failure : failures)
      if (failure) std::rethrow_exception(failure);
  }
  StyleRuns rowMarks, names;
  std::map<std::string, std::string> groupClasses;  // compact and grouped: class -> fill
  std::string vectors, columnMarks, centroidMarks, leaders;
  for (size_t i = 0; i < items.size(); ++i) {
    ItemSvg& out = itemSvgs[i];
    switch (items[i].kind) {
      case Item::kRow:
        if (!out.groupClass.empty()) {
          groupClasses[out.groupClass] = out.fill;
          rowMarks.Add(false, out.style, out.mark);
        } else {
          rowMarks.Add(compact, out.style, out.mark);
        }
        break;
      case Item::kColumn:
        columnMarks += out.mark;
        break;
      case Item::kVector:
        vectors += out.mark;
        break;
      case Item::kCentroid:
        centroidMarks += out.mark;
        break;
    }
    if (!out.shown) {
      drawing.unlabelled += out.unlabelled;
      continue;
    }
    leaders += out.leader;
    names.Add(compact, out.font, out.name);
  }
  if (!vectors.empty()) svg += "<g class=\"vectors\">\n" + vectors + "</g>\n";
  // The columns over the rows: fewer, and in a crowd of sample units the
  // ones a reader looks for.
  if (!groupClasses.empty()) {
    svg += "<style>";
    for (const auto& [name, fill] : groupClasses) svg += "." + name + "{fill:" + fill + "}";
    svg += "</style>\n";
  }
  if (!rowMarks.empty())
    svg += "<g class=\"rows\" fill-opacity=\"0.9\" stroke=\"white\" stroke-width=\"0.4\">\n" + rowMarks.Finish() +
           "</g>\n";
  if (!columnMarks.empty())
    svg += "<g class=\"columns\" stroke=\"" + std::string(plot::kColumnColour) + "\" stroke-width=\"1.1\">\n" +
           columnMarks + "</g>\n";
  if (!centroidMarks.empty()) svg += "<g class=\"centroids\">\n" + centroidMarks + "</g>\n";
  if (!leaders.empty())
    svg += "<g class=\"leaders\" stroke=\"#8c8c8c\" stroke-width=\"0.5\">\n" + leaders + "</g>\n";
  if (!names.empty()) svg += std::string("<g class=\"names\"") + plot::kHalo + ">\n" + names.Finish() + "</g>\n";
  svg += DrawLegend(legend, left + panelWidth + 12, top);
  svg += "</svg>\n";
  return drawing;
}

}  // namespace

int ParseLabelChoice(const std::string& text, const std::string& option, LabelChoice* choice,
                     std::string* error) {
  LabelChoice parsed;
  if (text == "auto") {
    parsed.mode = LabelChoice::kAuto;
  } else if (text == "all") {
    parsed.mode = LabelChoice::kAll;
  } else if (text == "none") {
    parsed.mode = LabelChoice::kNone;
  } else if (text.rfind("top:", 0) == 0) {
    parsed.mode = LabelChoice::kTop;
    const char* begin = text.data() + 4;
    const char* end = text.data() + text.size();
    auto [stop, status] = std::from_chars(begin, end, parsed.top);
    if (begin == end || status != std::errc() || stop != end || parsed.top < 1) parsed.top = -1;
  } else {
    parsed.top = -1;
  }
  if (parsed.top < 0) {
    *error = "invalid " + option + " \"" + text + "\"; valid: auto, all, none, top:N (N >= 1)";
    return 1;
  }
  *choice = parsed;
  return 0;
}

int ParseGroupOutline(const std::string& text, GroupOutline* outline, std::string* error) {
  static const std::pair<const char*, GroupOutline> kNames[] = {
      {"sd", GroupOutline::kStandardDeviation}, {"se", GroupOutline::kStandardError},
      {"ci95", GroupOutline::kConfidence95},    {"hull", GroupOutline::kHull},
      {"none", GroupOutline::kNone}};
  for (const auto& [name, value] : kNames)
    if (text == name) {
      *outline = value;
      return 0;
    }
  *error = "invalid --ellipse \"" + text + "\"; valid: sd, se, ci95, hull, none";
  return 1;
}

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

PlotDrawing DrawOrdination(const PlotRequest& request) {
  return request.axisY == 0 ? DrawStrip(request) : DrawScatter(request);
}

std::vector<TextStyle> PlotLineStyles() {
  // The key's entries, its heading and the column layer's entry; the ticks.
  return {{plot::kLegendFont, false, false}, {plot::kLegendFont, false, true},
          {plot::kLegendFont, true, false}, {kTickFont, false, false}};
}

std::vector<TextStyle> PlotNameStyles(size_t points) {
  // The rows' names upright, the columns' slanted.
  const double size = SizesFor(points).label;
  return {{size, false, false}, {size, true, false}};
}

std::string RenderOrdinationSvg(const PlotRequest& request) { return DrawOrdination(request).svg; }

}  // namespace bcpolar::host
