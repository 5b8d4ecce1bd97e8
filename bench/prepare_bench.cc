// Reading and preparing a large CSV against the one-thread distance phase
// of the same table, and the peak memory of the reading.
//
//   prepare_bench [--rows N] [--columns P] [--file PATH] [--no-distance]
//
// Writes a community-like CSV of N x P (30 % zeros, the rest with two
// decimals: about 200 MB at 20000 x 2000), then in a fresh child process
// for each thread count reads it with ReadTableFile and PrepareTable
// (Sorensen checks) and reports the seconds and the child's peak resident
// memory (VmHWM), against the table's size as floats. Last, the engine's
// distance phase on one thread, timed through its progress captions and
// cancelled when the axes begin.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bcpolar/engine.h"
#include "bcpolar/prepare.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

void WriteTable(const std::string& path, int rows, int columns) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::string line;
  for (int j = 0; j < columns; ++j) line += ",sp" + std::to_string(j + 1);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), file);
  uint64_t state = 88172645463325252ull;
  for (int i = 0; i < rows; ++i) {
    line = "plot" + std::to_string(i + 1);
    for (int j = 0; j < columns; ++j) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      const unsigned draw = static_cast<unsigned>(state % 10000);
      if (state % 10 < 3) {
        line += ",0";
      } else {
        char cell[16];
        std::snprintf(cell, sizeof cell, ",%u.%02u", draw / 100, draw % 100);
        line += cell;
      }
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), file);
  }
  std::fclose(file);
}

// Reads and prepares the table in a child process; prints one line.
void TimeReading(const std::string& path, int threads, double floatMiB) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    bcpolar::ReadOptions options;
    options.threads = threads;
    bcpolar::Table table;
    bcpolar::PreparationRecord record;
    const Clock::time_point start = Clock::now();
    bcpolar::Status status = bcpolar::ReadTableFile(path, options, &table, &record);
    const double read = Seconds(start);
    if (status.ok()) status = bcpolar::PrepareTable(bcpolar::PrepareOptions(), &table, &record);
    const double total = Seconds(start);
    if (!status.ok()) {
      std::printf("failed: %s\n", status.message().c_str());
      _exit(1);
    }
    const double peakMiB = static_cast<double>(PeakKiB()) / 1024.0;
    std::printf("threads %2d: read %.2f s, read + prepare %.2f s (%.0f MB/s), peak %.0f MiB = %.2f x the "
                "table's %.0f MiB of floats\n",
                threads, read, total, static_cast<double>(record.input.size) / 1e6 / total, peakMiB,
                peakMiB / floatMiB, floatMiB);
    std::fflush(stdout);
    _exit(0);
  }
  int ignored = 0;
  waitpid(child, &ignored, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 20000, columns = 2000;
  bool distance = true;
  std::string path = "/tmp/bcpolar-prepare-bench.csv";
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--rows") == 0 && a + 1 < argc) rows = std::atoi(argv[++a]);
    else if (std::strcmp(argv[a], "--columns") == 0 && a + 1 < argc) columns = std::atoi(argv[++a]);
    else if (std::strcmp(argv[a], "--file") == 0 && a + 1 < argc) path = argv[++a];
    else if (std::strcmp(argv[a], "--no-distance") == 0) distance = false;
  }
  WriteTable(path, rows, columns);
  std::ifstream sized(path, std::ios::binary | std::ios::ate);
  const double megabytes = static_cast<double>(sized.tellg()) / 1e6;
  const double floatMiB = static_cast<double>(rows) * columns * 4 / (1024.0 * 1024.0);
  std::printf("%d x %d CSV, %.0f MB\n", rows, columns, megabytes);
  for (int threads : {1, 0}) TimeReading(path, threads, floatMiB);

  if (distance) {
    bcpolar::Table table;
    bcpolar::PreparationRecord record;
    if (!bcpolar::ReadTableFile(path, {}, &table, &record).ok()) return 1;
    bcpolar::Settings settings;
    settings.threads = 1;
    settings.axes = 1;
    Clock::time_point start;
    double seconds = -1;
    settings.progress = [&](const bcpolar::Progress& progress) {
      if (progress.phase == "Calculating distance matrix...") {
        if (progress.position == 0 && seconds < 0 && start == Clock::time_point()) start = Clock::now();
        return true;
      }
      if (start != Clock::time_point() && seconds < 0) {
        seconds = Seconds(start);
        return false;  // the distances are done: no need for the axes
      }
      return true;
    };
    bcpolar::Result result;
    bcpolar::Engine().Run(table, settings, &result);
    std::printf("distance phase (sorensen), 1 thread: %.1f s\n", seconds);
  }
  std::remove(path.c_str());
  return 0;
}
