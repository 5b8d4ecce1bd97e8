// Loading WORK.WK1 of N = 4000 rows by P = 1000 columns (one number record
// per cell, as the command line writes it) with READ1 and READ24: from
// opening the file to closing it, with the arrays allocated as the run
// driver does. The readers run on the calling thread alone, so there is no
// thread variant. Counter: the rate in MB/s of the file's bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "community.h"
#include "data_table.h"
#include "scratch_dir.h"
#include "worksheet/worksheet.h"
#include "worksheet_file.h"

namespace bcpolar {
namespace {

void LoadWorksheet(benchmark::State& state) {
  const int32_t rows = static_cast<int32_t>(state.range(0));
  const int32_t columns = static_cast<int32_t>(state.range(1));
  bench::ScratchDirectory directory;
  {
    const bench::Community data = bench::MakeCommunity(rows, columns);
    host::DataTable table;
    for (int32_t i = 0; i < rows; ++i) table.rowNames.push_back(bench::Numbered('P', i + 1));
    for (int32_t k = 0; k < columns; ++k) table.columnNames.push_back(bench::Numbered('S', k + 1));
    table.values.assign(data.values.begin(), data.values.end());
    const std::string bytes = host::FormatWorksheet(table);
    std::FILE* file = std::fopen("WORK.WK1", "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      state.SkipWithError("WORK.WK1 not written");
      return;
    }
    std::fclose(file);
  }
  const double fileBytes = static_cast<double>(std::filesystem::file_size("WORK.WK1"));
  std::vector<float> values(static_cast<size_t>(rows) * columns);
  std::vector<Name8> rowNames(static_cast<size_t>(rows));
  std::vector<Name8> columnNames(static_cast<size_t>(columns));
  std::vector<char> types(static_cast<size_t>(rows > columns ? rows : columns));
  double seconds = 0.0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::FILE* worksheet = std::fopen("WORK.WK1", "rb");
    WorksheetHeader header;
    int32_t errorItem = 0;
    Name8 errorName = BlankName();
    int32_t status = worksheet == nullptr ? 1 : READ1(worksheet, &header, &errorItem, &errorName);
    if (status == 0) {
      MatrixStorage storage{values.data(), rowNames.data(), columnNames.data(), types.data()};
      RunContext run;
      status = READ24(&run, worksheet, header.rowCount, header.columnCount, storage, &errorItem, &errorName);
    }
    if (worksheet != nullptr) std::fclose(worksheet);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) state.SkipWithError("the worksheet was not read");
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["MB_per_s"] = fileBytes * static_cast<double>(state.iterations()) / seconds / 1e6;
  state.counters["file_MB"] = fileBytes / 1e6;
}

BENCHMARK(LoadWorksheet)->ArgNames({"N", "P"})->Args({4000, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bcpolar

BENCHMARK_MAIN();
