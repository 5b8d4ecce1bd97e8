#include "worksheet_file.h"

#include <gtest/gtest.h>

#include <cstring>

namespace bcpolar::host {
namespace {

DataTable SmallTable() {
  DataTable table;
  table.rowNames = {"p1", "p2"};
  table.columnNames = {"Achimill"};
  table.values = {0.1, 7};
  return table;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

std::string NumberRecord(int column, int row, double value) {
  std::string record = Bytes({14, 0, 13, 0, 0xFF, column, 0, row, 0});
  char raw[8];
  std::memcpy(raw, &value, 8);
  return record + std::string(raw, 8);
}

std::string LabelRecord(int column, int row, const std::string& text) {
  return Bytes({15, 0, static_cast<int>(7 + text.size()), 0, 0xFF, column, 0, row, 0, '\''}) +
         text + std::string(1, '\0');
}

TEST(WorksheetFileTest, WritesTheRecordsTheModuleReads) {
  std::string expected = Bytes({0, 0, 2, 0, 6, 4}) + NumberRecord(0, 0, 2) +
                         LabelRecord(1, 0, "plots") + NumberRecord(0, 1, 1) +
                         LabelRecord(1, 1, "species") + LabelRecord(1, 2, "q") +
                         LabelRecord(1, 3, "Achimill") + LabelRecord(0, 4, "p1") +
                         NumberRecord(1, 4, 0.1) + LabelRecord(0, 5, "p2") +
                         NumberRecord(1, 5, 7) + Bytes({1, 0, 0, 0});
  EXPECT_EQ(FormatWorksheet(SmallTable()), expected);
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
  EXPECT_EQ(table.values, (std::vector<double>{-5, 0}));
}

TEST(WorksheetFileTest, RefusesDamagedWorksheets) {
  std::string good = FormatWorksheet(SmallTable());
  struct Case {
    std::string bytes;
    std::string message;
  };
  std::string formula = good.substr(0, good.size() - 4) + Bytes({16, 0, 2, 0, 0, 0}) +
                        Bytes({1, 0, 0, 0});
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

TEST(WorksheetFileTest, RefusesTablesBeyondSixteenBitRows) {
  DataTable table;
  table.columnNames = {"a"};
  table.rowNames.assign(kMaxWorksheetRows, "r");
  std::string error;
  EXPECT_EQ(CheckWorksheetLimits(table, &error), 0);
  table.rowNames.push_back("r");
  EXPECT_EQ(CheckWorksheetLimits(table, &error), 1);
  EXPECT_NE(error.find("32764 sample units"), std::string::npos) << error;
}

}  // namespace
}  // namespace bcpolar::host
