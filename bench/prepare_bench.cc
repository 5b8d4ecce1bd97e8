// Reading and preparing a large CSV against the one-thread distance phase
// of the same table, and the peak memory of the reading.
//
//   prepare_bench [--rows N] [--columns P] [--file PATH] [--no-distance]
//                 [--values community|floats|counts] [--threads 1,15] [--repeat R] [--keep]
//
// Writes a CSV of N x P: community-like by default (30 % zeros, the rest
// with two decimals: about 200 MB at 20000 x 2000), or random floats with 7
// significant digits (about 36 MB at 4000 x 1000), or counts (0 to 999).
// Then in a fresh child process for each thread count (0: all the process
// may use) it reads the file R times with ReadTableFile (the file is in the
// page cache from its writing) and PrepareTable (Sorensen checks), and
// reports the median and fastest seconds and the child's peak resident
// memory (VmHWM), against the table's size as floats; and the time of the
// file's SHA-256 alone. Last, the engine's distance phase on one thread,
// timed through its progress captions and cancelled when the axes begin.
// The file is removed at the end unless --keep is given.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

enum class Values { kCommunity, kFloats, kCounts };

void WriteTable(const std::string& path, int rows, int columns, Values values) {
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
      if (values == Values::kFloats) {
        // Uniform in [0, 100) with 7 significant digits, as "12.34567".
        char cell[24];
        std::snprintf(cell, sizeof cell, ",%.7g", static_cast<double>(state >> 11) * 0x1p-53 * 100.0);
        line += cell;
      } else if (values == Values::kCounts) {
        line += ',';
        line += std::to_string(state % 1000);
      } else if (state % 10 < 3) {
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

// Reads and prepares the table `repeat` times in a child process; prints
// one line.
void TimeReading(const std::string& path, int threads, int repeat, double floatMiB) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    std::vector<double> reads, totals;
    uint64_t bytes = 0;
    for (int r = 0; r < repeat; ++r) {
      bcpolar::ReadOptions options;
      options.threads = threads;
      bcpolar::Table table;
      bcpolar::PreparationRecord record;
      const Clock::time_point start = Clock::now();
      bcpolar::Status status = bcpolar::ReadTableFile(path, options, &table, &record);
      reads.push_back(Seconds(start));
      if (status.ok()) status = bcpolar::PrepareTable(bcpolar::PrepareOptions(), &table, &record);
      totals.push_back(Seconds(start));
      if (!status.ok()) {
        std::printf("failed: %s\n", status.message().c_str());
        _exit(1);
      }
      bytes = record.input.size;
    }
    auto median = [](std::vector<double> times) {
      std::sort(times.begin(), times.end());
      return times[times.size() / 2];
    };
    const double peakMiB = static_cast<double>(PeakKiB()) / 1024.0;
    std::printf("threads %2d: read %.4f s (fastest %.4f), read + prepare %.4f s (%.0f MB/s), peak %.0f MiB "
                "= %.2f x the table's %.0f MiB of floats\n",
                threads, median(reads), *std::min_element(reads.begin(), reads.end()), median(totals),
                static_cast<double>(bytes) / 1e6 / median(totals), peakMiB, peakMiB / floatMiB, floatMiB);
    std::fflush(stdout);
    _exit(0);
  }
  int ignored = 0;
  waitpid(child, &ignored, 0);
}

void TimeHash(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const Clock::time_point start = Clock::now();
  const std::string digest = bcpolar::Sha256Hex(bytes);
  const double seconds = Seconds(start);
  std::printf("SHA-256 of the file alone: %.4f s (%.0f MB/s)\n", seconds,
              static_cast<double>(bytes.size()) / 1e6 / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 20000, columns = 2000;
  bool distance = true, keep = false;
  Values values = Values::kCommunity;
  std::vector<int> threadCounts = {1, 0};
  int repeat = 1;
  std::string path = "/tmp/bcpolar-prepare-bench.csv";
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--rows") == 0 && a + 1 < argc) rows = std::atoi(argv[++a]);
    else if (std::strcmp(argv[a], "--columns") == 0 && a + 1 < argc) columns = std::atoi(argv[++a]);
    else if (std::strcmp(argv[a], "--file") == 0 && a + 1 < argc) path = argv[++a];
    else if (std::strcmp(argv[a], "--no-distance") == 0) distance = false;
    else if (std::strcmp(argv[a], "--keep") == 0) keep = true;
    else if (std::strcmp(argv[a], "--repeat") == 0 && a + 1 < argc) repeat = std::max(1, std::atoi(argv[++a]));
    else if (std::strcmp(argv[a], "--values") == 0 && a + 1 < argc) {
      const std::string kind = argv[++a];
      values = kind == "floats" ? Values::kFloats : kind == "counts" ? Values::kCounts : Values::kCommunity;
    } else if (std::strcmp(argv[a], "--threads") == 0 && a + 1 < argc) {
      threadCounts.clear();
      const std::string list = argv[++a];
      for (size_t at = 0; at < list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        threadCounts.push_back(std::atoi(list.substr(at, comma - at).c_str()));
        at = comma + 1;
      }
    }
  }
  WriteTable(path, rows, columns, values);
  std::ifstream sized(path, std::ios::binary | std::ios::ate);
  const double megabytes = static_cast<double>(sized.tellg()) / 1e6;
  const double floatMiB = static_cast<double>(rows) * columns * 4 / (1024.0 * 1024.0);
  std::printf("%d x %d CSV, %.0f MB\n", rows, columns, megabytes);
  for (int threads : threadCounts) TimeReading(path, threads, repeat, floatMiB);
  TimeHash(path);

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
  if (!keep) std::remove(path.c_str());
  return 0;
}
