// The figure options of `bcpolar plot` (and the figure of `bcpolar run`)
// on the command line.
#ifndef BCPOLAR_HOST_FIGURE_OPTIONS_H_
#define BCPOLAR_HOST_FIGURE_OPTIONS_H_

#include "figure_command.h"

namespace CLI {
class App;
}

namespace bcpolar::host {

// Adds the drawing options to `command`; with `forPlot` also -o, --format,
// --force, --dpi and --plot-axes, which make the figure file of `bcpolar
// plot`; without it --permutations and --seed, the tests of `bcpolar run`
// (the figure needs no p-values).
void AddFigureOptions(CLI::App* command, FigureOptions* options, bool forPlot);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_FIGURE_OPTIONS_H_
