// The distance phase for bench/compare-peers: writes the generated table as
// CSV for the other programs, or times DISTMATRIX on the same table.
//
//   distance_timer --rows N --columns P --write-csv FILE
//   distance_timer --rows N --columns P --measure M --threads T [--runs R]
//
// The timing prints the median seconds of the runs on one line; threads 0
// means every CPU the process may run on.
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

int main(int argc, char** argv) {
  using namespace bcpolar;
  int32_t rows = 4000, columns = 1000, measure = 1, threads = 1, runs = 3;
  std::string csvPath;
  for (int a = 1; a + 1 < argc; a += 2) {
    const char* value = argv[a + 1];
    if (std::strcmp(argv[a], "--rows") == 0) rows = std::atoi(value);
    else if (std::strcmp(argv[a], "--columns") == 0) columns = std::atoi(value);
    else if (std::strcmp(argv[a], "--measure") == 0) measure = std::atoi(value);
    else if (std::strcmp(argv[a], "--threads") == 0) threads = std::atoi(value);
    else if (std::strcmp(argv[a], "--runs") == 0) runs = std::max(1, std::atoi(value));
    else if (std::strcmp(argv[a], "--write-csv") == 0) csvPath = value;
  }
  if (rows < 2 || columns < 1 || measure < 1 || measure > 8 || threads < 0) {
    std::fprintf(stderr, "distance_timer: bad arguments\n");
    return 2;
  }
  const bench::Community data = bench::MakeCommunity(rows, columns);
  if (!csvPath.empty()) {
    const std::string csv = bench::CommunityCsv(data);
    std::FILE* file = std::fopen(csvPath.c_str(), "wb");
    if (file == nullptr || std::fwrite(csv.data(), 1, csv.size(), file) != csv.size()) return 1;
    return std::fclose(file) == 0 ? 0 : 1;
  }
  if (threads == 0) threads = AvailableProcessorCount();
  std::vector<float> packed(static_cast<size_t>(rows) * (rows - 1) / 2);
  bench::SetBenchKernel(DistanceKernel::kAutomatic, threads);
  std::vector<double> times;
  for (int32_t r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    int32_t status = DISTMATRIX(bench::BenchRun(), measure, data.values.data(), rows, columns, data.columnNames.data(),
                                packed.data());
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (status != 0) {
      std::fprintf(stderr, "distance_timer: DISTMATRIX failed with %d\n", status);
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("%.6f\n", times[times.size() / 2]);
  return 0;
}
