// Inputs of a whole run for the driver tests: a well-formed worksheet and
// an options file, written into the current directory.
#ifndef BCPOLAR_TESTS_RUN_RUN_INPUTS_H_
#define BCPOLAR_TESTS_RUN_RUN_INPUTS_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "options/options.h"
#include "support/temp_dir.h"
#include "support/wk1_builder.h"

namespace bcpolar::testing {

// A worksheet of rowNames.size() rows by columnNames.size() columns;
// values row-major.
inline std::string MakeWorksheet(const std::vector<std::string>& rowNames,
                                 const std::vector<std::string>& columnNames,
                                 const std::vector<double>& values) {
  Wk1Matrix matrix;
  matrix.rowKind = "plots";
  matrix.columnKind = "species";
  matrix.rowNames = rowNames;
  matrix.columnNames = columnNames;
  for (size_t r = 0; r < rowNames.size(); ++r) {
    matrix.values.emplace_back(values.begin() + r * columnNames.size(),
                               values.begin() + (r + 1) * columnNames.size());
  }
  return ValidWorksheet(matrix);
}

// Options of a small Sorensen run; callers change what they test.
inline RunOptions SmallRunOptions() {
  RunOptions options;
  options.VersionText.fill(' ');
  std::memcpy(options.VersionText.data(), "test 1.0", 8);
  options.Title.fill(' ');
  std::memcpy(options.Title.data(), "Driver test", 11);
  options.DistanceMeasure = 1;
  options.EndpointMethod = 1;
  options.ProjectionGeometry = 1;
  options.ResidualGeometry = 1;
  options.NumberOfAxes = 2;
  options.ColumnScores = 2;
  return options;
}

// Four plots by three species, enough for two axes.
inline void WriteSmallRun(const RunOptions& options) {
  WriteFile("VELTA4.TMP", FormatOptionsFile(options));
  WriteFile("WORK.WK1", MakeWorksheet({"p1", "p2", "p3", "p4"}, {"sp1", "sp2", "sp3"},
                                      {1, 0, 3, 4, 2, 0, 0, 5, 1, 2, 2, 2}));
}

}  // namespace bcpolar::testing

#endif  // BCPOLAR_TESTS_RUN_RUN_INPUTS_H_
