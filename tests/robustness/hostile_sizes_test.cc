// Worksheets that ask for huge or overflowing sizes, that hold a million
// tiny records, labels of the largest length a record can state, and cell
// numbers at the limits of their 16-bit words: clean failures (or clean
// runs) in bounded time and memory.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robustness/robustness_support.h"
#include "support/wk1_builder.h"

#if defined(__SANITIZE_ADDRESS__)
#define BCPOLAR_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BCPOLAR_UNDER_ASAN 1
#endif
#endif

#ifdef BCPOLAR_UNDER_ASAN
// Under AddressSanitizer an allocation that cannot be served must come back
// empty, as it does from the C library, and no single array may take more
// than the test machine can give.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=2048";
}
#endif

namespace bcpolar {
namespace {

using testing::ReadFile;
using testing::WriteFile;
using testing::Wk1Builder;

constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();
constexpr char kOutOfMemory[] = "Out of memory.\n";

// Limits the address space of this (child) process to what it uses now
// plus 512 MB, so that an array the module tries to fill cannot take the
// machine's memory. AddressSanitizer reserves its shadow as address space,
// so there max_allocation_size_mb above stands in for the limit.
void LimitAddressSpace() {
#ifndef BCPOLAR_UNDER_ASAN
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                 (rlim_t{512} << 20);
  struct rlimit rl = {limit, limit};
  setrlimit(RLIMIT_AS, &rl);
#endif
}

class HostileSizesTest : public testing::RobustnessTest {
 protected:
  void SetUp() override {
    testing::RobustnessTest::SetUp();
    RunOptions options = testing::SmallRunOptions();
    WriteFile("VELTA4.TMP", FormatOptionsFile(options));
  }

  // A run in a child process with a limited address space; the exit code
  // is the run's status (low 8 bits).
  void ExpectRunInChild(int32_t status) {
    EXPECT_EXIT(
        {
          LimitAddressSpace();
          std::exit(RunOrdination(BCPOLAR_TEST_GAUGE) & 0xff);
        },
        ::testing::ExitedWithCode(status & 0xff), "");
  }
};

// The definition lines with NUMBER counts (any double) and the rest of a
// small valid worksheet behind them.
std::string WorksheetWithCounts(double rows, double columns) {
  Wk1Builder sheet;
  sheet.Bof().Number(0, 0, rows).Label(1, 0, "plots").Number(0, 1, columns);
  sheet.Label(1, 1, "species").LabelRow(2, {"q"}).LabelRow(3, {"sp1"});
  sheet.DataRow(4, "p1", {1}).DataRow(5, "p2", {2}).Eof();
  return sheet.contents();
}

TEST_F(HostileSizesTest, HugeCountsFailOutOfMemory) {
  const double huge = kMaxCount;
  struct Case {
    double rows, columns;
  } cases[] = {
      {huge, 1},      // the rows alone
      {2, huge},      // the columns alone
      {huge, huge},   // a product near 2^62 elements, 2^64 bytes
      {1e30, 3},      // beyond 32 bits: saturates to the largest count
      {2, INFINITY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    WriteFile("WORK.WK1", WorksheetWithCounts(c.rows, c.columns));
    const auto start = std::chrono::steady_clock::now();
    ExpectRunInChild(9);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(ReadFile("VELTA.ERR"), kOutOfMemory);
    EXPECT_EQ(ReadFile("RESULT.TXT"), "");
  }
}

TEST_F(HostileSizesTest, CountsBelowTheRangeAreTooSmall) {
  for (double rows : {-1e30, -static_cast<double>(INFINITY), static_cast<double>(NAN), -2147483649.0}) {
    SCOPED_TRACE(rows);
    WriteFile("WORK.WK1", WorksheetWithCounts(rows, 1));
    EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 5);
    EXPECT_EQ(ReadFile("VELTA.ERR"), "Error reading main matrix.\n Row:     1\nMatrix too small.\n");
  }
}

// The small worksheet of the driver tests with `count` skipped 4-byte
// records before A1 and as many behind B2: the run reads through them to
// the same result.
TEST_F(HostileSizesTest, MillionTinyRecordsAreReadThrough) {
  int32_t status = -1;
  const testing::RunFiles reference =
      RunInSubdirectory("reference", testing::WriteSmallColumnScoreRun, &status);
  ASSERT_EQ(status, 0);

  testing::WriteSmallColumnScoreRun();
  const std::string small = ReadFile("WORK.WK1");
  const size_t halfMillion = 500000;
  std::string tiny;
  for (size_t i = 0; i < halfMillion; ++i) tiny.append("\x63\x00\x00\x00", 4);  // opcode 99
  // BOF (6 bytes) and the four definition cells are followed by the types
  // row; find the end of B2 by walking the records.
  size_t offset = 0;
  int cells = 0;
  while (cells < 4) {
    const int16_t opcode = static_cast<int16_t>(small[offset] | (small[offset + 1] << 8));
    const int16_t length = static_cast<int16_t>(
        static_cast<unsigned char>(small[offset + 2]) | (small[offset + 3] << 8));
    if (opcode == 13 || opcode == 14 || opcode == 15) ++cells;
    offset += 4 + static_cast<size_t>(length);
  }
  WriteFile("WORK.WK1", small.substr(0, 6) + tiny + small.substr(6, offset - 6) + tiny +
                            small.substr(offset));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  const testing::RunFiles files = testing::ReadRunFiles();
  EXPECT_EQ(files.result, reference.result);
  EXPECT_EQ(files.rowGraph, reference.rowGraph);
  EXPECT_EQ(files.columnGraph, reference.columnGraph);
}

// A LABEL body of the largest length a record can state, 32767 bytes.
std::string LongLabel(int16_t column, int16_t row, char fill) {
  std::string body(1, '\xFF');
  body.append(reinterpret_cast<const char*>(&column), 2);
  body.append(reinterpret_cast<const char*>(&row), 2);
  body.push_back('\'');
  body.append(32767 - 6 - 1, fill);
  body.push_back('\0');
  return body;
}

TEST_F(HostileSizesTest, LongestLabels) {
  // As B1 the definition-line reader reads it through and keeps 8 bytes.
  Wk1Builder kinds;
  kinds.Bof().Number(0, 0, 2).Raw(15, 32767, LongLabel(1, 0, 'k')).Number(0, 1, 1);
  kinds.Label(1, 1, "species").LabelRow(2, {"q"}).LabelRow(3, {"sp1"});
  kinds.DataRow(4, "p1", {1}).DataRow(5, "p2", {2}).Eof();
  kinds.WriteTo();
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 0);
  EXPECT_NE(ReadFile("RESULT.TXT").find("Ordination of kkkkkkkk"), std::string::npos);

