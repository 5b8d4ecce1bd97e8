// The distance phase on generated community data (counts, most of them 0,
// from a fixed seed): every measure at N = 1000, 2000, 4000 and P = 200,
// 1000, with one thread and with every available CPU. The counter
// ns_per_pair_column is the time of one call / (N(N-1)/2 * P).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "distance/distance_kernel.h"
#include "distance/distance_matrix.h"
#include "report/result_report.h"
#include "community.h"

namespace bcpolar {
namespace {

struct Community {
  std::vector<float> values;
  std::vector<Name8> columnNames;
};

// Species counts: about 70 % zeros, the rest small counts with a long tail;
// every row and every column holds at least one individual.
const Community& GeneratedCommunity(int32_t rows, int32_t columns) {
  static std::map<std::pair<int32_t, int32_t>, Community> made;
  auto found = made.find({rows, columns});
  if (found != made.end()) return found->second;
  Community& c = made[{rows, columns}];
  std::mt19937 generator(20240611u);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::geometric_distribution<int> count(0.15);
  c.values.resize(static_cast<size_t>(rows) * columns);
  for (float& v : c.values) v = uniform(generator) < 0.7 ? 0.0f : static_cast<float>(1 + count(generator));
  for (int32_t i = 0; i < rows; ++i) c.values[static_cast<size_t>(i) * columns + i % columns] += 1.0f;
  for (int32_t k = 0; k < columns; ++k) c.values[static_cast<size_t>(k % rows) * columns + k] += 1.0f;
  for (int32_t k = 0; k < columns; ++k) c.columnNames.push_back(MakeName("S" + std::to_string(k + 1)));
  return c;
}

void TimeDistances(benchmark::State& state, DistanceKernel kernel, int32_t threads) {
  const int32_t measure = static_cast<int32_t>(state.range(0));
  const int32_t rows = static_cast<int32_t>(state.range(1));
  const int32_t columns = static_cast<int32_t>(state.range(2));
  const Community& data = GeneratedCommunity(rows, columns);
  std::vector<float> packed(static_cast<size_t>(rows) * (rows - 1) / 2);
  bench::SetBenchKernel(kernel, threads);
  double seconds = 0.0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int32_t status = DISTMATRIX(bench::BenchRun(), measure, data.values.data(), rows, columns,
                                data.columnNames.data(), packed.data());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) state.SkipWithError("DISTMATRIX failed");
    benchmark::DoNotOptimize(packed.data());
  }
  bench::SetBenchKernel(DistanceKernel::kAutomatic, 0);
  double pairColumns = static_cast<double>(rows) * (rows - 1) / 2 * columns;
  state.counters["ns_per_pair_column"] =
      seconds * 1e9 / (pairColumns * static_cast<double>(state.iterations()));
  state.counters["threads"] = threads;
  state.SetLabel(DistanceMeasureText(measure));
}

void DistancePhase(benchmark::State& state) {
  TimeDistances(state, DistanceKernel::kAutomatic, state.range(3) == 0 ? AvailableProcessorCount() : 1);
}

// For comparison, one thread: the baseline instruction set, and the plain
// loop that defines the results.
void PortableKernel(benchmark::State& state) { TimeDistances(state, DistanceKernel::kFastPortable, 1); }
// The widest path (AVX-512 where the processor has it) against the path of
// at most 256-bit registers, one thread each.
void Avx2Kernel(benchmark::State& state) { TimeDistances(state, DistanceKernel::kFastAvx2, 1); }
void WidestKernel(benchmark::State& state) { TimeDistances(state, DistanceKernel::kAutomatic, 1); }
void PlainLoop(benchmark::State& state) { TimeDistances(state, DistanceKernel::kReference, 1); }

void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"measure", "N", "P", "one_thread"});
  for (int64_t oneThread : {1, 0})
    for (int64_t measure = 1; measure <= 8; ++measure)
      for (int64_t rows : {1000, 2000, 4000})
        for (int64_t columns : {200, 1000}) b->Args({measure, rows, columns, oneThread});
}

void ComparisonCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"measure", "N", "P"});
  for (int64_t measure = 1; measure <= 8; ++measure) b->Args({measure, 2000, 1000});
}

BENCHMARK(DistancePhase)->Apply(Cases)->Unit(benchmark::kMillisecond)->UseRealTime();
void WidthCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"measure", "N", "P"});
  for (int64_t measure : {1, 3, 4}) b->Args({measure, 4000, 1000});
}

BENCHMARK(Avx2Kernel)->Apply(WidthCases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WidestKernel)->Apply(WidthCases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PortableKernel)->Apply(ComparisonCases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainLoop)->Apply(ComparisonCases)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bcpolar

BENCHMARK_MAIN();
