// A small program on the engine library: ordinates a table of four plots by
// three species in memory and prints each plot's scores on the axes.
//
//   build/bin/engine_example
#include <cstdio>

#include "bcpolar/engine.h"

int main() {
  bcpolar::Table table;
  table.rowNames = {"plot1", "plot2", "plot3", "plot4"};
  table.columnNames = {"Achillea", "Agrostis", "Alopecur"};
  table.values = {1, 0, 3,   // plot1
                  4, 2, 0,   // plot2
                  0, 5, 1,   // plot3
                  2, 2, 2};  // plot4

  bcpolar::Settings settings;  // Sorensen distances, original endpoints
  settings.axes = 2;
  settings.columnScores = true;

  bcpolar::Result result;
  bcpolar::Status status = bcpolar::Engine().Run(table, settings, &result);
  if (!status.ok()) {
    std::fprintf(stderr, "engine_example: %s\n", status.message().c_str());
    return 1;
  }
  for (size_t k = 0; k < result.axes.size(); ++k)
    std::printf("axis %zu: %.2f%% of the original distance matrix\n", k + 1,
                result.axes[k].percent);
  for (size_t i = 0; i < result.rowCount; ++i) {
    std::printf("%-8s", result.rowNames[i].c_str());
    for (const bcpolar::AxisResult& axis : result.axes) std::printf(" %9.5f", axis.rowScores[i]);
    std::printf("\n");
  }
  return 0;
}
