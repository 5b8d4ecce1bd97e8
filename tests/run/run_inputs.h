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

namespace bcpolar::testing {

inline void AppendRecord(std::string* out, int16_t opcode, const std::string& body) {
  int16_t length = static_cast<int16_t>(body.size());
  out->append(reinterpret_cast<const char*>(&opcode), 2);
  out->append(reinterpret_cast<const char*>(&length), 2);
  out->append(body);
}

inline std::string CellAddress(int16_t column, int16_t row) {
  std::string body(1, '\xFF');
  body.append(reinterpret_cast<const char*>(&column), 2);
  body.append(reinterpret_cast<const char*>(&row), 2);
  return body;
}

inline void AppendNumber(std::string* out, int16_t column, int16_t row, double value) {
  std::string body = CellAddress(column, row);
  body.append(reinterpret_cast<const char*>(&value), 8);
  AppendRecord(out, 14, body);
}

inline void AppendLabel(std::string* out, int16_t column, int16_t row, const std::string& text) {
  std::string body = CellAddress(column, row) + "'" + text;
  body.push_back('\0');
  AppendRecord(out, 15, body);
}

// A worksheet of rowNames.size() rows by columnNames.size() columns;
// values row-major.
inline std::string MakeWorksheet(const std::vector<std::string>& rowNames,
                                 const std::vector<std::string>& columnNames,
                                 const std::vector<double>& values) {
  std::string out;
  AppendRecord(&out, 0, std::string("\x06\x04", 2));
  AppendNumber(&out, 0, 0, static_cast<double>(rowNames.size()));
  AppendLabel(&out, 1, 0, "plots");
  AppendNumber(&out, 0, 1, static_cast<double>(columnNames.size()));
  AppendLabel(&out, 1, 1, "species");
  for (size_t c = 0; c < columnNames.size(); ++c) AppendLabel(&out, int16_t(c + 1), 2, "q");
  for (size_t c = 0; c < columnNames.size(); ++c)
    AppendLabel(&out, int16_t(c + 1), 3, columnNames[c]);
  for (size_t r = 0; r < rowNames.size(); ++r) {
    AppendLabel(&out, 0, int16_t(r + 4), rowNames[r]);
    for (size_t c = 0; c < columnNames.size(); ++c)
      AppendNumber(&out, int16_t(c + 1), int16_t(r + 4), values[r * columnNames.size() + c]);
  }
  AppendRecord(&out, 1, "");
  return out;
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
