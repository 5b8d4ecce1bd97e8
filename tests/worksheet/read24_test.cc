/*
 * Checks how READ24 loads the body of a WK1 worksheet into floats, row names, column names and
 * column types. A test collects records in the fixture's sheet; Load writes them to WORK.WK1, has
 * READ1 take the header and passes the same open file to READ24, whose status, arrays, errorItem
 * and log are then compared. Builder rows and columns count from 0, while matrix positions and the
 * rows reported in errorItem count from 1. In the usual layout, builder row 4 is therefore matrix
 * row 1 and is reported as row 5. The fake gauge keeps its state in globals, so SetUp resets it
 * before a test runs.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_run.h"
#include "base/gauge.h"
#include "support/temp_dir.h"
#include "support/wk1_builder.h"
#include "worksheet/worksheet.h"

namespace bcpolar {
namespace {

using testing::FileExists;
using testing::ReadLines;
using testing::Wk1Builder;
using namespace std::literals;

// A fake gauge: records the positions it is sent and asks to stop at the
// first position at or beyond cancelAt.
std::vector<int32_t> g_positions;
int32_t g_cancelAt = std::numeric_limits<int32_t>::max();
void FakeGauge(const int32_t* position, int32_t* cancelFlag) {
  g_positions.push_back(*position);
  // The flag is written only to request a stop; below the threshold it keeps whatever the caller
  // put there.
  if (*position >= g_cancelAt) *cancelFlag = 1;
}

class Read24Test : public testing::WorkingDirectoryTest {
 protected:
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    g_positions.clear();
    g_cancelAt = std::numeric_limits<int32_t>::max();
    // The gauge binding is global, so TearDown has to clear it again or FakeGauge would stay bound
    // after the test.
    testing::BindGauge({nullptr, &FakeGauge});
  }
  void TearDown() override {
    testing::BindGauge({});
    WorkingDirectoryTest::TearDown();
  }

  // Starts a worksheet of rows x columns: BOF and the definition lines.
  void Define(int32_t rows, int32_t columns) { sheet.Bof().Definition(rows, columns); }
  // The usual types row (3) and names row (4) for `columns` columns.
  void TypesAndNames(int columns) {
    std::vector<std::string> types(columns, "q"), names;
    for (int j = 1; j <= columns; ++j) names.push_back("SP" + std::to_string(j));
    sheet.LabelRow(2, types).LabelRow(3, names);
  }

  // Writes the sheet, reads the header with READ1 and loads it with READ24
  // into arrays that start out filled with garbage.
  int32_t Load() {
    sheet.WriteTo();
    std::FILE* file = std::fopen("WORK.WK1", "rb");
    WorksheetHeader header;
    int32_t status = READ1(file, &header, &errorItem, &errorName);
    EXPECT_EQ(status, 0) << "READ1";
    // Without a valid header there are no dimensions to size the arrays with. The return value
    // -1000 matches no status expected in these tests, so a READ1 failure cannot pass for a READ24
    // result.
    if (status != 0) {
      std::fclose(file);
      return -1000;
    }
    rows = header.rowCount;
    columns = header.columnCount;
    // The garbage matters: zeros and blanks found after a load must have been put there by READ24,
    // not left over from the allocation.
    values.assign(static_cast<size_t>(rows) * columns, 123.0f);
    rowNames.assign(rows, MakeName("garbage"));
    columnNames.assign(columns, MakeName("garbage"));
    types.assign(columns, '?');
    MatrixStorage storage{values.data(), rowNames.data(), columnNames.data(), types.data()};
    // Set after READ1, which receives errorItem too. A test that presets 77 and still finds 77
    // knows that READ24 left the item alone.
    errorItem = presetItem;
    status = READ24(testing::TestRun(), file, rows, columns, storage, &errorItem, &errorName);
    std::fclose(file);
    return status;
  }

  // Takes 1-based positions in a matrix stored row by row: with 3 columns, Value(2, 3) reads index
  // 1 * 3 + 2 = 5.
  float Value(int i, int j) const { return values[(i - 1) * columns + (j - 1)]; }
  std::string RowName(int i) const { return ToString(rowNames[i - 1]); }
  std::string ColumnName(int j) const { return ToString(columnNames[j - 1]); }
  // A failed load leaves READTMP.LOG behind with this as its last line, while the successful loads
  // that check for the file expect it to be gone.
  bool LogKeptWithReadLine() const {
    std::vector<std::string> lines = ReadLines("READTMP.LOG");
    return !lines.empty() && lines.back() == " Now in read24";
  }

  Wk1Builder sheet;
  int32_t presetItem = 0;  // errorItem as handed to READ24
  int32_t rows = 0, columns = 0;
  std::vector<float> values;
  std::vector<Name8> rowNames, columnNames;
  std::vector<char> types;
  int32_t errorItem = 0;
  Name8 errorName;
};

// Covers the normal conversions: a type keeps only its first character with its case, and names
// lose leading blanks, then are cut or padded to eight characters. Integers and doubles both
// become floats, and the cell missing at row 2, column 1 reads as 0.
TEST_F(Read24Test, LoadsTypesNamesAndValues) {
  Define(2, 3);
  sheet.LabelRow(2, {"quantitative", "C", "m"})
      .LabelRow(3, {"  Abies", "Picea_abies_x", "Pinus"})
      .Label(0, 4, " PLOT1").Number(1, 4, 0.1).Integer(2, 4, -5).Number(3, 4, 1e30)
      .Label(0, 5, "PLOT2").Integer(3, 5, 7)
      .Eof();
  // ASSERT rather than EXPECT, because after a failed READ1 the vectors are still empty and the
  // accessors below would index past their end.
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(std::string(types.begin(), types.end()), "qCm");
  EXPECT_EQ(ColumnName(1), "Abies   ");
  EXPECT_EQ(ColumnName(2), "Picea_ab");
  EXPECT_EQ(ColumnName(3), "Pinus   ");
  EXPECT_EQ(RowName(1), "PLOT1   ");
  EXPECT_EQ(RowName(2), "PLOT2   ");
  EXPECT_EQ(Value(1, 1), 0.1f);
  EXPECT_EQ(Value(1, 2), -5.0f);
  EXPECT_EQ(Value(1, 3), 1e30f);
  EXPECT_EQ(Value(2, 1), 0.0f);
  EXPECT_EQ(Value(2, 3), 7.0f);
  EXPECT_EQ(ToString(errorName), "        ");
  EXPECT_EQ(errorItem, 0);
  EXPECT_FALSE(FileExists("READTMP.LOG"));
}

// An EOF record is a valid end even before the types row; a file that just stops at the same place
// gives status 2 in the Failures table.
TEST_F(Read24Test, EofRightBehindB2LeavesEverythingAtStartValues) {
  Define(2, 2);
  sheet.Eof();
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(values, std::vector<float>(4, 0.0f));
  EXPECT_EQ(RowName(1), "        ");
  EXPECT_EQ(ColumnName(2), "        ");
  EXPECT_EQ(std::string(types.begin(), types.end()), "  ");
}

TEST_F(Read24Test, FewerDataRowsThanRowCountThenEof) {
  Define(3, 1);
  TypesAndNames(1);
  sheet.DataRow(4, "A", {1}).DataRow(5, "B", {2}).Eof();
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(RowName(3), "        ");
  EXPECT_EQ(Value(3, 1), 0.0f);
  EXPECT_EQ(Value(2, 1), 2.0f);
}

// With 3 matrix rows starting at builder row 4, the label at row 7 is the first cell beyond them.
// A FORMULA record that is read gives status 19, so status 0 shows that loading stopped before it.
TEST_F(Read24Test, FirstCellPastLastRowEndsLoadUnread) {
  Define(3, 1);
  TypesAndNames(1);
  // The rest of the file after the first cell of row 4 is never read.
  sheet.DataRow(4, "A", {1}).DataRow(5, "B", {2}).DataRow(6, "C", {3}).Label(0, 7, "D")
      .Formula(1, 7).Bytes("junk");
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(RowName(3), "C       ");
  EXPECT_FALSE(FileExists("READTMP.LOG"));
}

// Builder row 5 has a number but no label in column A, so matrix row 2 has no name. That is an
// error only if a cell past the last row ends the load; ending at the EOF record skips the check
// and keeps the value 2.
TEST_F(Read24Test, FinalCheckFindsUnnamedRowOnlyWithExtraRow) {
  for (bool extraRow : {true, false}) {
    SCOPED_TRACE(extraRow);
    sheet = Wk1Builder();
    Define(3, 1);
    TypesAndNames(1);
    sheet.DataRow(4, "A", {1}).Number(1, 5, 2).DataRow(6, "C", {3});
    if (extraRow) sheet.DataRow(7, "D", {4});
    sheet.Eof();
    if (extraRow) {
      EXPECT_EQ(Load(), -3);
      EXPECT_EQ(errorItem, 2);  // the matrix row
      EXPECT_TRUE(LogKeptWithReadLine());
    } else {
      EXPECT_EQ(Load(), 0);
      EXPECT_EQ(RowName(2), "        ");
      EXPECT_EQ(Value(2, 1), 2.0f);
    }
  }
}

// The first data row fixes the offset: builder row 5 becomes matrix row 1, so row 8 becomes matrix
// row 4 and the empty row 7 leaves matrix row 3 blank.
TEST_F(Read24Test, GapsBetweenDataRowsStayGaps) {
  Define(4, 2);
  TypesAndNames(2);
  // Data start at worksheet row 6 (0-based 5); row 8 is empty.
  sheet.DataRow(5, "R1", {1, 2}).DataRow(6, "R2", {3, 4}).DataRow(8, "R4", {7, 8}).Eof();
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(RowName(3), "        ");
  EXPECT_EQ(Value(3, 1), 0.0f);
  EXPECT_EQ(RowName(4), "R4      ");
  EXPECT_EQ(Value(4, 2), 8.0f);
}

// Several stray cells would fail inside the matrix: type "x" with 8, a number in the names row
// with 7, a label among the data with -1. Column numbers below 0 or above 2 keep them out of those
// checks.
TEST_F(Read24Test, CellsOutsideTheMatrixColumnsAreIgnored) {
  Define(2, 2);
  sheet.LabelRow(2, {"q", "Q", "x"}).Number(5, 2, 1)
      .LabelRow(3, {"S1", "S2"}).Number(3, 3, 5).Label(-1, 3, "neg")
      .DataRow(4, "R1", {1, 2, 99}).Label(4, 4, "word").Number(-3, 4, 9).Label(-2, 4, "neg")
      .DataRow(5, "R2", {3, 4})
      .Eof();
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(values, (std::vector<float>{1, 2, 3, 4}));
}

// Rows are recognised by order, not by number. The names become the types "q" and "c", and builder
// row 4 is then taken as the names row, where its first number gives status 7.
TEST_F(Read24Test, MissingTypesRowTakesNamesAsTypes) {
  Define(2, 2);
  sheet.LabelRow(3, {"quercus", "carex"}).DataRow(4, "R1", {1, 2}).Eof();
  EXPECT_EQ(Load(), 7);
  EXPECT_EQ(errorItem, 5);  // the first number of the first data row
  EXPECT_EQ(std::string(types.begin(), types.end()), "qc");
}

TEST_F(Read24Test, CellRightOfB2MakesRow2TheTypesRow) {
  // Row 2 is the types row, row 3 the names row and row 4 the first data
  // row, where column B (whose type cell is B2) has no type.
  Define(2, 2);
  sheet.Label(2, 1, "m");
  TypesAndNames(2);
  sheet.DataRow(4, "R1", {1, 2}).Eof();
  presetItem = 77;
  EXPECT_EQ(Load(), 8);
  EXPECT_EQ(errorItem, 77);
  EXPECT_EQ(types[1], 'm');
  EXPECT_EQ(ColumnName(1), "q       ");
}

struct LoadFailure {
  const char* what;
  std::function<void(Wk1Builder&)> rows;  // everything behind B2
  int32_t code;
  // An expected 77 means READ24 must leave the caller's value unchanged; other values are the
  // worksheet row it reports.
  int32_t errorItem;
};

TEST_F(Read24Test, Failures) {
  // The worksheet is 2 rows by 2 columns; errorItem comes in as 77.
  auto typesAndNames = [](Wk1Builder& s) { s.LabelRow(2, {"q", "m"}).LabelRow(3, {"S1", "S2"}); };
  const LoadFailure cases[] = {
      {"type beginning with x", [](Wk1Builder& s) { s.LabelRow(2, {"q", "xq"}); }, 8, 3},
      {"type with a leading blank", [](Wk1Builder& s) { s.LabelRow(2, {" q"}); }, 8, 3},
      {"empty type text", [](Wk1Builder& s) { s.LabelRow(2, {""}); }, 8, 3},
      {"type whose text has no bytes", [](Wk1Builder& s) { s.Raw(15, 6, "\xff\x01\x00\x02\x00'"sv); },
       8, 3},
      {"column without a type",
       [](Wk1Builder& s) { s.LabelRow(2, {"q"}).LabelRow(3, {"S1", "S2"}).DataRow(4, "R", {1}); }, 8,
       77},
      {"number in the names row", [](Wk1Builder& s) { s.LabelRow(2, {"q", "m"}).Number(1, 3, 1); },
       7, 4},
      {"column without a name",
       [](Wk1Builder& s) { s.LabelRow(2, {"q", "m"}).LabelRow(3, {"S1", "  "}).DataRow(5, "R", {}); },
       7, 6},
      {"label in a data column",
       [&](Wk1Builder& s) { typesAndNames(s); s.DataRow(4, "R", {1}).Label(2, 4, "x"); }, -1, 5},
      {"number in column A of a data row",
       [&](Wk1Builder& s) { typesAndNames(s); s.Integer(0, 4, 3); }, -2, 5},
      {"FORMULA right behind B2", [](Wk1Builder& s) { s.Formula(3, 1); }, 19, 1},
      {"FORMULA in the types row", [](Wk1Builder& s) { s.LabelRow(2, {"q"}).Formula(2, 2); }, 19, 3},
      {"FORMULA in a data row",
       [&](Wk1Builder& s) { typesAndNames(s); s.DataRow(4, "R1", {1, 2}).Label(0, 5, "R2").Formula(1, 5); },
       19, 6},
      {"no EOF record", [&](Wk1Builder& s) { typesAndNames(s); s.DataRow(4, "R1", {1, 2}); }, 2, 5},
      {"nothing behind B2", [](Wk1Builder&) {}, 2, 1},
      {"cut inside a NUMBER",
       [&](Wk1Builder& s) { typesAndNames(s); s.Label(0, 4, "R1").Number(1, 4, 1).DropLast(3); }, 2,
       5},
      {"cut inside a LABEL's text",
       [&](Wk1Builder& s) { typesAndNames(s); s.Label(0, 4, "ROWNAME").DropLast(2); }, 2, 4},
      {"cut inside a length field", [](Wk1Builder& s) { s.LabelRow(2, {"q"}).Bytes("\x0f\x00\x20"sv); },
       2, 3},
      {"LABEL shorter than its fixed fields",
       [](Wk1Builder& s) { s.Raw(15, 5, "\xff\x01\x00\x02\x00"sv).Eof(); }, 3, 77},
      {"skipped record of negative length", [](Wk1Builder& s) { s.Raw(0x20, -4, "abcd").Eof(); }, 3,
       77},
      {"skipped record longer than the window", [](Wk1Builder& s) { s.Filler(2100).Eof(); }, 3, 77},
      {"NaN data value",
       [&](Wk1Builder& s) { typesAndNames(s); s.DataRow(4, "R1", {1, std::nan("")}); }, 3, 5},
      {"infinite data value",
       [&](Wk1Builder& s) { typesAndNames(s); s.DataRow(4, "R1", {-HUGE_VAL}); }, 3, 5},
      {"data value beyond the 4-byte range",
       [&](Wk1Builder& s) { typesAndNames(s); s.DataRow(4, "R1", {1, 1e39}); }, 3, 5},
  };
  // The builder accumulates records, so each case starts with a new one. The log is removed at the
  // end of a pass, otherwise one left by an earlier case could satisfy the next case's check.
  for (const LoadFailure& c : cases) {
    SCOPED_TRACE(c.what);
    sheet = Wk1Builder();
    Define(2, 2);
    c.rows(sheet);
    presetItem = 77;
    EXPECT_EQ(Load(), c.code);
    EXPECT_EQ(errorItem, c.errorItem);
    EXPECT_EQ(ToString(errorName), "        ");
    EXPECT_TRUE(LogKeptWithReadLine());
    std::remove("READTMP.LOG");
  }
}

// The number at builder row 3 comes after data row 4 has begun and is ignored, although a number
// met while the names row is being read gives status 7.
TEST_F(Read24Test, HarmlessOddities) {
  // Non-finite numbers where no value is stored, cells above the first data
  // row, BOF records and unknown records in between.
  Define(2, 1);
  sheet.LabelRow(2, {"q"}).Number(1, 2, std::nan("")).Bof().Raw(0x77, 0)
      .LabelRow(3, {"S1"}).Number(0, 3, HUGE_VAL)
      .DataRow(4, "R1", {1}).Number(1, 3, 5).Label(0, 2, "early")
      .DataRow(5, "R2", {2}).Eof();
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(values, (std::vector<float>{1, 2}));
  EXPECT_EQ(RowName(1), "R1      ");
}

// The first block starts at window position 33 with the byte behind B2, so
// a record at file offset X behind B2 begins at window position 33 + X.
void PutLabelAtWindowPosition(Wk1Builder& sheet, int32_t position) {
  // For position 2041 the filler is 2008 bytes, and 2008 + 40 = 2048, so the label ends exactly
  // with the first block.
  sheet.Filler(position - 33);
  size_t start = sheet.size();
  sheet.Label(1, 2, "quantitative-values-123456789");
  // Both window tests depend on this size: 4 bytes of record header, 5 of fixed fields, the
  // alignment character, 29 of text and the closing zero byte make 40.
  ASSERT_EQ(sheet.size() - start, 40u);
  sheet.LabelRow(3, {"S1"}).DataRow(4, "R1", {1}).DataRow(5, "R2", {2}).Eof();
}

TEST_F(Read24Test, RecordEndingAtWindowEndLoads) {
  Define(2, 1);
  PutLabelAtWindowPosition(sheet, 2041);
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(types[0], 'q');
  EXPECT_EQ(Value(2, 1), 2.0f);
}

// Starting one position later than in the test above, the 40-byte label reaches one byte past the
// window. The load fails with 3 and errorItem stays at its preset 5.
TEST_F(Read24Test, RecordRunningPastWindowEndFails) {
  Define(2, 1);
  PutLabelAtWindowPosition(sheet, 2042);
  presetItem = 5;
  EXPECT_EQ(Load(), 3);
  EXPECT_EQ(errorItem, 5);
  EXPECT_TRUE(LogKeptWithReadLine());
}

TEST_F(Read24Test, CarriesRecordsAcrossManyBlocks) {
  // Labels of varied lengths and both number records, so that records
  // straddle block ends at every offset.
  const int kRows = 150, kColumns = 9;
  Define(kRows, kColumns);
  std::vector<std::string> names;
  for (int j = 1; j <= kColumns; ++j) names.push_back(std::string(j, 'a' + j));
  sheet.LabelRow(2, std::vector<std::string>(kColumns, "c")).LabelRow(3, names);
  for (int i = 1; i <= kRows; ++i) {
    sheet.Label(0, static_cast<int16_t>(3 + i), std::string(i % 5, ' ') + "r" + std::to_string(i));
    for (int j = 1; j <= kColumns; ++j) {
      // Mixes the two number records by position: cell (1, 2) is the integer 2, cell (1, 1) the
      // double 1.1. The largest product, 150 * 9 = 1350, fits the 16-bit integer.
      if ((i + j) % 3 == 0)
        sheet.Integer(static_cast<int16_t>(j), static_cast<int16_t>(3 + i), static_cast<int16_t>(i * j));
      else
        sheet.Number(static_cast<int16_t>(j), static_cast<int16_t>(3 + i), i + j / 10.0);
      if (j % 4 == 0) sheet.Filler(4 + (i * j) % 40);
    }
  }
  sheet.Eof();
  ASSERT_GT(sheet.size(), 5u * 2048);
  ASSERT_EQ(Load(), 0);
  for (int i = 1; i <= kRows; ++i) {
    EXPECT_EQ(RowName(i), ToString(MakeName("r" + std::to_string(i))));
    for (int j = 1; j <= kColumns; ++j) {
      // Repeats the writer's arithmetic in double before narrowing, so exact comparison with the
      // loaded float is valid.
      float expected = (i + j) % 3 == 0 ? static_cast<float>(i * j) : static_cast<float>(i + j / 10.0);
      ASSERT_EQ(Value(i, j), expected) << i << "," << j;
    }
  }
  EXPECT_EQ(ColumnName(9), "jjjjjjjj");
}

TEST_F(Read24Test, FileEndingAtBlockEndWithoutEof) {
  Define(2, 1);
  sheet.LabelRow(2, {"q"}).LabelRow(3, {"S1"}).DataRow(4, "R1", {1}).Label(0, 5, "R2");
  size_t behindB2 = sheet.RecordOffset(5);  // BOF, A1, B1, A2, B2, then ours
  // Makes the data behind B2 exactly two blocks long, so the end of the file coincides with a
  // block end. The reported row 6 is builder row 5, where "R2" stands.
  sheet.PadTo(behindB2 + 2 * 2048);
  EXPECT_EQ(Load(), 2);
  EXPECT_EQ(errorItem, 6);
}

TEST_F(Read24Test, ProgressPerRowNameAndCancel) {
  Define(3, 1);
  TypesAndNames(1);
  sheet.DataRow(4, "A", {1}).DataRow(5, "B", {2}).DataRow(6, "C", {3}).Eof();
  ASSERT_EQ(Load(), 0);
  // Row 1 is position 0, the loader's starting lastPosition: not sent.
  EXPECT_EQ(g_positions, (std::vector<int32_t>{500, 1000}));

  // The second load runs on the same sheet, so only the cancel threshold differs. Row 2 sends 500,
  // which reaches it, and the load ends with status 50.
  g_positions.clear();
  g_cancelAt = 500;
  EXPECT_EQ(Load(), 50);
  EXPECT_EQ(RowName(1), "A       ");
  EXPECT_EQ(RowName(2), "        ");  // interrupted before the name is stored
  EXPECT_EQ(errorItem, 0);
  EXPECT_TRUE(LogKeptWithReadLine());
}

TEST_F(Read24Test, UnwritableLogFailsAtOnce) {
  Define(2, 1);
  sheet.Eof();
  sheet.WriteTo();
  std::FILE* file = std::fopen("WORK.WK1", "rb");
  WorksheetHeader header;
  ASSERT_EQ(READ1(file, &header, &errorItem, &errorName), 0);
  // A directory of that name keeps the log from being opened as a file. The unchanged 41 and 9
  // below show that READ24 gives up before it touches errorItem or the matrix.
  std::filesystem::create_directory("READTMP.LOG");
  float value = 9;
  Name8 rowName[2], columnName;
  char type = 'q';
  errorItem = 41;
  EXPECT_EQ(READ24(testing::TestRun(), file, 2, 1, {&value, rowName, &columnName, &type}, &errorItem, &errorName), -6);
  std::fclose(file);
  EXPECT_EQ(errorItem, 41);
  EXPECT_EQ(value, 9);
}

}  // namespace
}  // namespace bcpolar
