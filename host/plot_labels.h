// Where the names of a plot's marks go: beside their marks and clear of
// every other mark and name, so that crowded regions stay readable. All
// lengths are in pixels of the drawing, y growing downward. The results
// depend on the arguments alone, so the same plot gives the same bytes.
#ifndef BCPOLAR_HOST_PLOT_LABELS_H_
#define BCPOLAR_HOST_PLOT_LABELS_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bcpolar::host {

// Height of a line of plot text as a fraction of the font size, and the
// part of it above the baseline.
constexpr double kTextHeight = 1.0;
constexpr double kTextAscent = 0.76;

// The advance width of `text` (UTF-8) set at `fontSize` in the plot's sans
// serif face. Measured on the widest of the faces the plot names, so the
// estimate errs on the wide side for the others; slanted text counts a
// little wider for its overhang.
double EstimatedTextWidth(const std::string& text, double fontSize, bool italic);

struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// A mark and the size of its name.
struct LabelledMark {
  double x = 0, y = 0;          // centre of the mark
  double radius = 0;            // the mark lies within this distance of its centre
  double width = 0, height = 0;  // extent of the name
  int group = 0;                // names of lower groups are placed first
  bool mustShow = false;        // rather cover marks than be left out
  bool named = true;            // false: the mark is only kept clear of, it has no name
  // The name's width is not known yet, only that it is more than 0 and at
  // least `width` (its height is exact): PlaceLabels asks `measure` for it
  // when the name may find a place.
  bool widthLater = false;
};

// The widths and heights of the names of the marks at `marks` (indices
// into the marks of PlaceLabels), in that order.
using MeasureNames = std::function<std::vector<std::pair<double, double>>(const std::vector<size_t>& marks)>;

struct PlacedLabel {
  bool shown = false;
  Box box;              // where the name goes
  bool leader = false;  // a line joins the mark to its name, set off from it
  double fromX = 0, fromY = 0, toX = 0, toY = 0;
};

// Places the name of every mark inside `frame`, clear of all marks, names
// and leader lines placed before it. Each name tries the places right,
// left, above and below its mark, then the diagonals; then the same
// directions a little farther off, joined by a leader line. Names go in
// group order, within a group the most crowded first. A name that finds
// no free place but must be shown covers as little of the marks as it can,
// clear of other names, and with no such place either, where it overlaps
// least. Any other name without a free place is left out when `mayDrop`,
// and otherwise put where it overlaps least. Marks whose
// position or sizes are not finite get no name. The result has one entry
// per mark, in the same order. Marks that are not `named` get no name but
// are kept clear of like the others, and so are `lines`, as leader lines are.
// A line drawn in the plot (an arrow's shaft) that names keep clear of.
struct Line {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// `threads` (0: the CPUs the process may use) share the measure of how
// crowded each mark is; the places do not depend on them. When `stop`
// (polled every few milliseconds, from any of the threads) says so, the
// placing ends early and the names not yet placed are left out.
//
// Names measured `widthLater` are measured only if they may find a place:
// in a crowded plot most have none, and the placing is the same as with
// every name measured first. Without `measure` they are left out.
std::vector<PlacedLabel> PlaceLabels(const std::vector<LabelledMark>& marks, const Box& frame,
                                     bool mayDrop, const std::vector<Line>& lines = {},
                                     int threads = 1, const std::function<bool()>& stop = {},
                                     const MeasureNames& measure = {});

// Places names written across a line (such as upright names on a strip)
// whose marks lie at `positions`: each name at least `spacing` from the
// next, within [low, high], keeping the order of the marks and as near its
// mark as possible. When not all fit, names that would move too far from
// their marks are left out (NaN). One entry per position.
std::vector<double> SpreadAlongLine(const std::vector<double>& positions, double spacing,
                                    double low, double high);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_PLOT_LABELS_H_
