/*
 * Pins the worksheet format byte by byte, in both directions. Small helpers build the records by
 * hand, independently of the code under test, and the tests compare them with what FormatWorksheet
 * and AppendWorksheet write or feed them to ParseWorksheet. A sheet has two definition rows (count
 * and kind of the sample units, then of the columns), a row of types, a row of column names, and
 * data from row 4 on, with names in column 0. Cell coordinates in the helpers count from 0, while
 * error messages use spreadsheet names such as C4.
 */
#include "worksheet_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "file_io.h"

namespace bcpolar::host {
namespace {

// One value that needs a real (0.1) and one that fits an integer cell (7), so a single small table
// exercises both record kinds.
DataTable SmallTable() {
  DataTable table;
  table.rowNames = {"p1", "p2"};
  table.columnNames = {"Achimill"};
  table.values = {0.1, 7};
  return table;
}

// Each int keeps only its low byte, which lets callers write values such as 0xFF without a
// narrowing error in the braces.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// A record is a two-byte type, a two-byte length and a body, low byte first. Here the 13 bytes of
// body are one format byte, two each for column and row, and eight for the double. The high bytes
// of column and row are fixed at 0, so both must stay below 256. The double is copied in the
// host's byte order.
std::string NumberRecord(int column, int row, double value) {
  std::string record = Bytes({14, 0, 13, 0, 0xFF, column, 0, row, 0});
  char raw[8];
  std::memcpy(raw, &value, 8);
  return record + std::string(raw, 8);
}

// The 7 covers the format byte, column, row, the leading apostrophe and the closing NUL, so "p1"
// gives a length of 9. Only the low length byte is filled, which limits the text to 248 bytes.
std::string LabelRecord(int column, int row, const std::string& text) {
  return Bytes({15, 0, static_cast<int>(7 + text.size()), 0, 0xFF, column, 0, row, 0, '\''}) +
         text + std::string(1, '\0');
}

// The value is a signed 16-bit number in two's complement, low byte first: -5 becomes FB FF and
// -32768 becomes 00 80.
std::string IntegerRecord(int column, int row, int value) {
  return Bytes({13, 0, 7, 0, 0xFF, column, 0, row, 0, value & 0xFF, (value >> 8) & 0xFF});
}

TEST(WorksheetFileTest, WritesTheRecordsTheModuleReads) {
  // The two counts are written as reals although they are whole numbers; among the data, 0.1 is a
  // real and 7 an integer cell.
  std::string expected = Bytes({0, 0, 2, 0, 6, 4}) + NumberRecord(0, 0, 2) +
                         LabelRecord(1, 0, "plots") + NumberRecord(0, 1, 1) +
                         LabelRecord(1, 1, "species") + LabelRecord(1, 2, "q") +
                         LabelRecord(1, 3, "Achimill") + LabelRecord(0, 4, "p1") +
                         NumberRecord(1, 4, 0.1) + LabelRecord(0, 5, "p2") +
                         IntegerRecord(1, 5, 7) + Bytes({1, 0, 0, 0});
  EXPECT_EQ(FormatWorksheet(SmallTable()), expected);
}

TEST(WorksheetFileTest, ValuesAreIntegerCellsOnlyWhereExactAndZerosMayBeLeftOut) {
  DataTable table;
  table.rowNames = {"p1", "p2"};
  table.columnNames = {"a", "b", "c", "d", "e", "f", "g", "h"};
  table.values = {0.0, -0.0, 32767, -32768, 32768, -32769, 2.5, -1,  //
                  0.0, 0.0,  0.0,   0.0,    0.0,   0.0,    0.0, 0.0};
  // Row p1 in column order; the +0.0 record is the only one a run omits.
  const std::string plusZero = IntegerRecord(1, 4, 0);
  // An integer cell cannot hold the sign of -0.0, so that value goes out as a real. 32768 and
  // -32769 lie just outside 16 bits and do so too.
  const std::string rest = NumberRecord(2, 4, -0.0) + IntegerRecord(3, 4, 32767) +
                           IntegerRecord(4, 4, -32768) + NumberRecord(5, 4, 32768) +
                           NumberRecord(6, 4, -32769) + NumberRecord(7, 4, 2.5) +
                           IntegerRecord(8, 4, -1);
  std::string everyRowTwo = LabelRecord(0, 5, "p2");
  for (int c = 1; c <= 8; ++c) everyRowTwo += IntegerRecord(c, 5, 0);
  const std::string every = FormatWorksheet(table, WorksheetCells::kEvery);
  const std::string nonZero = FormatWorksheet(table, WorksheetCells::kNonZero);
  const std::string rows = LabelRecord(0, 4, "p1") + plusZero + rest + everyRowTwo;
  // Guards the unsigned subtraction below, which would wrap round if the output were too short.
  ASSERT_GE(every.size(), rows.size() + 4);
  EXPECT_EQ(every.substr(every.size() - 4 - rows.size()), rows + Bytes({1, 0, 0, 0}));
  // A row of zeros keeps its name, which marks it as a data row.
  const std::string sparseRows = LabelRecord(0, 4, "p1") + rest + LabelRecord(0, 5, "p2");
  ASSERT_GE(nonZero.size(), sparseRows.size() + 4);
  EXPECT_EQ(nonZero.substr(nonZero.size() - 4 - sparseRows.size()),
            sparseRows + Bytes({1, 0, 0, 0}));
  // The length left still counts the four bytes of the end record, so the stretch compared is the
  // whole heading plus the first four bytes of p1's label, which both forms share.
  EXPECT_EQ(every.substr(0, every.size() - rows.size()),
            nonZero.substr(0, nonZero.size() - sparseRows.size()));

  // Both read back as the same table, the sign of -0.0 included.
  for (const std::string& bytes : {every, nonZero}) {
    DataTable again;
    std::string error;
    ASSERT_EQ(ParseWorksheet(bytes, &again, &error), 0) << error;
    ASSERT_EQ(again.values.size(), table.values.size());
    for (size_t k = 0; k < table.values.size(); ++k) {
      EXPECT_EQ(again.values[k], table.values[k]) << k;
      // 0.0 and -0.0 compare equal, so the check above cannot tell them apart; a cell left out
      // must come back as +0.0.
      EXPECT_EQ(std::signbit(again.values[k]), std::signbit(table.values[k])) << k;
    }
  }
}

TEST(WorksheetFileTest, ReadsBackWhatItWrites) {
  DataTable table = SmallTable();
  table.rowKind = "releves";
  table.columnKind = "taxa";
  DataTable again;
  std::string error;
  ASSERT_EQ(ParseWorksheet(FormatWorksheet(table), &again, &error), 0) << error;
  EXPECT_EQ(again.rowNames, table.rowNames);
  EXPECT_EQ(again.columnNames, table.columnNames);
  EXPECT_EQ(again.values, table.values);
  EXPECT_EQ(again.rowKind, "releves");
  EXPECT_EQ(again.columnKind, "taxa");
}

TEST(WorksheetFileTest, ReadsIntegerCellsAndRowsTheModuleWayRound) {
  // INTEGER values, a blank padded label, and a skipped unknown record.
  std::string bytes = Bytes({0, 0, 2, 0, 6, 4}) + Bytes({13, 0, 7, 0, 0xFF, 0, 0, 0, 0, 2, 0}) +
                      LabelRecord(1, 0, "plots") + Bytes({13, 0, 7, 0, 0xFF, 0, 0, 1, 0, 1, 0}) +
                      LabelRecord(1, 1, "species") + Bytes({24, 0, 2, 0, 9, 9}) +
                      LabelRecord(1, 2, "q") + LabelRecord(1, 3, " Name   ") +
                      LabelRecord(0, 4, "a") + Bytes({13, 0, 7, 0, 0xFF, 1, 0, 4, 0, 0xFB, 0xFF}) +
                      LabelRecord(0, 5, "b") + Bytes({1, 0, 0, 0});
  DataTable table;
  std::string error;
  ASSERT_EQ(ParseWorksheet(bytes, &table, &error), 0) << error;
  EXPECT_EQ(table.columnNames, std::vector<std::string>{"Name"});
  EXPECT_EQ(table.rowNames, (std::vector<std::string>{"a", "b"}));
  // The bytes FB FF read as -5, and row b, which has a name but no value cell, reads as 0.
  EXPECT_EQ(table.values, (std::vector<double>{-5, 0}));
}

TEST(WorksheetFileTest, RefusesDamagedWorksheets) {
  std::string good = FormatWorksheet(SmallTable());
  struct Case {
    std::string bytes;
    std::string message;
  };
  // Takes off the four-byte end record, adds a record of type 16, and closes the sheet again, so
  // that the formula is the only thing wrong.
  std::string formula = good.substr(0, good.size() - 4) + Bytes({16, 0, 2, 0, 0, 0}) +
                        Bytes({1, 0, 0, 0});
  // The first case ends exactly between two records. The second ends inside one: the opening
  // record takes 6 bytes and the first number 17, so the label starting at byte 23 has its header
  // and only 3 of its 12 body bytes.
  const Case cases[] = {
      {good.substr(0, good.size() - 4), "without an end-of-file record"},
      {good.substr(0, 30), "runs past the end"},
      {formula, "formula"},
      {Bytes({0, 0, 2, 0, 6, 4, 1, 0, 0, 0}), "definition lines"},
  };
  for (const Case& c : cases) {
    DataTable table;
    std::string error;
    EXPECT_EQ(ParseWorksheet(c.bytes, &table, &error), 1);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Two rows by two columns: the definition lines and the types row, then
// `names` (the names row) and `data` (the data rows) as given.
std::string TwoByTwo(const std::string& names, const std::string& data) {
  return Bytes({0, 0, 2, 0, 6, 4}) + IntegerRecord(0, 0, 2) + LabelRecord(1, 0, "plots") +
         IntegerRecord(0, 1, 2) + LabelRecord(1, 1, "species") + LabelRecord(1, 2, "q") +
         LabelRecord(2, 2, "q") + names + data + Bytes({1, 0, 0, 0});
}

TEST(WorksheetFileTest, NamesTheCellOfALayoutFault) {
  const std::string names = LabelRecord(1, 3, "a") + LabelRecord(2, 3, "b");
  // Each row leaves one value cell out, p1 in column 2 and p2 in column 1, so the faulty cases can
  // put a cell there without a clash.
  const std::string p1 = LabelRecord(0, 4, "p1") + IntegerRecord(1, 4, 1);
  const std::string p2 = LabelRecord(0, 5, "p2") + IntegerRecord(2, 5, 3);
  struct Case {
    std::string bytes;
    std::string message;  // empty: the worksheet reads
  };
  // Messages name the column by letter and count rows from 1: column 2, row 3 is C4, and column 1,
  // row 5 is B6.
  const Case cases[] = {
      {TwoByTwo(names, p1 + p2), ""},
      {TwoByTwo(LabelRecord(1, 3, "a") + NumberRecord(2, 3, 1), p1 + p2),
       "no name for column 2 (cell C4)"},
      {TwoByTwo(names, p1 + LabelRecord(1, 5, "x") + p2), "cell B6 holds a label"},
      // The first fault in row order is reported, whatever the file order.
      {TwoByTwo(names, p1 + p2 + IntegerRecord(0, 4, 9)), "cell A5 holds a number"},
      // A cell that a later one at the same place replaces is no fault.
      {TwoByTwo(names, p1 + LabelRecord(2, 4, "x") + NumberRecord(2, 4, 2) + p2), ""},
      {TwoByTwo(names, p1 + IntegerRecord(1, 5, 2)), "no name for sample unit 2 (cell A6)"},
  };
  for (const Case& c : cases) {
    DataTable table;
    std::string error;
    const int status = ParseWorksheet(c.bytes, &table, &error);
    if (c.message.empty()) {
      EXPECT_EQ(status, 0) << error;
      EXPECT_EQ(table.rowNames, (std::vector<std::string>{"p1", "p2"}));
      // Only the first and last values are checked, as the cases that read differ in the second: 0
      // where the cell is absent, 2 where a number replaced the label.
      EXPECT_EQ(table.values[0], 1);
      EXPECT_EQ(table.values[3], 3);
    } else {
      EXPECT_EQ(status, 1) << c.message;
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
  }
}

TEST(WorksheetFileTest, RefusesTablesBeyondSixteenBitRows) {
  DataTable table;
  table.columnNames = {"a"};
  // Data starts at row 4, so 32764 sample units end at row 32767, the largest signed 16-bit
  // number. One more name must tip the check over.
  table.rowNames.assign(kMaxWorksheetRows, "r");
  std::string error;
  EXPECT_EQ(CheckWorksheetLimits(table, &error), 0);
  table.rowNames.push_back("r");
  EXPECT_EQ(CheckWorksheetLimits(table, &error), 1);
  EXPECT_NE(error.find("32764 sample units"), std::string::npos) << error;
}

// The worksheet of a table of 4-byte reals is the worksheet of the doubles
// they convert to, byte for byte, for rows shorter and longer than the
// sixteen cells that the zeros are found in, whatever the zeros' places.
TEST(WorksheetFileTest, FourByteValuesGiveTheBytesOfTheirDoubles) {
  // +0.0 stands first so that the row without zeros can skip it by index. The others include both
  // ends of the 16-bit range, a value just past it, and magnitudes that need a real.
  const float kinds[] = {0.0f, -0.0f, 1.0f, 0.1f, 32767.0f, -32768.0f, 32768.0f, 2.5f, -7.0f, 3e38f, 1e-30f};
  const std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                          ("worksheet-float-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  for (size_t columns : {1, 15, 16, 17, 33, 40}) {
    DataTable table;
    table.rowKind = "plots";
    table.columnKind = "species";
    for (size_t j = 0; j < columns; ++j) table.columnNames.push_back("c" + std::to_string(j));
    std::vector<float> values;
    uint32_t state = static_cast<uint32_t>(columns);
    for (int i = 0; i < 9; ++i) {
      table.rowNames.push_back("r" + std::to_string(i));
      for (size_t j = 0; j < columns; ++j) {
        state = state * 1664525u + 1013904223u;
        // Rows 0 and 1: all zeros and none; the rest mostly zeros.
        const uint32_t pick = state >> 24;
        // The pick is a byte, 0 to 255. Row 1 draws from indexes 1 to 10 and so never gets +0.0,
        // though -0.0 may occur. In later rows picks below 180 give zero, about 70% of the cells,
        // and the rest may still draw one.
        const float value = i == 0 ? 0.0f
                            : i == 1 ? kinds[1 + pick % 10]
                                     : (pick < 180 ? 0.0f : kinds[pick % 11]);
        values.push_back(value);
      }
    }
    // Widening keeps the float's own value, so 0.1f becomes roughly 0.10000000149 and not the
    // double 0.1; the expected bytes must come from these doubles.
    table.values.assign(values.begin(), values.end());
    for (WorksheetCells cells : {WorksheetCells::kNonZero, WorksheetCells::kEvery}) {
      const std::string path = (directory / "WORK.WK1").string();
      AtomicFile file;
      std::string error;
      ASSERT_EQ(file.Open(path, &error), 0) << error;
      // The values come from the float array, row by row, while the table supplies names and
      // kinds.
      ASSERT_EQ(AppendWorksheet(&file, table, values.data(), cells, &error), 0) << error;
      // The file is committed before it is read back, and both cell modes use the same path, so
      // the second pass has to replace the first one's file.
      ASSERT_EQ(file.Commit(&error), 0) << error;
      std::ifstream in(path, std::ios::binary);
      const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(written, FormatWorksheet(table, cells)) << columns << " columns";
    }
  }
  std::filesystem::remove_all(directory);
}

}  // namespace
}  // namespace bcpolar::host
