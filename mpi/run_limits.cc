/*
 * Turns the size of a run into estimates of memory and time, and compares them with limits before
 * the work starts. CheckRunLimits drives the rest: it compares the estimated bytes with the
 * smallest allowance of any rank, and only when that passes does it estimate the time of the
 * minimum-deviation axes. DeviationAxes feeds both estimates, so the memory and time checks agree
 * on which axes use that method. An allowance of 0 means unknown and does not cause a refusal.
 */
#include "run_limits.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "run_estimate.h"

namespace bcpolar::mpi {
namespace {

std::string Size(double bytes) {
  char text[32];
  if (bytes >= 1024.0 * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f GiB", bytes / (1024.0 * 1024 * 1024));
  else if (bytes >= 1024.0 * 1024)
    std::snprintf(text, sizeof text, "%.0f MiB", bytes / (1024.0 * 1024));
  else
    std::snprintf(text, sizeof text, "%.0f KiB", bytes / 1024.0);
  return text;
}

std::string Hours(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f hours", seconds / 3600);
  return text;
}

// The axes that minimum deviation chooses.
int DeviationAxes(const Settings& settings) {
  // Axes with given ends come first and the later method covers the remainder: 3 axes with 1 given
  // pair leave 2, while more pairs than axes leave 0 instead of a negative count.
  const int given = static_cast<int>(settings.ends.size());
  if (settings.endpoints == EndpointMethod::kMinimumDeviation && given == 0) return settings.axes;
  if (given > 0 && settings.laterEndpoints == EndpointMethod::kMinimumDeviation)
    return settings.axes > given ? settings.axes - given : 0;
  return 0;
}

// Scans for the MemAvailable line, skips its 13-character label and scales the kilobyte figure, so
// 2048 becomes 2097152 bytes. A file that cannot be opened, or has no such line, yields 0.
double NodeAvailableBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) == 0) {
      std::istringstream fields(line.substr(13));
      double kilobytes = 0;
      if (fields >> kilobytes) return kilobytes * 1024;
    }
  }
  return 0;
}

}  // namespace

double EstimateRankBytes(int64_t rows, int64_t columns, int ranks, const Settings& settings) {
  const double n = static_cast<double>(rows);
  // The table and its copy sent by rank 0 (4-byte values), and the
  // kernel's row terms (8 bytes) while the distances are made.
  const double table = 2.0 * n * static_cast<double>(columns) * 4 + n * static_cast<double>(columns) * 8;
  // The extra row covers an uneven split: 10 rows on 4 ranks give 2 + 1 = 3 rows of 10 floats, 120
  // bytes.
  const double block = (std::floor(n / ranks) + 1) * n * 4;
  const double perAxis = 8.0 * n * 4 + n * settings.axes * 4;
  const double matrix = n * n * 4;
  const bool kept = settings.keepDistances || settings.printDistances ||
                    settings.residualMatrixAxis > 0;
  // The whole matrix is added once, even when minimum deviation and a kept output both ask for it.
  return table + block + perAxis + (DeviationAxes(settings) > 0 || kept ? matrix : 0.0);
}

double RankMemoryBytes(const Communicator& comm, const RunLimits& limits) {
  if (limits.memoryPerRankBytes > 0) return limits.memoryPerRankBytes;
  const double available = NodeAvailableBytes();
  const int onNode = comm.RanksOnThisNode();
  return available > 0 && onNode > 0 ? available / onNode : 0;
}

Status CheckRunLimits(const Communicator& comm, const Table& table, const Settings& settings,
                      const RunLimits& limits) {
  const double need = EstimateRankBytes(static_cast<int64_t>(table.rowCount()),
                                        static_cast<int64_t>(table.columnCount()), comm.size(),
                                        settings);
  // The tightest rank decides, in whole KiB so that every rank compares
  // the same numbers.
  const double mine = RankMemoryBytes(comm, limits);
  // A rank with an unknown allowance offers INT64_MAX, which cannot lower the minimum; if every
  // rank does so, the memory check is skipped.
  const int64_t tightest = comm.MinAcross(mine > 0 ? static_cast<int64_t>(mine / 1024) : INT64_MAX);
  if (tightest != INT64_MAX && need > static_cast<double>(tightest) * 1024) {
    return Status::InvalidInput(
        "each rank would need about " + Size(need) + " (" + std::to_string(table.rowCount()) +
        " sample units on " + std::to_string(comm.size()) + " ranks), but a rank may use " +
        Size(static_cast<double>(tightest) * 1024) +
        (limits.memoryPerRankBytes > 0 ? " (--memory-per-rank)" : " (the node's available memory shared among its ranks)") +
        "; run on more ranks or nodes, or give --memory-per-rank");
  }
  const int axes = DeviationAxes(settings);
  const int threads = limits.threadsGiven && settings.threads > 0 ? settings.threads
                                                                  : limits.defaultThreads;
  if (axes > 0) {
    // Threads are counted over all ranks, so 4 ranks with 8 threads each are timed as 32.
    const double seconds =
        axes * host::MinimumDeviationSecondsPerAxis(table.rowCount(), comm.size() * threads, 1.0);
    if (seconds > limits.maxHours * 3600) {
      // The substr in this message keeps one decimal of the limit by cutting, not rounding:
      // 1.250000 prints as 1.2.
      return Status::InvalidInput(
          "minimum deviation on " + std::to_string(table.rowCount()) + " sample units would take about " +
          Hours(seconds) + " for " + std::to_string(axes) + (axes == 1 ? " axis" : " axes") + " on " +
          std::to_string(comm.size()) + " ranks x " +
          std::to_string(threads) + " threads, more than --max-hours " +
          std::to_string(limits.maxHours).substr(0, std::to_string(limits.maxHours).find('.') + 2) +
          "; run on more ranks, choose another --endpoints method, or raise --max-hours");
    }
  }
  return Status::OK();
}

}  // namespace bcpolar::mpi
