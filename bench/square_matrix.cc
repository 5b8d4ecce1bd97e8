// The making of the square distance matrix, the way a run makes it now
// against the way it did: the pair loop into a packed triangle, then a
// square allocated and the triangle unfolded into it on one thread ("packed
// + serial unfold"), against the pair loop writing both halves of the
// square ("square"). Prints the time of the pair loop, the time from its end
// to a complete square (what stands between the kernel and the sum of
// squares), and the peak resident memory of each, the two ways alternated
// run by run in fresh processes.
//
//   square_matrix [--rows N] [--columns P] [--runs R] [--threads T]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "community.h"
#include "distance/distance_matrix.h"
#include "engine/square_distances.h"
#include "platform/allocation.h"

namespace bcpolar {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The unfold of the triangle as the run did it before: rows copied, then
// the upper half transposed tile by tile, all on the calling thread.
void SerialUnfold(const float* packed, uint64_t rows, float* distances) {
  constexpr uint64_t kTile = 64;
  for (uint64_t i = 0; i < rows; ++i) {
    float* row = distances + i * rows;
    std::copy(packed, packed + i, row);
    packed += i;
    row[i] = 0.0f;
  }
  for (uint64_t ib = 0; ib < rows; ib += kTile) {
    const uint64_t iEnd = std::min(ib + kTile, rows);
    for (uint64_t jb = 0; jb <= ib; jb += kTile)
      for (uint64_t j = jb; j < jb + kTile && j < iEnd; ++j) {
        float* upper = distances + j * rows;
        for (uint64_t i = std::max(ib, j + 1); i < iEnd; ++i) upper[i] = distances[i * rows + j];
      }
  }
}

struct Phases {
  double kernel = 0;
  double after = 0;    // end of the pair loop to the complete square
  double peakMb = 0;
  double faults = 0;   // minor page faults of the whole run
  float check = 0;     // a value of the square, so that nothing is left out
};

// One way, in this process (called in a fresh child).
Phases RunOnce(const bench::Community& data, bool packed) {
  Phases phases;
  const uint64_t n = static_cast<uint64_t>(data.rows);
  WorkArray<float> square;
  Clock::time_point start = Clock::now();
  if (packed) {
    WorkArray<float> triangle;
    if (triangle.Allocate(n * (n - 1) / 2) != 0) std::exit(3);
    if (DISTMATRIX(bench::BenchRun(), 1, data.values.data(), data.rows, data.columns,
                   data.columnNames.data(), triangle.data()) != 0)
      std::exit(4);
    phases.kernel = Since(start);
    ReleaseParkedBlock(1);
    start = Clock::now();
    if (square.Allocate(n * n) != 0) std::exit(3);
    SerialUnfold(triangle.data(), n, square.data());
    triangle.Release();
  } else {
    if (square.Allocate(n * n) != 0) std::exit(3);
    FirstTouchRows(bench::BenchRun(), square.data(), n);
    if (SquareDistanceMatrix(bench::BenchRun(), 1, data.values.data(), data.rows, data.columns,
                             data.columnNames.data(), square.data()) != 0)
      std::exit(4);
    phases.kernel = Since(start);
    ReleaseParkedBlock(1);
    start = Clock::now();
  }
  phases.after = Since(start);
  phases.check = square[n / 3 * n + n / 2] + square[n / 2 * n + n / 3];
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  phases.peakMb = usage.ru_maxrss / 1024.0;
  phases.faults = static_cast<double>(usage.ru_minflt);
  return phases;
}

// RunOnce in a child, so that each run's peak is its own.
bool RunChild(const bench::Community& data, bool packed, Phases* phases) {
  std::fflush(stdout);
  int pipes[2];
  if (pipe(pipes) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    close(pipes[0]);
    Phases measured = RunOnce(data, packed);
    if (write(pipes[1], &measured, sizeof measured) != sizeof measured) _exit(5);
    _exit(0);
  }
  close(pipes[1]);
  const bool read_ = read(pipes[0], phases, sizeof *phases) == sizeof *phases;
  close(pipes[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return read_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace
}  // namespace bcpolar

int main(int argc, char** argv) {
  int32_t rows = 32000, columns = 100, runs = 3, threads = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (option == "--rows") rows = value;
    else if (option == "--columns") columns = value;
    else if (option == "--runs") runs = value;
    else if (option == "--threads") threads = value;
  }
  bcpolar::bench::SetBenchThreads(threads);
  const bcpolar::bench::Community data = bcpolar::bench::MakeCommunity(rows, columns);
  const double squareMb = static_cast<double>(rows) * rows * 4 / 1048576.0;
  std::printf("Square distance matrix, %d x %d, Sorensen, %d threads, %d runs each (square %.0f MB)\n",
              rows, columns, threads, runs, squareMb);
  std::vector<double> kernel[2], after[2], peak[2], faults[2];
  float check[2] = {0, 0};
  for (int run = 0; run < runs; ++run) {
    for (int way = 0; way < 2; ++way) {
      bcpolar::Phases phases;
      if (!bcpolar::RunChild(data, way == 0, &phases)) {
        std::fprintf(stderr, "square_matrix: a run failed\n");
        return 1;
      }
      kernel[way].push_back(phases.kernel);
      after[way].push_back(phases.after);
      peak[way].push_back(phases.peakMb);
      faults[way].push_back(phases.faults);
      check[way] = phases.check;
    }
  }
  if (check[0] != check[1]) {
    std::fprintf(stderr, "square_matrix: the two ways gave different squares\n");
    return 1;
  }
  const char* names[2] = {"packed + serial unfold", "square, both halves from the pair loop"};
  std::printf("%-26s %12s %22s %14s %12s\n", "way", "kernel (s)", "kernel end->square (s)",
              "peak RSS (MB)", "page faults");
  for (int way = 0; way < 2; ++way)
    std::printf("%-26s %12.3f %22.3f %14.0f %12.0f\n", names[way], bcpolar::Median(kernel[way]),
                bcpolar::Median(after[way]),
                *std::max_element(peak[way].begin(), peak[way].end()),
                bcpolar::Median(faults[way]));
  std::printf("medians of the times and faults, the largest peak\n");
  return 0;
}
