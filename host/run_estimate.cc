/*
 * Estimates the time of a minimum-deviation run and words the note or the refusal built on it.
 * Both messages take their figure from MinimumDeviationSecondsPerAxis, so they agree for the same
 * share, which the caller gets from ProcessorShare. An empty string means there is nothing to say.
 */
#include "run_estimate.h"

#include <cstdio>

#include "progress_line.h"

namespace bcpolar::host {

double ProcessorShare(int threads, int processors, double loadAverage) {
  if (threads < 1 || processors < 1 || !(loadAverage >= 0)) return 1.0;
  // 8 threads on 16 processors with a load of 24 get 16 / 32 = 0.5 each; idle processors do not
  // raise the share above 1.
  const double share = processors / (loadAverage + threads);
  return share < 1.0 ? share : 1.0;
}

double MinimumDeviationSecondsPerAxis(size_t rows, int threads, double share) {
  const double n = static_cast<double>(rows);
  if (!(share > 0)) share = 1.0;
  // 3000 rows on 15 full threads: 1.35e10 steps over 3e9 a second, 4.5 s. The cube is taken in
  // double, where an integer could overflow.
  return n * n * n / 2 / (kDeviationStepsPerThreadSecond * (threads > 0 ? threads : 1) * share);
}

std::string MinimumDeviationNote(size_t rows, int axes, int threads, double share,
                                 double loadAverage, double thresholdSeconds) {
  const double perAxis = MinimumDeviationSecondsPerAxis(rows, threads, share);
  // The threshold applies to the whole run: 4.5 s on 3 axes counts as 13.5.
  if (perAxis * axes < thresholdSeconds) return "";
  const double n = static_cast<double>(rows);
  char steps[32], load[32];
  std::snprintf(steps, sizeof steps, "%.1e", n * n * n / 2);
  std::snprintf(load, sizeof load, "%.0f", loadAverage);
  std::string note = "minimum-deviation on " + std::to_string(rows) + " sample units: about " +
                     FormatDuration(perAxis) + " per axis on " + std::to_string(threads) +
                     (threads == 1 ? " thread (" : " threads (") + steps + " steps each)";
  if (axes > 1)
    note += ", about " + FormatDuration(perAxis * axes) + " for " + std::to_string(axes) + " axes";
  if (share < 0.9)
    note += std::string(", allowing for a busy machine (load average ") + load + ")";
  return note + "; Ctrl-C stops it";
}

std::string MinimumDeviationRefusal(size_t rows, int axes, int threads, double share,
                                    double loadAverage, double maxHours) {
  const double seconds = MinimumDeviationSecondsPerAxis(rows, threads, share) * (axes > 0 ? axes : 0);
  // An estimate equal to the limit passes. 100000 rows, one axis and 8 full threads take 312500 s,
  // about 87 hours, and exceed a limit of 24.
  if (!(seconds > maxHours * 3600.0)) return "";
  char limit[32], load[32];
  std::snprintf(limit, sizeof limit, "%g", maxHours);
  std::snprintf(load, sizeof load, "%.0f", loadAverage);
  std::string message = "minimum-deviation on " + std::to_string(rows) + " sample units would take about " +
                        FormatDuration(seconds) + " (" + std::to_string(axes) +
                        (axes == 1 ? " axis" : " axes") + " on " + std::to_string(threads) +
                        (threads == 1 ? " thread" : " threads");
  // Still inside the parenthesis opened before the axis count; the return closes it.
  if (share < 0.9) message += std::string(", a busy machine: load average ") + load;
  return message + "), more than --max-hours " + limit +
         "; give --force-slow to run it anyway, a larger --max-hours, more --threads, or "
         "another --endpoints method (variance-regression is quadratic)";
}

}  // namespace bcpolar::host
