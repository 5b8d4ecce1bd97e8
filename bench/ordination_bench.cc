// The axis loop's long steps on the distances of generated community data
// (Sorensen, P = 200): endpoint methods 2 and 3 and one axis extraction,
// with one thread and with every available CPU. The counter ns_per_step is
// the time of one call divided by its inner steps: n * n distance reads for
// method 2, n(n-1)/2 * n for the pairs of method 3, n(n-1)/2 residuals for
// an axis extraction.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "community.h"
#include "distance/distance_matrix.h"
#include "ordination/ordination.h"
#include "ordination/pair_square_sum.h"
#include "ordination/worker_threads.h"
#include "base/ordination_state.h"
#include "platform/processors.h"

namespace bcpolar {
namespace {

constexpr int32_t kColumns = 200;

// The square distance matrix of the generated table with n rows.
const std::vector<float>& SquareDistances(int32_t n) {
  static std::map<int32_t, std::vector<float>> made;
  auto found = made.find(n);
  if (found != made.end()) return found->second;
  const bench::Community data = bench::MakeCommunity(n, kColumns);
  std::vector<float> packed(static_cast<size_t>(n) * (n - 1) / 2);
  DISTMATRIX(bench::BenchRun(), 1, data.values.data(), n, kColumns, data.columnNames.data(), packed.data());
  std::vector<float>& square = made[n];
  square.assign(static_cast<size_t>(n) * n, 0.0f);
  const float* next = packed.data();
  for (size_t i = 1; i < static_cast<size_t>(n); ++i)
    for (size_t j = 0; j < i; ++j) square[i * n + j] = square[j * n + i] = *next++;
  return square;
}

int32_t ThreadsOf(const benchmark::State& state) {
  return state.range(1) == 1 ? 1 : AvailableProcessorCount();
}

void Finish(benchmark::State& state, double seconds, double steps, int32_t threads) {
  state.counters["ns_per_step"] = seconds * 1e9 / (steps * static_cast<double>(state.iterations()));
  state.counters["threads"] = threads;
}

void Endpoints(benchmark::State& state, int32_t method, double steps) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t threads = ThreadsOf(state);
  const std::vector<float>& distances = SquareDistances(n);
  std::vector<float> scratch(static_cast<size_t>(n));
  bench::SetBenchThreads(threads);
  double seconds = 0.0;
  for (auto _ : state) {
    EndpointOutcome result = EndpointOutcome::kChosen;
    auto start = std::chrono::steady_clock::now();
    OrdinationState chosen;
    ENDPOINTS(bench::BenchRun(), method, &result, 1, distances.data(), n, scratch.data(), &chosen);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != EndpointOutcome::kChosen) state.SkipWithError("no endpoints chosen");
  }
  bench::SetBenchThreads(0);
  Finish(state, seconds, steps, threads);
}

void VarianceRegression(benchmark::State& state) {
  const double n = static_cast<double>(state.range(0));
  Endpoints(state, 2, n * n);
}

void MinimumDeviation(benchmark::State& state) {
  const double n = static_cast<double>(state.range(0));
  Endpoints(state, 3, n * (n - 1) / 2 * n);
}

// Rows of the upper half that the residual sum's 4-byte chain runs
// through before it drifts (all of them when it is kept), and the time of
// that chain with its rows' double sums on one thread (*seconds): the sum
// over the pairs in order, as the extraction takes it.
double ChainRows(const std::vector<float>& residuals, int32_t n, double* seconds) {
  PairSquareSum sum;
  const size_t rows = static_cast<size_t>(n);
  const auto start = std::chrono::steady_clock::now();
  size_t i = 0;
  for (; i + 1 < rows; ++i) {
    sum.AddRow(residuals.data() + i * rows + i + 1, rows - i - 1);
    if (!sum.carry().chainAlive) break;
  }
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(sum.carry().chain);
  return static_cast<double>(i + 1 < rows ? i + 1 : i);
}

// What follows the extraction of an axis in AxisCase.
enum class After { kNothing, kEndpoints, kEndpointsFromRowSums };

