// How well the distances in the space of the first axes reproduce the
// original distance matrix.
//
// The statistic is two passes of double sums over the pairs (i, j > i) in
// row order: the means, then the centred products. Each sum is one chain of
// additions in pair order, so its bits are those of a plain serial loop on
// any number of threads. What the threads share is the work around the
// chains, the square roots of the ordination distances: they fill chunks of
// pairs ahead of the calling thread, which adds the terms in order.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include "bcpolar/interpret.h"
#include "interpret/interpret_threads.h"

namespace bcpolar {

namespace {

// Pairs per chunk of whole rows (at least one row): a chunk's distances
// stay within a core's cache.
constexpr size_t kPairsPerChunk = 4096;

// Filling a pair's distances takes a few times as long as adding its terms,
// so past this many threads the adding alone bounds a pass.
constexpr int32_t kMostThreads = 6;

// Chunks of rows of the upper triangle: chunk k holds the pairs of rows
// starts[k] .. starts[k + 1] - 1.
std::vector<size_t> ChunkStarts(size_t n) {
  std::vector<size_t> starts = {0};
  size_t pairs = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    pairs += n - 1 - i;
    if (pairs >= kPairsPerChunk) {
      starts.push_back(i + 1);
      pairs = 0;
    }
  }
  if (starts.back() < n - 1) starts.push_back(n - 1);
  return starts;
}

// Writes the Euclidean distances of the pairs of rows first..end - 1 in
// the space of axes 1..a + 1, for every a (the running squared distance
// grows by one axis at a time), `axes` per pair in pair order.
void OrdinationDistances(const AxisScores& scores, size_t first, size_t end, double* out) {
  const size_t n = scores[0].size(), axes = scores.size();
  for (size_t i = first; i < end; ++i)
    for (size_t j = i + 1; j < n; ++j, out += axes) {
      double running = 0;
      for (size_t a = 0; a < axes; ++a) {
        double d = static_cast<double>(scores[a][i]) - scores[a][j];
        running += d * d;
        out[a] = std::sqrt(running);
      }
    }
}

// The first pass over the pairs of rows first..end - 1: sums[a] adds the
// ordination distance in axes 1..a + 1, sums[axes] the original distance.
// kAxes > 0 fixes the number of axes, so that the sums stay in registers.
template <size_t kAxes>
void AddMeans(size_t axesAtRun, size_t n, size_t first, size_t end, const double* ordination,
              const float* distances, double* sums) {
  const size_t axes = kAxes > 0 ? kAxes : axesAtRun;
  double local[kAxes + 1];
  double* acc = kAxes > 0 ? local : sums;
  if (kAxes > 0) std::copy(sums, sums + axes + 1, acc);
  for (size_t i = first; i < end; ++i) {
    const float* row = distances + i * n;
    for (size_t j = i + 1; j < n; ++j, ordination += axes) {
      for (size_t a = 0; a < axes; ++a) acc[a] += ordination[a];
      acc[axes] += row[j];
    }
  }
  if (kAxes > 0) std::copy(acc, acc + axes + 1, sums);
}

// The second pass: sums[0] adds dy^2, sums[1 + a] dx^2 and
// sums[1 + axes + a] dx dy, dy and dx the distances less their means.
template <size_t kAxes>
void AddProducts(size_t axesAtRun, size_t n, size_t first, size_t end, const double* ordination,
                 const float* distances, double meanOriginal, const double* meanOrdination,
                 double* sums) {
  const size_t axes = kAxes > 0 ? kAxes : axesAtRun;
  double local[2 * kAxes + 1], means[kAxes + 1];
  double* acc = kAxes > 0 ? local : sums;
  const double* mean = kAxes > 0 ? means : meanOrdination;
  if (kAxes > 0) {
    std::copy(sums, sums + 2 * axes + 1, acc);
    std::copy(meanOrdination, meanOrdination + axes, means);
  }
  for (size_t i = first; i < end; ++i) {
    const float* row = distances + i * n;
    for (size_t j = i + 1; j < n; ++j, ordination += axes) {
      double dy = static_cast<double>(row[j]) - meanOriginal;
      acc[0] += dy * dy;
      for (size_t a = 0; a < axes; ++a) {
        double dx = ordination[a] - mean[a];
        acc[1 + a] += dx * dx;
        acc[1 + axes + a] += dx * dy;
      }
    }
  }
  if (kAxes > 0) std::copy(acc, acc + 2 * axes + 1, sums);
}

// One pass over the pairs: the threads fill chunks with their ordination
// distances through a ring of buffers, and add(first, end, distances) runs
// on the calling thread for each chunk (its rows first..end - 1) in order,
// the calling thread filling chunks too whenever the one it needs next is
// not ready. False when stopped.
template <typename Add>
bool PassOverPairs(const AxisScores& scores, const InterpretControl& control, interpret::StopFlag* stop,
                   const Add& add) {
  const size_t n = scores[0].size(), axes = scores.size();
  const std::vector<size_t> starts = ChunkStarts(n);
  const size_t chunks = starts.size() - 1;
  size_t mostPairs = 0;
  for (size_t k = 0; k < chunks; ++k) {
    size_t pairs = 0;
    for (size_t i = starts[k]; i < starts[k + 1]; ++i) pairs += n - 1 - i;
    mostPairs = std::max(mostPairs, pairs);
  }
  const int32_t threads = std::min(interpret::ItemThreads(control, chunks), kMostThreads);
  const size_t slots = static_cast<size_t>(threads) * 4;
  std::vector<std::vector<double>> buffers(slots);
  std::vector<std::atomic<size_t>> filled(slots);  // chunk + 1 held by each slot
  for (std::atomic<size_t>& f : filled) f.store(0, std::memory_order_relaxed);
  std::atomic<size_t> next{0}, consumed{0};
  std::atomic<bool> finished{false};

  // Claims and fills the next chunk whose slot is free; false when there is
  // none to take now.
  auto fillNext = [&]() {
    size_t k = next.load(std::memory_order_relaxed);
    if (k >= chunks || k >= consumed.load(std::memory_order_acquire) + slots) return false;
    if (!next.compare_exchange_weak(k, k + 1, std::memory_order_relaxed)) return true;
    std::vector<double>& buffer = buffers[k % slots];
    buffer.resize(mostPairs * axes);
    OrdinationDistances(scores, starts[k], starts[k + 1], buffer.data());
    filled[k % slots].store(k + 1, std::memory_order_release);
    return true;
  };
  auto helper = [&]() {
    while (!finished.load(std::memory_order_relaxed) && next.load(std::memory_order_relaxed) < chunks) {
      if (stop->Check()) return;
      if (!fillNext()) std::this_thread::yield();
    }
  };
  std::vector<std::thread> helpers;
  for (int32_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(helper);
    } catch (const std::system_error&) {
      break;  // fewer threads: the calling thread fills what they leave
    }
  }
  bool stopped = false;
  for (size_t k = 0; k < chunks && !stopped; ++k) {
    while (filled[k % slots].load(std::memory_order_acquire) != k + 1) {
      if (stop->Check()) {
        stopped = true;
        break;
      }
      if (!fillNext()) std::this_thread::yield();
    }
    if (stopped) break;
    add(starts[k], starts[k + 1], buffers[k % slots].data());
    consumed.store(k + 1, std::memory_order_release);
  }
  finished.store(true, std::memory_order_relaxed);
  for (std::thread& h : helpers) h.join();
  return !stopped;
}

}  // namespace

