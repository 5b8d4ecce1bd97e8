// How far each 4-byte running sum of a run drifts from the same sum in
// double, on a random table (uniform values in [0, 1), Sorensen distances,
// original endpoints), and whether the engine's printed percentages stay
// within 0.01 points of a double computation.
//
//   sum_drift drift ROWS COLUMNS     every sum's chain against its double sum
//   sum_drift percents ROWS COLUMNS  the engine's percentages against double ones
//   sum_drift cost ROWS COLUMNS      the time of the sound sums of squares in a run
//
// Recorded in bench/RESULTS.md. Needs about 7 * ROWS^2 bytes (6.5 GB at
// 32,763 rows for drift, 10 GB for percents).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/run_context.h"
#include "base/sound_sum.h"
#include "bcpolar/engine.h"
#include "distance/distance_matrix.h"
#include "engine/ordination_run.h"
#include "engine/square_distances.h"
#include "ordination/ordination.h"
#include "ordination/worker_threads.h"

namespace bcpolar {
namespace {

std::vector<float> RandomValues(size_t rows, size_t columns) {
  std::mt19937 random(20261224);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<float> values(rows * columns);
  for (float& v : values) v = value(random);
  return values;
}

// "r12": built by appending, which keeps GCC 12's -Wrestrict false alarm
// on string concatenation quiet.
std::string Numbered(const char* prefix, size_t number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

double Drift(const SoundSum& sum) {
  return sum.exact == 0.0 ? 0.0 : std::fabs(sum.chain - sum.exact) / std::fabs(sum.exact);
}

// The largest and the median drift of a family of sums, and how many of
// them pass the tolerance.
struct Family {
  std::vector<double> drifts;
  void Print(const char* name) {
    std::sort(drifts.begin(), drifts.end());
    const size_t over = drifts.end() - std::upper_bound(drifts.begin(), drifts.end(), kChainTolerance);
    std::printf("%-40s %9zu sums  max %.3e  median %.3e  over 1e-4: %zu\n", name, drifts.size(),
                drifts.back(), drifts[drifts.size() / 2], over);
  }
};

// A sum over the pairs of the upper half, its chain never dropped.
SoundSum PairSquares(const float* distances, size_t n) {
  SoundSum sum;
  double exact = 0.0;
  for (size_t i = 0; i + 1 < n; ++i) {
    double row = 0.0;
    for (size_t j = i + 1; j < n; ++j) {
      const double square = static_cast<double>(distances[i * n + j]) * distances[i * n + j];
      sum.chain = static_cast<float>(sum.chain + square);
      row += square;
    }
    exact += row;
  }
  sum.exact = exact;
  return sum;
}

int MeasureDrift(size_t n, size_t p) {
  RunContext run;
  const std::vector<float> values = RandomValues(n, p);
  std::vector<Name8> columnNames(p, BlankName());
  std::vector<float> distances;
  {
    std::vector<float> packed(n * (n - 1) / 2);
    const auto start = std::chrono::steady_clock::now();
    if (DISTMATRIX(&run, 1, values.data(), static_cast<int32_t>(n), static_cast<int32_t>(p),
                   columnNames.data(), packed.data()) != 0)
      return 1;
    std::fprintf(stderr, "distances: %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    distances.resize(n * n);
    UnfoldDistances(packed.data(), n, distances.data());
  }
  std::printf("Sorensen, %zu rows x %zu columns, uniform values in [0, 1)\n", n, p);
  const int32_t threads = LoopThreads(&run, n * n, 1);

  const SoundSum original = PairSquares(distances.data(), n);
  std::printf("%-40s %9d sum   chain %.7e  double %.7e  drift %.3e\n", "original sum of squares",
              1, original.chain, original.exact, Drift(original));

  // Row sums (method 1) and the spread sums of method 2, per row.
  std::vector<SoundSum> rowSums(n), spreadSums(n), spreadSquares(n);
  ParallelFor(n, threads, [&](size_t i) {
    for (size_t j = 0; j < n; ++j) {
      const float value = distances[i * n + j];
      rowSums[i].Add(value);
      if (value > 0.001f) {
        spreadSums[i].Add(value);
        spreadSquares[i].Add(static_cast<float>(static_cast<double>(value) * value));
      }
    }
  });
  Family rows, regression;
  for (size_t i = 0; i < n; ++i) {
    rows.drifts.push_back(Drift(rowSums[i]));
    regression.drifts.push_back(Drift(spreadSums[i]));
    regression.drifts.push_back(Drift(spreadSquares[i]));
  }
  rows.Print("row distance sums");

  // Method 1's endpoints, for the axis and the regression sums.
  size_t a = 0;
  for (size_t i = 1; i < n; ++i)
    if (rowSums[i].value() > rowSums[a].value()) a = i;
  size_t b = 0;
  for (size_t j = 0; j < n; ++j)
    if (distances[a * n + j] >= distances[a * n + b]) b = j;

  // Method 2's regression sums of every candidate against row a.
  std::vector<SoundSum> cross(n), candidate(n);
  ParallelFor(n, threads, [&](size_t j) {
    for (size_t k = 0; k < n; ++k) {
      cross[j].Add(static_cast<double>(distances[a * n + k]) * distances[j * n + k]);
      candidate[j].Add(distances[j * n + k]);
    }
  });
  SoundSum sx, sxx;
  for (size_t k = 0; k < n; ++k) {
    sx.Add(distances[a * n + k]);
    sxx.Add(static_cast<double>(distances[a * n + k]) * distances[a * n + k]);
  }
  regression.drifts.push_back(Drift(sx));
  regression.drifts.push_back(Drift(sxx));
  for (size_t j = 0; j < n; ++j) {
    regression.drifts.push_back(Drift(cross[j]));
    regression.drifts.push_back(Drift(candidate[j]));
  }
  regression.Print("variance-regression sums");

  // Method 3's deviation sums of a fixed sample of pairs (all pairs would
  // take n^3 steps).
  Family deviations;
  const size_t samples = 2000;
  std::vector<double> sampleDrifts(samples);
  ParallelFor(samples, threads, [&](size_t s) {
    const size_t i = (s * 7919) % n, j = (s * 104729 + 1) % n;
    if (i == j) return;
    const double d = distances[i * n + j];
    SoundSum sum;
    for (size_t k = 0; k < n; ++k) {
      const double dik = distances[i * n + k], djk = distances[j * n + k];
      const float q = static_cast<float>((d * d + dik * dik - djk * djk) / (2.0 * d));
      const float e = static_cast<float>(dik * dik - static_cast<double>(q) * q);
      sum.Add(std::sqrt(std::fabs(static_cast<double>(e))));
    }
    sampleDrifts[s] = Drift(sum);
  });
  deviations.drifts = sampleDrifts;
  deviations.Print("minimum-deviation sums (2000 pairs)");

  // Axis 1 from a and b: scores, residuals, the residual sum of squares.
  std::vector<float> scores(n);
  const double dab = distances[a * n + b];
  for (size_t i = 0; i < n; ++i) {
    const double dai = distances[a * n + i], dbi = distances[b * n + i];
    scores[i] = static_cast<float>((dab * dab + dai * dai - dbi * dbi) / (2.0 * dab));
  }
  ParallelFor(n, threads, [&](size_t i) {
    for (size_t j = i + 1; j < n; ++j) {
      const double apart = static_cast<double>(scores[i]) - scores[j];
      const double dij = distances[i * n + j];
      float s = static_cast<float>(dij * dij - apart * apart);
      if (s < 1e-30f) s = 0.0f;
      float r = static_cast<float>(std::sqrt(static_cast<double>(s)));
      distances[i * n + j] = r < 1e-30f ? 0.0f : r;
    }
  });
  const SoundSum residual = PairSquares(distances.data(), n);
  std::printf("%-40s %9d sum   chain %.7e  double %.7e  drift %.3e\n",
              "residual sum of squares (axis 1)", 1, residual.chain, residual.exact,
              Drift(residual));
  const double chainPercent = (1.0 - static_cast<double>(residual.chain) / original.chain) * 100.0;
  const double doublePercent = (1.0 - residual.exact / original.exact) * 100.0;
  std::printf("%-40s chain %.4f %%  double %.4f %%\n", "axis 1 percent", chainPercent,
              doublePercent);

  // Column totals and the weighted sums of axis 1's column scores.
  Family totals, weighted;
  for (size_t j = 0; j < p; ++j) {
    SoundSum total, score;
    for (size_t i = 0; i < n; ++i) {
      total.Add(values[i * p + j]);
      score.Add(static_cast<double>(values[i * p + j]) * scores[i]);
    }
    totals.drifts.push_back(Drift(total));
    weighted.drifts.push_back(Drift(score));
  }
  totals.Print("column totals");
  weighted.Print("weighted column-score sums (axis 1)");
  return 0;
}

// The residual of one pair as the engine makes it (Euclidean geometry).
float Residual(float distance, float xi, float xj) {
  const double apart = static_cast<double>(xi) - xj;
  float s = static_cast<float>(static_cast<double>(distance) * distance - apart * apart);
  if (s < 1e-30f) s = 0.0f;
  float r = static_cast<float>(std::sqrt(static_cast<double>(s)));
  return r < 1e-30f ? 0.0f : r;
}

int MeasurePercents(size_t n, size_t p) {
  Table table;
  for (size_t i = 0; i < n; ++i) table.rowNames.push_back(Numbered("r", i + 1));
  for (size_t j = 0; j < p; ++j) table.columnNames.push_back(Numbered("c", j + 1));
  table.values = RandomValues(n, p);
  Settings settings;
  settings.keepDistances = true;
  Result result;
  const auto start = std::chrono::steady_clock::now();
  const Status status = Engine().Run(table, settings, &result);
  if (!status.ok()) {
    std::fprintf(stderr, "sum_drift: %s\n", status.message().c_str());
    return 1;
  }
  std::fprintf(stderr, "engine run: %.1f s\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  std::vector<float>& d = result.distances;
  double original = 0.0;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) original += static_cast<double>(d[i * n + j]) * d[i * n + j];
  std::printf("Sorensen, %zu rows x %zu columns; sums carried in double:", n, p);
  for (const std::string& name : result.doublePrecisionSums) std::printf(" [%s]", name.c_str());
  std::printf("\n");
  double worst = 0.0, previous = 0.0;
  for (size_t k = 0; k < result.axes.size(); ++k) {
    const AxisResult& axis = result.axes[k];
    double residual = 0.0;
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = i + 1; j < n; ++j) {
        const float r = Residual(d[i * n + j], axis.rowScores[i], axis.rowScores[j]);
        d[i * n + j] = d[j * n + i] = r;
        residual += static_cast<double>(r) * r;
      }
    }
    const double cumulative = (1.0 - residual / original) * 100.0;
    const double printedAxis = std::round(axis.percent * 100.0) / 100.0;
    const double printedCumulative = std::round(axis.cumulativePercent * 100.0) / 100.0;
    std::printf("  axis %zu: printed %6.2f %% (cumulative %6.2f %%), double %.4f %% (%.4f %%)\n",
                k + 1, printedAxis, printedCumulative, cumulative - previous, cumulative);
    worst = std::max({worst, std::fabs(printedAxis - (cumulative - previous)),
                      std::fabs(printedCumulative - cumulative)});
    previous = cumulative;
  }
  std::printf("  largest difference of a printed percentage: %.4f points (%s)\n", worst,
              worst <= 0.01 ? "within 0.01" : "NOT within 0.01");
  return worst <= 0.01 ? 0 : 1;
}

// The original sum of squares as a sound sum (the engine's) and as the
// bare 4-byte chain, alternately on the same matrix, and a whole engine
// run of the same table, on one thread: the sums of squares are the only
// running sums of a run that grow with N^2 (the others grow with N per
// row, candidate or column), so their extra time over the run's bounds the
// cost of carrying the double sums.
int MeasureCost(size_t n, size_t p) {
  RunContext run;
  run.threads = 1;
  run.forceThreads = true;
  const std::vector<float> values = RandomValues(n, p);
  std::vector<Name8> columnNames(p, BlankName());
  std::vector<float> packed(n * (n - 1) / 2), distances(n * n);
  if (DISTMATRIX(&run, 1, values.data(), static_cast<int32_t>(n), static_cast<int32_t>(p),
                 columnNames.data(), packed.data()) != 0)
    return 1;
  UnfoldDistances(packed.data(), n, distances.data());
  auto seconds = [](auto body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> sound, chain;
  volatile float sink = 0.0f;
  for (int r = 0; r < 9; ++r) {
    sound.push_back(seconds([&] {
      sink = OriginalSumOfSquares(&run, distances.data(), static_cast<int32_t>(n));
    }));
    chain.push_back(seconds([&] {
      float sum = 0.0f;
      for (size_t i = 0; i + 1 < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
          sum = static_cast<float>(sum + static_cast<double>(distances[i * n + j]) * distances[i * n + j]);
      sink = sum;
    }));
  }
  std::sort(sound.begin(), sound.end());
  std::sort(chain.begin(), chain.end());
  Table table;
  for (size_t i = 0; i < n; ++i) table.rowNames.push_back(Numbered("r", i + 1));
  for (size_t j = 0; j < p; ++j) table.columnNames.push_back(Numbered("c", j + 1));
  table.values = values;
  Settings settings;
  settings.threads = 1;
  Result result;
  std::vector<double> whole;
  for (int r = 0; r < 5; ++r)
    whole.push_back(seconds([&] { Engine().Run(table, settings, &result); }));
  std::sort(whole.begin(), whole.end());
  // One original and three residual sums of squares in a 3-axis run.
  const double extra = 4.0 * (sound[4] - chain[4]);
  std::printf("%zu x %zu, one thread: sum of squares %.2f ms as a sound sum, %.2f ms as the "
              "chain alone; run %.1f ms; 4 sums' extra %.2f ms = %.2f %% of the run%s\n",
              n, p, sound[4] * 1e3, chain[4] * 1e3, whole[2] * 1e3, extra * 1e3,
              100.0 * extra / whole[2],
              result.doublePrecisionSums.empty() ? " (chains kept)" : " (chains dropped)");
  return 0;
}

}  // namespace
}  // namespace bcpolar

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sum_drift drift|percents ROWS COLUMNS\n");
    return 2;
  }
  const size_t rows = std::strtoul(argv[2], nullptr, 10);
  const size_t columns = std::strtoul(argv[3], nullptr, 10);
  if (std::strcmp(argv[1], "drift") == 0) return bcpolar::MeasureDrift(rows, columns);
  if (std::strcmp(argv[1], "cost") == 0) return bcpolar::MeasureCost(rows, columns);
  return bcpolar::MeasurePercents(rows, columns);
}
