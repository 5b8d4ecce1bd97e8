// The ordination diagram as a self-contained SVG document: the sample units
// on two axes (or one, as a strip), each labelled, the axes titled with
// their share of the original distance matrix, and the column scores as a
// second layer in another colour and shape.
#ifndef BCPOLAR_HOST_ORDINATION_PLOT_H_
#define BCPOLAR_HOST_ORDINATION_PLOT_H_

#include <string>
#include <vector>

namespace bcpolar::host {

struct PlotLayer {
  std::vector<std::string> names;
  std::vector<double> x;  // scores on the horizontal axis
  std::vector<double> y;  // scores on the vertical axis (unused in a strip)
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
};

// The SVG text. Points whose scores are not finite are left out. Names are
// placed clear of one another and of the marks, on short leader lines
// where they must move off; in plots too crowded for all of them some are
// left out (every point is still drawn) and a line under the plot says how
// many. Labels are escaped for XML; bytes that are not valid UTF-8 show as
// '?'. The same request always gives the same bytes.
std::string RenderOrdinationSvg(const PlotRequest& request);

// `text` made safe for XML character data and attribute values.
std::string XmlText(const std::string& text);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_ORDINATION_PLOT_H_
