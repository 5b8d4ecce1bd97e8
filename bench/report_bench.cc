// Writing the distance matrix block of RESULT.TXT (n(n+1)/2 values in
// E11.6, six to a line) for n = 2000 and 4000, from opening the file to
// closing it. Formatting runs on the calling thread alone, so there is no
// thread variant. Counters: ns per value and the output rate in MB/s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "community.h"
#include "distance/distance_matrix.h"
#include "report/result_report.h"
#include "scratch_dir.h"

namespace bcpolar {
namespace {

void DistanceMatrixBlock(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t columns = 200;
  const bench::Community data = bench::MakeCommunity(n, columns);
  std::vector<float> packed(static_cast<size_t>(n) * (n - 1) / 2);
  DISTMATRIX(bench::BenchRun(), 1, data.values.data(), n, columns, data.columnNames.data(), packed.data());
  std::vector<float> square(static_cast<size_t>(n) * n, 0.0f);
  const float* next = packed.data();
  for (size_t i = 1; i < static_cast<size_t>(n); ++i)
    for (size_t j = 0; j < i; ++j) square[i * n + j] = square[j * n + i] = *next++;
  std::array<char, 80> title;
  title.fill(' ');

  bench::ScratchDirectory directory;
  double seconds = 0.0;
  uintmax_t bytes = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ResultReport report;
    if (!report.Open("RESULT.TXT")) state.SkipWithError("RESULT.TXT not opened");
    WriteDistanceMatrixBlock(&report, title, data.rowNames.data(), n, square.data());
    if (!report.Close()) state.SkipWithError("RESULT.TXT not written");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes = std::filesystem::file_size("RESULT.TXT");
  }
  const double values = static_cast<double>(n) * (n + 1) / 2;
  const double calls = static_cast<double>(state.iterations());
  state.counters["ns_per_value"] = seconds * 1e9 / (values * calls);
  state.counters["MB_per_s"] = static_cast<double>(bytes) * calls / seconds / 1e6;
}

BENCHMARK(DistanceMatrixBlock)->ArgName("N")->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bcpolar

BENCHMARK_MAIN();
