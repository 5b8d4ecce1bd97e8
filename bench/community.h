// Generated community data for the benchmarks: species counts from a fixed
// seed, about 70 % zeros and a long tail of small counts, every row and
// every column holding at least one individual (the same table for the same
// size in every benchmark program).
#ifndef BCPOLAR_BENCH_COMMUNITY_H_
#define BCPOLAR_BENCH_COMMUNITY_H_

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/module_types.h"
#include "base/run_context.h"

namespace bcpolar::bench {

// The run context of the benchmarks: no gauge, no error file; the threads
// and the distance kernel are what the benchmark sets.
inline RunContext* BenchRun() {
  static RunContext run;
  return &run;
}

// A positive count forces that many threads; 0 lets the size decide.
inline void SetBenchThreads(int32_t threads) {
  BenchRun()->threads = threads > 0 ? threads : 0;
  BenchRun()->forceThreads = threads > 0;
}

inline void SetBenchKernel(DistanceKernel kernel, int32_t threads) {
  BenchRun()->distanceKernel = kernel;
  SetBenchThreads(threads);
}

struct Community {
  int32_t rows = 0;
  int32_t columns = 0;
  std::vector<float> values;  // row-major rows x columns
  std::vector<Name8> rowNames;
  std::vector<Name8> columnNames;
};

// "P12", "S3": a letter and a number (built by appending, which keeps
// GCC 12's -Wrestrict false alarm on string concatenation quiet).
inline std::string Numbered(char letter, int32_t number) {
  std::string name(1, letter);
  name += std::to_string(number);
  return name;
}

inline Community MakeCommunity(int32_t rows, int32_t columns) {
  Community c;
  c.rows = rows;
  c.columns = columns;
  std::mt19937 generator(20240611u);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::geometric_distribution<int> count(0.15);
  c.values.resize(static_cast<size_t>(rows) * columns);
  for (float& v : c.values)
    v = uniform(generator) < 0.7 ? 0.0f : static_cast<float>(1 + count(generator));
  for (int32_t i = 0; i < rows; ++i) c.values[static_cast<size_t>(i) * columns + i % columns] += 1.0f;
  for (int32_t k = 0; k < columns; ++k) c.values[static_cast<size_t>(k % rows) * columns + k] += 1.0f;
  for (int32_t i = 0; i < rows; ++i) c.rowNames.push_back(MakeName(Numbered('P', i + 1)));
  for (int32_t k = 0; k < columns; ++k) c.columnNames.push_back(MakeName(Numbered('S', k + 1)));
  return c;
}

// The table as the command line reads it: a corner cell and the column
// names, then one line per row with its name and its counts.
inline std::string CommunityCsv(const Community& c) {
  std::string text;
  for (int32_t k = 0; k < c.columns; ++k) {
    text += ',';
    text += Numbered('S', k + 1);
  }
  text += '\n';
  for (int32_t i = 0; i < c.rows; ++i) {
    text += Numbered('P', i + 1);
    for (int32_t k = 0; k < c.columns; ++k) {
      text += ',';
      text += std::to_string(static_cast<int64_t>(c.values[static_cast<size_t>(i) * c.columns + k]));
    }
    text += '\n';
  }
  return text;
}

}  // namespace bcpolar::bench

#endif  // BCPOLAR_BENCH_COMMUNITY_H_
