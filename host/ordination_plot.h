// The ordination diagram as one self-contained SVG document, sized in
// points (1/72 inch) so that it renders at a known physical size: the
// sample units on two axes at one scale (or one axis, as a strip), groups
// in colours and shapes with their ellipses or hulls, fitted environmental
// vectors as arrows, factor centroids, the column scores as a second layer
// with names in italics, the axes titled with their share of the original
// distance matrix, and a legend. figure_file.h turns it into PNG or PDF.
#ifndef BCPOLAR_HOST_ORDINATION_PLOT_H_
#define BCPOLAR_HOST_ORDINATION_PLOT_H_

#include <functional>
#include <string>
#include <vector>

#include "figure_text.h"

namespace bcpolar::host {

struct PlotLayer {
  std::vector<std::string> names;
  std::vector<double> x;  // scores on the horizontal axis
  std::vector<double> y;  // scores on the vertical axis (unused in a strip)
};

// Which marks of a layer get their names.
//   auto   names that fit clear of every other name and every mark; the
//          rest are left out and counted
//   all    every name, where it overlaps least if there is no free place
//   none   no names
//   top:N  as auto, for the N points farthest from the centroid only
struct LabelChoice {
  enum Mode { kAuto, kAll, kNone, kTop } mode = kAuto;
  int top = 0;
};

// Parses "auto", "all", "none" or "top:N" (N >= 1). Returns 0, or 1 with a
// message naming the valid values.
int ParseLabelChoice(const std::string& text, const std::string& option, LabelChoice* choice,
                     std::string* error);

// How groups are outlined: vegan's ordiellipse kinds, or the convex hull.
enum class GroupOutline { kNone, kStandardDeviation, kStandardError, kConfidence95, kHull };

// Parses sd|se|ci95|hull|none. Returns 0, or 1 with a message.
int ParseGroupOutline(const std::string& text, GroupOutline* outline, std::string* error);

// The rows split into the levels of a factor.
struct PlotGroups {
  std::string title;                // the factor's name, heading the legend
  std::vector<std::string> levels;  // in legend order; empty: no groups
  std::vector<int> rowLevel;        // per row of PlotRequest::rows: index into levels, -1 none
  GroupOutline outline = GroupOutline::kStandardDeviation;
};

// A fitted environmental vector: its direction scaled by sqrt(r2), in
// score units; the drawing scales all vectors together to fit the plot.
struct PlotVector {
  std::string name;
  double x = 0, y = 0;
};

// A centroid of a factor level, drawn as a cross with its name.
struct PlotCentroid {
  std::string name;
  double x = 0, y = 0;
  int level = -1;  // the group whose colour it takes (index into PlotGroups::levels), -1 none
};

struct PlotRequest {
  std::string title;
  int axisX = 1;
  int axisY = 2;             // 0: a one-dimensional strip plot of axisX
  std::string percentX;      // "40.12", or "" when unknown
  std::string percentY;
  std::string rowLegend = "sample units";
  std::string columnLegend = "variables";
  PlotLayer rows;
  PlotLayer columns;         // empty when no column scores were computed
  PlotGroups groups;
  std::vector<PlotVector> vectors;
  std::vector<PlotCentroid> centroids;
  LabelChoice rowLabels;
  LabelChoice columnLabels;
  // From this many points (rows and columns) on the SVG is compact: the
  // fill of the row marks and the font of the names go on a <g> around
  // each run of elements that share them instead of on every element (the
  // marks of groups name a class of a style sheet instead). It draws the
  // same picture in fewer bytes.
  size_t compactFrom = 500;
  int threads = 0;           // for placing the names; 0: the CPUs the process may use
  // Polled while the names are placed; true ends the drawing early (it is
  // then incomplete, for a caller that throws it away). May be empty.
  std::function<bool()> stop;
  double widthInches = 0;    // 0: chosen from the number of points
  double heightInches = 0;   // 0: as needed for the width
};

// What was drawn, for the command line to report.
struct PlotDrawing {
  std::string svg;
  size_t unlabelled = 0;              // names left out in auto and top:N
  std::vector<std::string> warnings;  // one line each (groups too small to outline)
};

// The drawing. Points whose scores are not finite are left out. In auto
// mode names sit beside their marks, on short leader lines where they had
// to move, never over another name or a mark; names that find no such
// place are left out and counted in PlotDrawing::unlabelled (the figure
// itself stays clean for print). Every name
// and mark carries an id (row-label-K, row-mark-K, column-..., vector-...,
// centroid-..., K the index in the request) so that tests can ask the
// renderer where it drew them. Labels are escaped for XML; bytes that are
// not valid UTF-8 show as '?'. The same request always gives the same
// bytes.
PlotDrawing DrawOrdination(const PlotRequest& request);

// DrawOrdination(request).svg.
std::string RenderOrdinationSvg(const PlotRequest& request);

// The styles in which a scatter plot sets the lines of its frame and key,
// and those of the names of its points when it has `points` points (rows
// and columns), which are measured by their letters: for FigureTextStart.
std::vector<TextStyle> PlotLineStyles();
std::vector<TextStyle> PlotNameStyles(size_t points);

// `text` made safe for XML character data and attribute values.
std::string XmlText(const std::string& text);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_ORDINATION_PLOT_H_
