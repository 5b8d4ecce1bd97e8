// The output phase of `bcpolar run` piece by piece, on the result of an
// ordination of generated community data (Sorensen, 3 axes, column scores,
// the original distances kept up to 10,000 rows as the command line keeps
// them): the interpretation (axes.csv's distance r2, the columns'
// correlations with the axes), rows.csv, columns.csv, ordination.svg and
// report.html. Each piece is timed as the median of a few runs, on the
// threads given; ordination.svg also once as a run draws it, its names
// not yet measured.
//
//   output_bench [--rows N] [--columns P] [--runs R] [--threads T] [--relative 1]
//
// --relative 1 divides each row by its total first (relative abundances,
// as the whole-run benchmark's table: few ties among the non-zero values).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bcpolar/engine.h"
#include "bcpolar/interpret.h"
#include "community.h"
#include "figure_command.h"
#include "html_report.h"
#include "ordination_plot.h"
#include "run_interpretation.h"
#include "score_tables.h"

namespace bcpolar {
namespace {

double MedianSeconds(int runs, const std::function<void()>& piece) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    piece();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int Main(int argc, char** argv) {
  int32_t rows = 4000, columns = 1000, threads = 0;
  int runs = 5;
  bool relative = false;
  for (int a = 1; a + 1 < argc; a += 2) {
    if (std::strcmp(argv[a], "--rows") == 0) rows = std::atoi(argv[a + 1]);
    else if (std::strcmp(argv[a], "--columns") == 0) columns = std::atoi(argv[a + 1]);
    else if (std::strcmp(argv[a], "--runs") == 0) runs = std::max(1, std::atoi(argv[a + 1]));
    else if (std::strcmp(argv[a], "--threads") == 0) threads = std::atoi(argv[a + 1]);
    else if (std::strcmp(argv[a], "--relative") == 0) relative = std::atoi(argv[a + 1]) != 0;
  }
  const bench::Community data = bench::MakeCommunity(rows, columns);
  Table table;
  for (const Name8& name : data.rowNames) table.rowNames.push_back(std::string(name.data(), strnlen(name.data(), 8)));
  for (const Name8& name : data.columnNames)
    table.columnNames.push_back(std::string(name.data(), strnlen(name.data(), 8)));
  table.values = data.values;
  if (relative)
    for (int32_t i = 0; i < rows; ++i) {
      float* row = table.values.data() + static_cast<size_t>(i) * static_cast<size_t>(columns);
      double total = 0;
      for (int32_t c = 0; c < columns; ++c) total += row[c];
      for (int32_t c = 0; c < columns; ++c) row[c] = static_cast<float>(row[c] / total);
    }
  Settings settings;
  settings.columnScores = true;
  settings.keepDistances = rows <= 10000;
  settings.threads = threads;
  settings.reportTime = ReportTime();
  Result result;
  Status status = Engine().Run(table, settings, &result);
  if (!status.ok()) {
    std::fprintf(stderr, "output_bench: the ordination failed: %s\n", status.message().c_str());
    return 1;
  }

  InterpretControl control;
  control.threads = threads;
  PermutationSettings permutations;
  host::RunInterpretation interpretation;
  std::string error;
  std::printf("Output phase of bcpolar run (N = %d, P = %d%s, Sorensen, 3 axes, column scores), %s, median of %d runs\n",
              rows, columns, relative ? ", relative abundances" : "", threads > 0 ? (std::to_string(threads) + " threads").c_str() : "every CPU", runs);
  std::printf("%-34s %10s %12s\n", "piece", "ms", "bytes");
  auto line = [](const char* piece, double seconds, size_t bytes) {
    std::printf("%-34s %10.2f %12zu\n", piece, seconds * 1e3, bytes);
  };
  auto timed = [&](const char* piece, const std::function<size_t()>& make) {
    size_t bytes = 0;
    const double seconds = MedianSeconds(runs, [&] { bytes = make(); });
    line(piece, seconds, bytes);
  };
  timed("interpretation (axes.csv, r, tau)", [&] {
    if (host::InterpretRun(result, table.values, result.distances, nullptr, host::PlotAxes(), permutations, true,
                           control, &interpretation, &error) != 0)
      std::abort();
    return interpretation.axesCsv.size();
  });
  timed("  distance r2 alone", [&] {
    std::vector<AxisDistanceFit> fits;
    AxisScores scores;
    for (const AxisResult& axis : result.axes) scores.push_back(axis.rowScores);
    if (!result.distances.empty() && !FitAxisDistances(scores, result.distances, &fits, control).ok()) std::abort();
    return fits.size();
  });
  timed("  column r and tau alone", [&] {
    std::vector<AxisCorrelations> correlations;
    AxisScores scores;
    for (const AxisResult& axis : result.axes) scores.push_back(axis.rowScores);
    if (!CorrelateColumnsWithAxes(table.values, table.rowNames.size(), table.columnNames.size(), scores, control,
                                  &correlations)
             .ok())
      std::abort();
    return correlations.size();
  });
  std::string rowsCsv, columnsCsv;
  timed("rows.csv", [&] {
    rowsCsv = host::FormatRowScores(result, true);
    return rowsCsv.size();
  });
  timed("columns.csv", [&] {
    columnsCsv = host::FormatColumnScores(result, true, interpretation.columnCorrelations);
    return columnsCsv.size();
  });
  std::string svg;
  auto drawFigure = [&] {
    host::FigureOptions options;
    host::PlotDrawing drawing;
    host::FigureReport figure;
    if (host::RenderRunFigure(result, "bench", nullptr, options, host::PlotAxes(), true, &drawing, &figure,
                              &error) != 0)
      std::abort();
    svg = std::move(drawing.svg);
    return svg.size();
  };
  // The first drawing measures the names (and starts the layout engine);
  // the process keeps the measures, so the others only place and write.
  size_t firstBytes = 0;
  const double firstSeconds = MedianSeconds(1, [&] { firstBytes = drawFigure(); });
  line("ordination.svg, first", firstSeconds, firstBytes);
  timed("ordination.svg, names measured", drawFigure);
  timed("report.html", [&] {
    host::ReportSources sources;
    sources.files["RESULT.TXT"] = result.report;
    sources.files["rows.csv"] = rowsCsv;
    sources.files["columns.csv"] = columnsCsv;
    sources.files["axes.csv"] = interpretation.axesCsv;
    std::string json, pageError;
    std::vector<std::string> warnings;
    if (host::FormatReportData(sources, &json, &warnings, &pageError) != 0) return size_t{0};
    return host::RenderReportPage(json).size();
  });
  return 0;
}

}  // namespace
}  // namespace bcpolar

int main(int argc, char** argv) { return bcpolar::Main(argc, argv); }
