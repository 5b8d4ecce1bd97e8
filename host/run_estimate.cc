#include "run_estimate.h"

#include <cstdio>

#include "progress_line.h"

namespace bcpolar::host {

double MinimumDeviationSecondsPerAxis(size_t rows, int threads) {
  const double n = static_cast<double>(rows);
  return n * n * n / 2 / (kDeviationStepsPerThreadSecond * (threads > 0 ? threads : 1));
}

std::string MinimumDeviationNote(size_t rows, int axes, int threads, double thresholdSeconds) {
  const double perAxis = MinimumDeviationSecondsPerAxis(rows, threads);
  if (perAxis * axes < thresholdSeconds) return "";
  const double n = static_cast<double>(rows);
  char steps[32];
  std::snprintf(steps, sizeof steps, "%.1e", n * n * n / 2);
  std::string note = "minimum-deviation on " + std::to_string(rows) + " sample units: about " +
                     FormatDuration(perAxis) + " per axis on " + std::to_string(threads) +
                     (threads == 1 ? " thread (" : " threads (") + steps + " steps each)";
  if (axes > 1)
    note += ", about " + FormatDuration(perAxis * axes) + " for " + std::to_string(axes) + " axes";
  return note + "; it cannot be interrupted";
}

}  // namespace bcpolar::host