Status FitAxisDistances(const AxisScores& scores, const std::vector<float>& distances,
                        std::vector<AxisDistanceFit>* fits, const InterpretControl& control) {
  fits->clear();
  if (scores.empty()) return Status::InvalidInput("no axis scores");
  const size_t n = scores[0].size();
  for (size_t a = 0; a < scores.size(); ++a) {
    if (scores[a].size() != n)
      return Status::InvalidInput("axis " + std::to_string(a + 1) + " has " +
                                  std::to_string(scores[a].size()) + " scores, axis 1 has " +
                                  std::to_string(n));
    for (size_t i = 0; i < n; ++i)
      if (!std::isfinite(scores[a][i]))
        return Status::InvalidInput("row " + std::to_string(i + 1) + " has no finite score on axis " +
                                    std::to_string(a + 1));
  }
  if (n < 3) return Status::InvalidInput("distances among fewer than 3 rows say nothing of their fit");
  if (distances.size() != n * n)
    return Status::InvalidInput("the distance matrix has " + std::to_string(distances.size()) +
                                " values, " + std::to_string(n) + " x " + std::to_string(n) +
                                " expected");
  for (size_t k = 0; k < distances.size(); ++k)
    if (!std::isfinite(distances[k]))
      return Status::InvalidInput("distance " + std::to_string(k / n + 1) + "," +
                                  std::to_string(k % n + 1) + " is not finite");

  const size_t axes = scores.size();
  const double pairs = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
  interpret::StopFlag stop(control);
  const float* original = distances.data();

  // The means.
  std::vector<double> sums(axes + 1, 0.0);
  if (!PassOverPairs(scores, control, &stop, [&](size_t first, size_t end, const double* ordination) {
        switch (axes) {
          case 1: return AddMeans<1>(axes, n, first, end, ordination, original, sums.data());
          case 2: return AddMeans<2>(axes, n, first, end, ordination, original, sums.data());
          case 3: return AddMeans<3>(axes, n, first, end, ordination, original, sums.data());
          case 4: return AddMeans<4>(axes, n, first, end, ordination, original, sums.data());
          case 5: return AddMeans<5>(axes, n, first, end, ordination, original, sums.data());
          case 6: return AddMeans<6>(axes, n, first, end, ordination, original, sums.data());
          default: return AddMeans<0>(axes, n, first, end, ordination, original, sums.data());
        }
      }))
    return Status::Cancelled();
  const double meanOriginal = sums[axes] / pairs;
  std::vector<double> meanOrdination(axes);
  for (size_t a = 0; a < axes; ++a) meanOrdination[a] = sums[a] / pairs;

  // The centred products: syy, then sxx and sxy of each axis.
  std::vector<double> products(1 + 2 * axes, 0.0);
  const double* means = meanOrdination.data();
  if (!PassOverPairs(scores, control, &stop, [&](size_t first, size_t end, const double* ordination) {
        double* out = products.data();
        switch (axes) {
          case 1: return AddProducts<1>(axes, n, first, end, ordination, original, meanOriginal, means, out);
          case 2: return AddProducts<2>(axes, n, first, end, ordination, original, meanOriginal, means, out);
          case 3: return AddProducts<3>(axes, n, first, end, ordination, original, meanOriginal, means, out);
          case 4: return AddProducts<4>(axes, n, first, end, ordination, original, meanOriginal, means, out);
          case 5: return AddProducts<5>(axes, n, first, end, ordination, original, meanOriginal, means, out);
          case 6: return AddProducts<6>(axes, n, first, end, ordination, original, meanOriginal, means, out);
          default: return AddProducts<0>(axes, n, first, end, ordination, original, meanOriginal, means, out);
        }
      }))
    return Status::Cancelled();
  const double syy = products[0];

  double previous = 0;
  for (size_t a = 0; a < axes; ++a) {
    const double sxx = products[1 + a], sxy = products[1 + axes + a];
    double r2 = sxx > 0 && syy > 0 ? sxy * sxy / (sxx * syy) : NAN;
    AxisDistanceFit fit;
    fit.cumulativeR2 = static_cast<float>(r2);
    fit.incrementR2 = static_cast<float>(r2 - previous);
    previous = std::isfinite(r2) ? r2 : previous;
    fits->push_back(fit);
  }
  return Status::OK();
}

}  // namespace bcpolar
