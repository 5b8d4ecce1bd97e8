// The distance matrix as a product and as an input: the matrix that
// --distances writes, ordinated with --distance-matrix, gives the scores of
// the run on the table; rows.csv carries the engine's floats exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "e2e/cli_process.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

class DistanceMatrixTest : public WorkingDirectoryTest {};

TEST_F(DistanceMatrixTest, TheWrittenMatrixOrdinatedGivesTheSameScores) {
  WriteFile("dune.csv", ReadFile(BCPOLAR_SOURCE_DIR "/examples/dune.csv"));
  const std::vector<std::string> methods[] = {
      {}, {"--endpoints", "variance-regression", "--axes", "4"},
      {"--distance", "chi-square", "--projection", "city-block"}};
  int index = 0;
  for (const std::vector<std::string>& options : methods) {
    SCOPED_TRACE(index);
    const std::string stem = "m" + std::to_string(index++);
    std::vector<std::string> tableRun = {"run", "dune.csv", "-o", stem + "-table", "--distances",
                                         stem + ".csv"};
    tableRun.insert(tableRun.end(), options.begin(), options.end());
    CliResult table = RunCli(tableRun);
    ASSERT_EQ(table.status, 0) << table.err;
    std::vector<std::string> npyRun = tableRun;
    npyRun[3] = stem + "-npy", npyRun[5] = stem + ".npy";
    ASSERT_EQ(RunCli(npyRun).status, 0);

    std::vector<std::string> later(options.begin(), options.end());
    for (size_t k = 0; k + 1 < later.size(); ++k)
      if (later[k] == "--distance") later.erase(later.begin() + k, later.begin() + k + 2);
    std::vector<std::string> fromCsv = {"run", "--distance-matrix", stem + ".csv", "-o",
                                        stem + "-csv-in"};
    fromCsv.insert(fromCsv.end(), later.begin(), later.end());
    CliResult csv = RunCli(fromCsv);
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::vector<std::string> fromNpy = {"run",           "--distance-matrix", stem + ".npy",
                                        "--names",       stem + "-table/rows.csv", "-o",
                                        stem + "-npy-in"};
    fromNpy.insert(fromNpy.end(), later.begin(), later.end());
    CliResult npy = RunCli(fromNpy);
    ASSERT_EQ(npy.status, 0) << npy.err;

    EXPECT_EQ(ReadFile(stem + "-csv-in/rows.csv"), ReadFile(stem + "-table/rows.csv"));
    EXPECT_EQ(ReadFile(stem + "-npy-in/rows.csv"), ReadFile(stem + "-table/rows.csv"));
    // The graph files differ in their title line only (the default title
    // names the input file).
    std::vector<std::string> fromMatrix = ReadLines(stem + "-csv-in/GRAPHROW.GPH");
    std::vector<std::string> fromTable = ReadLines(stem + "-table/GRAPHROW.GPH");
    ASSERT_FALSE(fromTable.empty());
    EXPECT_EQ(std::vector<std::string>(fromMatrix.begin() + 1, fromMatrix.end()),
              std::vector<std::string>(fromTable.begin() + 1, fromTable.end()));
    EXPECT_NE(ReadFile(stem + "-csv-in/RESULT.TXT").find("Precomputed distances"),
              std::string::npos);
    // The module's input files belong to a table: a matrix run leaves none.
    EXPECT_FALSE(FileExists(stem + "-csv-in/WORK.WK1"));
  }

  // The .npy file is numpy's format 1.0: float32, square, C order, the
  // data at a multiple of 64 bytes.
  const std::string npy = ReadFile("m0.npy");
  ASSERT_GT(npy.size(), 10u);
  EXPECT_EQ(npy.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  const size_t header = static_cast<unsigned char>(npy[8]) | static_cast<unsigned char>(npy[9]) << 8;
  EXPECT_EQ((10 + header) % 64, 0u);
  EXPECT_NE(npy.find("{'descr': '<f4', 'fortran_order': False, 'shape': (20, 20), }"),
            std::string::npos);
  EXPECT_EQ(npy.size(), 10 + header + 20 * 20 * 4);
  // The CSV: a header of the names, each line a name and 20 distances.
  std::vector<std::string> lines = ReadLines("m0.csv");
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0].rfind(",1,2,3,", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("1,0,", 0), 0u) << lines[1];
}

