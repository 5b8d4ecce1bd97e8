// The figure options of `bcpolar plot` (and the figure of `bcpolar run`)
// on the command line.
#ifndef BCPOLAR_HOST_FIGURE_OPTIONS_H_
#define BCPOLAR_HOST_FIGURE_OPTIONS_H_

#include "figure_command.h"

namespace CLI {
class App;
}

namespace bcpolar::host {

// Adds the drawing options to `command`; with `forPlot` also -o, --format
// and --force, which name the figure file of `bcpolar plot`.
void AddFigureOptions(CLI::App* command, FigureOptions* options, bool forPlot);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_FIGURE_OPTIONS_H_