// One axis on fresh distances each time (the copy is not timed), with the
// endpoints of method 1, Euclidean projection and residuals. With
// kEndpoints, the next axis's endpoints (method 1) follow as in the axis
// loop, while the residual sum's chain may still run; with
// kEndpointsFromRowSums, from the row sums that the extraction's threads
// take of the residual rows they make, as the axis loop has them. Counters:
// chain_wait_ms, how long the sum was waited for after everything else
// (the chain's part of the critical path); chain_rows, the rows its chain
// ran through before it drifted; chain_ms, that chain alone on one thread
// (what it adds to an axis when nothing runs beside it).
void AxisCase(benchmark::State& state, After after) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t threads = ThreadsOf(state);
  const std::vector<float>& original = SquareDistances(n);
  std::vector<float> distances = original;
  std::vector<float> scores(static_cast<size_t>(n));
  std::vector<float> scratch(static_cast<size_t>(n));
  std::vector<float> rowSums(static_cast<size_t>(n));
  EndpointOutcome result = EndpointOutcome::kChosen;
  OrdinationState chosen;
  ENDPOINTS(bench::BenchRun(), 1, &result, 1, original.data(), n, scores.data(), &chosen);
  chosen.originalSumOfSquares = OriginalSumOfSquares(bench::BenchRun(), original.data(), n);
  chosen.cumulativePercent = 0.0f;
  const float endpointDistance =
      original[static_cast<size_t>(chosen.firstEndpoint - 1) * n + (chosen.secondEndpoint - 1)];
  bench::SetBenchThreads(threads);
  double seconds = 0.0, waited = 0.0;
  for (auto _ : state) {
    distances = original;
    OrdinationState axisState = chosen;
    auto start = std::chrono::steady_clock::now();
    AxisSquareSum sum;
    bool rowSumsMade = false;
    ExtractAxisResiduals(bench::BenchRun(), distances.data(), n, chosen.firstEndpoint,
                         chosen.secondEndpoint, 1, 1, endpointDistance, scores.data(), &sum,
                         after == After::kEndpointsFromRowSums ? rowSums.data() : nullptr,
                         &rowSumsMade);
    OrdinationState next = axisState;
    if (after == After::kEndpointsFromRowSums && rowSumsMade) {
      ChooseOriginalFromRowSums(distances.data(), static_cast<size_t>(n), rowSums.data(), &next);
    } else if (after != After::kNothing) {
      ENDPOINTS(bench::BenchRun(), 1, &result, 1, distances.data(), n, scratch.data(), &next);
    }
    auto before = std::chrono::steady_clock::now();
    sum.Finish(bench::BenchRun(), &axisState);
    auto end = std::chrono::steady_clock::now();
    seconds += std::chrono::duration<double>(end - start).count();
    waited += std::chrono::duration<double>(end - before).count();
    benchmark::DoNotOptimize(distances.data());
  }
  bench::SetBenchThreads(0);
  const double pairs = static_cast<double>(n) * (n - 1) / 2;
  Finish(state, seconds, pairs, threads);
  state.counters["chain_wait_ms"] = waited * 1e3 / static_cast<double>(state.iterations());
  double chainSeconds = 0.0;
  state.counters["chain_rows"] = ChainRows(distances, n, &chainSeconds);
  state.counters["chain_ms"] = chainSeconds * 1e3;
}

void ExtractAxis(benchmark::State& state) { AxisCase(state, After::kNothing); }
void AxisThenEndpoints(benchmark::State& state) { AxisCase(state, After::kEndpoints); }
void AxisThenEndpointsFromRowSums(benchmark::State& state) {
  AxisCase(state, After::kEndpointsFromRowSums);
}

void LargeCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"N", "one_thread"});
  for (int64_t oneThread : {1, 0})
    for (int64_t n : {1000, 2000}) b->Args({n, oneThread});
}

void MinimumDeviationCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"N", "one_thread"});
  for (int64_t oneThread : {1, 0})
    for (int64_t n : {200, 400, 800}) b->Args({n, oneThread});
}

BENCHMARK(VarianceRegression)->Apply(LargeCases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MinimumDeviation)->Apply(MinimumDeviationCases)->Unit(benchmark::kMillisecond)->UseRealTime();
void AxisCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"N", "one_thread"});
  for (int64_t oneThread : {1, 0})
    for (int64_t n : {1000, 2000, 8000, 20000}) b->Args({n, oneThread});
}

BENCHMARK(ExtractAxis)->Apply(AxisCases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AxisThenEndpoints)->Apply(AxisCases)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AxisThenEndpointsFromRowSums)
    ->Apply(AxisCases)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace bcpolar

BENCHMARK_MAIN();