// Scores of a million and more do not fit the graph files' fields: rows.csv
// still carries them, every one the shortest text of its float.
TEST_F(DistanceMatrixTest, ScoresOfAnyMagnitudeReachTheCsvExactly) {
  std::string csv = ",a,b,c\n";
  const double values[][3] = {{1e9, 0, 3e9}, {4e9, 2e9, 0}, {0, 5e9, 1e9}, {2e9, 2e9, 2e9},
                              {7e9, 1e9, 1e9}};
  for (int i = 0; i < 5; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "p%d,%.17g,%.17g,%.17g\n", i + 1, values[i][0], values[i][1],
                  values[i][2]);
    csv += line;
  }
  WriteFile("huge.csv", csv);
  CliResult run = RunCli({"run", "huge.csv", "-o", "out", "--distance", "euclidean", "--axes", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(ReadFile("out/GRAPHROW.GPH").find("*"), std::string::npos);  // the fields overflow
  std::vector<std::string> rows = ReadLines("out/rows.csv");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], "name,axis1,axis2,axis3");
  bool large = false;
  for (size_t k = 1; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].find("NA"), std::string::npos) << rows[k];
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t comma; (comma = rows[k].find(',', start)) != std::string::npos; start = comma + 1)
      cells.push_back(rows[k].substr(start, comma - start));
    cells.push_back(rows[k].substr(start));
    ASSERT_EQ(cells.size(), 4u) << rows[k];
    for (size_t c = 1; c < cells.size(); ++c) {
      char* end = nullptr;
      const float value = std::strtof(cells[c].c_str(), &end);
      EXPECT_EQ(*end, '\0') << cells[c];
      EXPECT_TRUE(std::isfinite(value));
      large = large || std::fabs(value) >= 1e6f;
      // Shortest: one digit fewer no longer reads back as the same float.
      char shorter[32];
      std::snprintf(shorter, sizeof shorter, "%.*g", 5, value);
      if (std::strtof(shorter, nullptr) != value) EXPECT_GT(cells[c].size(), 5u) << cells[c];
    }
  }
  EXPECT_TRUE(large);
  EXPECT_TRUE(FileExists("out/ordination.svg"));
}

// More axes than the graph files hold: rows.csv has a column for each.
TEST_F(DistanceMatrixTest, EveryExtractedAxisHasItsColumn) {
  std::string csv = ",a,b,c,d,e,f,g,h\n";
  uint32_t seed = 9;
  for (int i = 0; i < 30; ++i) {
    csv += "p" + std::to_string(i);
    for (int j = 0; j < 8; ++j) {
      seed = seed * 1664525u + 1013904223u;
      csv += "," + std::to_string((seed >> 24) % 9);
    }
    csv += "\n";
  }
  WriteFile("t.csv", csv);
  CliResult run = RunCli({"run", "t.csv", "-o", "out", "--axes", "9", "--column-scores"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string header = ReadLines("out/rows.csv")[0];
  const size_t axes = static_cast<size_t>(std::count(header.begin(), header.end(), ','));
  EXPECT_GT(axes, 6u) << header;
  EXPECT_EQ(ReadLines("out/columns.csv")[0].rfind(header, 0), 0u);
}

// Every Sorensen distance of this table is 1/3, the same square added over
// and over: the sums of squares outgrow their 4-byte chains, and the run
// says on stderr and in run.json that they were carried in double.
TEST_F(DistanceMatrixTest, SumsCarriedInDoublePrecisionAreReported) {
  const int rows = 1200;
  std::string csv = ",common";
  for (int i = 1; i <= rows; ++i) csv += ",sp" + std::to_string(i);
  csv += "\n";
  for (int i = 0; i < rows; ++i) {
    csv += "u" + std::to_string(i + 1) + ",2";
    for (int j = 0; j < rows; ++j) csv += j == i ? ",1" : ",0";
    csv += "\n";
  }
  WriteFile("drift.csv", csv);
  CliResult run = RunCli({"run", "drift.csv", "-o", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("carried in double precision"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the original sum of squares"), std::string::npos) << run.err;
  const std::string record = ReadFile("out/run.json");
  EXPECT_NE(record.find("\"double_precision_sums\": [\n    \"original sum of squares\""),
            std::string::npos)
      << record;
}

}  // namespace
}  // namespace bcpolar::testing
