// One ordination of the same table through the engine (a table in memory
// to a result in memory) and through TAVEN4 (the options file and the
// worksheet to the report and the graph files, as a host calls it), each
// timed over a few runs with every CPU and with one thread. Sorensen, 3
// axes, original endpoints, column scores, no printed matrix.
//
//   engine_vs_module [ROWS COLUMNS RUNS]   (default 4000 1000 5)
//
// The TAVEN4 path includes its reading of WORK.WK1 (the sparse worksheet
// the command line writes) and its writing of the files; the engine path
// includes turning the table into its labels and the result's copies.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bcpolar/engine.h"
#include "community.h"
#include "data_table.h"
#include "options/options.h"
#include "run/run_driver.h"
#include "scratch_dir.h"
#include "worksheet_file.h"

namespace bcpolar {
namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Body>
double Seconds(Body body) {
  const auto start = std::chrono::steady_clock::now();
  if (!body()) {
    std::fprintf(stderr, "engine_vs_module: a run failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace
}  // namespace bcpolar

int main(int argc, char** argv) {
  using namespace bcpolar;
  const int32_t rows = argc > 1 ? std::atoi(argv[1]) : 4000;
  const int32_t columns = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  const bench::Community community = bench::MakeCommunity(rows, columns);

  Table table;
  host::DataTable data;
  for (int32_t i = 0; i < rows; ++i) table.rowNames.push_back(bench::Numbered('P', i + 1));
  for (int32_t k = 0; k < columns; ++k) table.columnNames.push_back(bench::Numbered('S', k + 1));
  table.values = community.values;
  data.rowNames = table.rowNames;
  data.columnNames = table.columnNames;
  data.values.assign(community.values.begin(), community.values.end());

  Settings settings;
  settings.title = "engine_vs_module";
  settings.columnScores = true;

  RunOptions options;
  options.VersionText.fill(' ');
  options.Title.fill(' ');
  options.DistanceMeasure = 1;
  options.EndpointMethod = 1;
  options.ProjectionGeometry = 1;
  options.ResidualGeometry = 1;
  options.NumberOfAxes = 3;
  options.WriteDistanceMatrix = 1;
  options.DistanceMinimized = 1;
  options.ColumnScores = 2;

  bench::ScratchDirectory scratch;
  std::string error;
  if (host::WriteWorksheetFile("WORK.WK1", data, host::WorksheetCells::kNonZero, &error) != 0) {
    std::fprintf(stderr, "engine_vs_module: %s\n", error.c_str());
    return 1;
  }
  FILE* file = std::fopen("VELTA4.TMP", "w");
  const std::string text = FormatOptionsFile(options);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  const std::string gauge = BCPOLAR_GAUGE_LIBRARY;

  std::printf("Sorensen, 3 axes, original endpoints, column scores; %d x %d, median of %d runs\n",
              rows, columns, runs);
  std::printf("%-10s %12s %12s %8s\n", "threads", "engine (s)", "TAVEN4 (s)", "ratio");
  for (int32_t threads : {0, 1}) {
    settings.threads = threads;
    if (threads > 0) {
      setenv("BCPOLAR_THREADS", std::to_string(threads).c_str(), 1);
    } else {
      unsetenv("BCPOLAR_THREADS");
    }
    // The two paths alternate, so that a change in the machine's load falls
    // on both alike.
    std::vector<double> engineSeconds, moduleSeconds;
    for (int r = 0; r < runs; ++r) {
      Result result;
      engineSeconds.push_back(Seconds([&] { return Engine().Run(table, settings, &result).ok(); }));
      moduleSeconds.push_back(Seconds([&] { return RunOrdination(gauge) == 0; }));
    }
    const double engine = Median(engineSeconds);
    const double module = Median(moduleSeconds);
    std::printf("%-10s %12.3f %12.3f %8.3f\n", threads == 0 ? "all" : "1", engine, module,
                engine / module);
  }
  return 0;
}
