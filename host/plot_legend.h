// The key of a figure: a framed list of marks, crosses, arrows and text
// lines beside the plot. Lengths in points.
#ifndef BCPOLAR_HOST_PLOT_LEGEND_H_
#define BCPOLAR_HOST_PLOT_LEGEND_H_

#include <string>
#include <vector>

namespace bcpolar::host::plot {

// One line of the key: a mark (of a shape, see Mark), a cross (+ or x),
// an arrow, a bold heading or a plain note, and its text.
struct LegendEntry {
  enum Kind { kMark, kCross, kPlus, kArrow, kHeading, kNote } kind = kMark;
  int shape = 0;
  std::string colour;
  std::string text;
  bool italic = false;
};

// The size of the key's text.
constexpr double kLegendFont = 8.5;

// The width the key of `entries` takes, frame included (0 when empty).
double LegendWidth(const std::vector<LegendEntry>& entries);

// The SVG of the key with its top left corner at (left, top).
std::string DrawLegend(const std::vector<LegendEntry>& entries, double left, double top);

}  // namespace bcpolar::host::plot

#endif  // BCPOLAR_HOST_PLOT_LEGEND_H_