  // As a row name it cannot fit the loader's window: a data read error.
  Wk1Builder rowName;
  rowName.Bof().Definition(2, 1).LabelRow(2, {"q"}).LabelRow(3, {"sp1"});
  rowName.DataRow(4, "p1", {1}).Raw(15, 32767, LongLabel(0, 5, 'r')).Number(1, 5, 2).Eof();
  rowName.WriteTo();
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 3);
  EXPECT_EQ(ReadFile("VELTA.ERR"), "Error reading main matrix.\nData read error.\n");
}

// Record lengths that would move a reader backwards or nowhere: every one
// ends the read instead of looping.
TEST_F(HostileSizesTest, NegativeAndShortLengthsEndTheRead) {
  for (int16_t length : {int16_t{-32768}, int16_t{-4}, int16_t{-1}, int16_t{0}, int16_t{5}}) {
    SCOPED_TRACE(length);
    for (bool inDefinitionLines : {true, false}) {
      Wk1Builder sheet;
      sheet.Bof();
      if (inDefinitionLines) {
        sheet.Raw(15, length, std::string(8, 'x')).Raw(77, length, std::string(8, 'y'));
        sheet.Definition(2, 1).Eof();
      } else {
        sheet.Definition(2, 1).LabelRow(2, {"q"}).LabelRow(3, {"sp1"});
        sheet.Raw(15, length, std::string(40, 'x')).Raw(77, length, std::string(40, 'y'));
        sheet.DataRow(4, "p1", {1}).DataRow(5, "p2", {2}).Eof();
      }
      sheet.WriteTo();
      const auto start = std::chrono::steady_clock::now();
      const int32_t status = RunOrdination(BCPOLAR_TEST_GAUGE);
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
      EXPECT_NE(status, 0);
      EXPECT_FALSE(ReadFile("VELTA.ERR").empty());
    }
  }
}

// A matrix whose rows and columns sit at the top of the 16-bit words: the
// last data row is worksheet row 32768 (stored 32767), the last column is
// column 32767. Cells at the negative limits are ignored.
TEST_F(HostileSizesTest, CellNumbersAtSixteenBitLimits) {
  const int32_t columns = 32767;
  std::vector<std::string> types(columns, "q"), names;
  for (int32_t c = 1; c <= columns; ++c) names.push_back("c" + std::to_string(c));
  std::vector<double> first(columns, 0.0), second(columns, 0.0);
  first[0] = 1;
  first[columns - 1] = 3;
  second[columns - 1] = 2;
  Wk1Builder sheet;
  sheet.Bof().Definition(2, columns).LabelRow(32764, types).LabelRow(32765, names);
  sheet.DataRow(32766, "low", first).Number(-32768, 32766, 99).Label(-32768, 32766, "x");
  sheet.DataRow(32767, "high", second).Number(1, -32768, 99).Eof();
  sheet.WriteTo();
  RunOptions options = testing::SmallRunOptions();
  options.ColumnScores = 1;  // most columns are empty
  WriteFile("VELTA4.TMP", FormatOptionsFile(options));
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 0) << ReadFile("VELTA.ERR");
  // Sorensen: |1-0| + |3-2| over 1 + 3 + 2: d = 2/6.
  const std::vector<std::string> graph = testing::ReadLines("GRAPHROW.GPH");
  ASSERT_EQ(graph.size(), 4u);
  EXPECT_EQ(graph[2].substr(0, 20), "low          0.00000");
  EXPECT_EQ(graph[3].substr(0, 20), "high         0.33333");

  // The definition lines at the limits are in the wrong place: code 6.
  Wk1Builder misplaced;
  misplaced.Bof().Number(32767, 32767, 2).Eof();
  misplaced.WriteTo();
  EXPECT_EQ(RunOrdination(BCPOLAR_TEST_GAUGE), 6);
}

}  // namespace
}  // namespace bcpolar
