// Runs the installed engine on a small table and prints the first axis and
// the correlation of a variable with it: every installed header links.
#include <bcpolar/engine.h>
#include <bcpolar/interpret.h>

#include <cstdio>

int main() {
  bcpolar::Table table;
  table.rowNames = {"p1", "p2", "p3", "p4"};
  table.columnNames = {"a", "b", "c"};
  table.values = {1, 2, 0, 0, 3, 1, 4, 0, 2, 2, 2, 2};
  bcpolar::Settings settings;
  settings.axes = 1;
  bcpolar::Result result;
  bcpolar::Status status = bcpolar::Engine().Run(table, settings, &result);
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.message().c_str());
    return 1;
  }
  std::printf("%s: axis 1 %.5f%%", bcpolar::EngineVersion(), result.axes[0].percent);
  for (float score : result.axes[0].rowScores) std::printf(" %.5f", score);
  const std::vector<float> moisture = {1, 2, 3, 4};
  std::printf("; r %.5f\n", bcpolar::PearsonR(moisture, result.axes[0].rowScores));
  return 0;
}
