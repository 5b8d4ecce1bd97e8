// Drawing ordination.svg from the files of a finished run.
#ifndef BCPOLAR_HOST_PLOT_COMMAND_H_
#define BCPOLAR_HOST_PLOT_COMMAND_H_

#include <string>

#include "run_outputs.h"

namespace bcpolar::host {

// The axes to draw: x and y, or x alone (y = 0) for a strip plot.
struct PlotAxes {
  int x = 1;
  int y = 2;
  bool given = false;  // chosen on the command line
};

// The graph files hold at most six axes.
constexpr int kMaxGraphAxes = 6;

// Parses "I,J" or "I" (a strip plot of axis I). Returns 0, or 1 with a
// message.
int ParsePlotAxes(const std::string& text, PlotAxes* axes, std::string* error);

// Fits *axes to the `available` axes that carry scores. Axes beyond them
// cannot be drawn: with `fallBack` the plot then shows axes 1 and 2 (or the
// strip of axis 1) and *note says so; without it the call fails. One axis
// alone, not chosen on the command line, gives its strip. Returns 0, or 1
// with a message.
int FitPlotAxes(int available, bool fallBack, PlotAxes* axes, std::string* note,
                std::string* error);

// Reads RESULT.TXT, GRAPHROW.GPH and, when present, GRAPHCOL.GPH in
// `runDirectory` and writes the plot to `svgPath`. Axes beyond those
// extracted cannot be drawn: with `fallBack` the plot then shows axes 1 and
// 2 (or the strip of axis 1) and *note says so; without it the call fails.
// *drawn describes the axes drawn ("axes 1 and 2", "axis 1"). Returns 0, or
// 1 with a message.
// The plot of a run from its report and scores in memory (`columns` null
// without column scores), with the choice of axes of DrawRunPlot; *svg is
// the document.
int RenderRunPlot(const ReportSummary& summary, const GraphFile& rows, const GraphFile* columns,
                  PlotAxes axes, bool fallBack, std::string* svg, std::string* drawn,
                  std::string* note, std::string* error);

int DrawRunPlot(const std::string& runDirectory, const std::string& svgPath, PlotAxes axes,
                bool fallBack, std::string* drawn, std::string* note, std::string* error);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_PLOT_COMMAND_H_
