// A whole `bcpolar run` (Sorensen, 3 axes, original endpoints, no printed
// matrix) on generated community data, timed over a few runs with every
// available CPU and with CPU 0 alone (as `taskset -c 0` runs it), against
// the distance phase of the same data computed here with the same thread
// counts. Prints the peak resident memory of each run beside the arrays the
// run must hold at its widest step (the square matrix, the packed triangle
// and the row scores), plus 32 MB of slack.
//
//   whole_run [--rows N] [--columns P] [--runs R] [--cli PATH]
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "community.h"
#include "distance/distance_kernel.h"
#include "distance/distance_matrix.h"
#include "platform/processors.h"
#include "scratch_dir.h"

namespace bcpolar {
namespace {

constexpr int kAxes = 3;

struct Measured {
  double seconds = 0.0;     // the median of the runs
  double bestSeconds = 0.0;
  double peakMegabytes = 0.0;  // the largest of the runs
  bool failed = false;
};

// Runs the command line once; oneCpu pins it (and so its threads) to CPU 0.
bool RunOnce(const std::string& cli, bool oneCpu, double* seconds, double* peakMegabytes) {
  // The child would otherwise write out a copy of what is still buffered.
  std::fflush(stdout);
  std::fflush(stderr);
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (oneCpu) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(0, &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(126);
    }
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execl(cli.c_str(), cli.c_str(), "run", "data.csv", "-o", "out", "--force", "--axes", "3",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Measured MeasureRuns(const std::string& cli, bool oneCpu, int runs) {
  Measured m;
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    double seconds = 0.0, peak = 0.0;
    if (!RunOnce(cli, oneCpu, &seconds, &peak)) {
      m.failed = true;
      return m;
    }
    times.push_back(seconds);
    m.peakMegabytes = std::max(m.peakMegabytes, peak);
  }
  std::sort(times.begin(), times.end());
  m.seconds = times[times.size() / 2];
  m.bestSeconds = times.front();
  return m;
}

double DistancePhaseSeconds(const bench::Community& data, int32_t threads, int runs) {
  std::vector<float> packed(static_cast<size_t>(data.rows) * (data.rows - 1) / 2);
  bench::SetBenchKernel(DistanceKernel::kAutomatic, threads);
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    int32_t status = DISTMATRIX(bench::BenchRun(), 1, data.values.data(), data.rows, data.columns,
                                data.columnNames.data(), packed.data());
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (status != 0) std::fprintf(stderr, "DISTMATRIX failed with %d\n", status);
  }
  bench::SetBenchKernel(DistanceKernel::kAutomatic, 0);
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace
}  // namespace bcpolar

int main(int argc, char** argv) {
  using namespace bcpolar;
  int32_t rows = 4000, columns = 1000;
  int runs = 3;
  std::string cli = BCPOLAR_CLI;
  for (int a = 1; a + 1 < argc; a += 2) {
    if (std::strcmp(argv[a], "--rows") == 0) rows = std::atoi(argv[a + 1]);
    else if (std::strcmp(argv[a], "--columns") == 0) columns = std::atoi(argv[a + 1]);
    else if (std::strcmp(argv[a], "--runs") == 0) runs = std::max(1, std::atoi(argv[a + 1]));
    else if (std::strcmp(argv[a], "--cli") == 0) cli = argv[a + 1];
  }
  if (rows < 2 || columns < 1) {
    std::fprintf(stderr, "usage: whole_run [--rows N>=2] [--columns P>=1] [--runs R] [--cli PATH]\n");
    return 2;
  }
  const bench::Community data = bench::MakeCommunity(rows, columns);
  bench::ScratchDirectory directory;
  {
    const std::string csv = bench::CommunityCsv(data);
    std::FILE* file = std::fopen("data.csv", "wb");
    if (file == nullptr || std::fwrite(csv.data(), 1, csv.size(), file) != csv.size()) return 1;
    std::fclose(file);
  }
  const int32_t cores = AvailableProcessorCount();
  const double n = rows;
  const double arraysMegabytes = (n * n + n * (n - 1) / 2 + n * kAxes) * 4.0 / (1024.0 * 1024.0);
  const double memoryLimit = arraysMegabytes * 1.1 + 32.0;

  std::printf("Whole run: bcpolar run data.csv (N = %d, P = %d, Sorensen, %d axes, original "
              "endpoints), median of %d runs\n", rows, columns, kAxes, runs);
  std::printf("%-10s %12s %12s %14s %10s %12s %12s\n", "threads", "run (s)", "best (s)",
              "distances (s)", "ratio", "peak RSS MB", "limit MB");
  int failures = 0;
  for (bool oneCpu : {true, false}) {
    const int32_t threads = oneCpu ? 1 : cores;
    const Measured run = MeasureRuns(cli, oneCpu, runs);
    if (run.failed) {
      std::printf("%-10d the run failed (%s)\n", threads, cli.c_str());
      ++failures;
      continue;
    }
    const double distances = DistancePhaseSeconds(data, threads, runs);
    std::printf("%-10d %12.3f %12.3f %14.3f %10.2f %12.1f %12.1f\n", threads, run.seconds,
                run.bestSeconds, distances, run.seconds / distances, run.peakMegabytes,
                memoryLimit);
  }
  std::printf("Arrays at the widest step: %.1f MB (N*N + N*(N-1)/2 + N*%d floats)\n",
              arraysMegabytes, kAxes);
  return failures == 0 ? 0 : 1;
}
