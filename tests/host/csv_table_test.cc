/*
 * Feeds short CSV texts to ParseCsvTable and compares the names, values or message it gives back;
 * status 0 means a table was read, 1 a refusal. Values are one flat list, row after row. The last
 * test sends a table through FormatCsvTable and back, so writer and reader are checked against
 * each other.
 */
#include "csv_table.h"

#include <gtest/gtest.h>

namespace bcpolar::host {
namespace {

TEST(CsvTableTest, ReadsTheDialectsOfCommunityTables) {
  struct Case {
    const char* label;
    std::string text;
  };
  // Each text holds the same 2 x 2 table.
  const Case cases[] = {
      {"plain", ",Achimill,Agrostol\n1,1,0.5\n2,0,3\n"},
      {"semicolon, decimal comma", ";Achimill;Agrostol\n1;1;0,5\n2;0;3\n"},
      {"quotes, CRLF, BOM, blanks", "\xEF\xBB\xBF\"\",\"Achimill\", Agrostol \r\n\"1\",1,\"0.5\"\r\n2,,3"},
      {"empty lines skipped", "\n,Achimill,Agrostol\n\n1,1,.5\n2,0,+3e0\n\n"},
  };
  // All four texts must give the same result, so the empty cell in "2,,3" has to read as 0, and
  // "0,5" between semicolons as 0.5. Unquoted blanks around Agrostol are dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DataTable table;
    std::string error;
    ASSERT_EQ(ParseCsvTable(c.text, &table, &error), 0) << error;
    EXPECT_EQ(table.rowNames, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(table.columnNames, (std::vector<std::string>{"Achimill", "Agrostol"}));
    EXPECT_EQ(table.values, (std::vector<double>{1, 0.5, 0, 3}));
  }
}

TEST(CsvTableTest, QuotedFieldsKeepDelimitersQuotesAndBlanks) {
  DataTable table;
  std::string error;
  ASSERT_EQ(ParseCsvTable(",\"a,b\",\"say \"\"hi\"\"\"\n\" x \",1,2\n", &table, &error), 0) << error;
  EXPECT_EQ(table.columnNames, (std::vector<std::string>{"a,b", "say \"hi\""}));
  EXPECT_EQ(table.rowNames[0], " x ");
}

TEST(CsvTableTest, RefusesFaultsNamingWhereTheyAre) {
  struct Case {
    std::string text;
    std::string message;
  };
  // 1e39 fits a double but exceeds the largest float, about 3.4e38, and is refused like a word. In
  // "p1,1,5" the comma splits the number, which makes three fields under a header of two.
  const Case cases[] = {
      {",a,b\np1,1,x2\n", "line 2, row \"p1\", column \"b\": \"x2\" is not a number"},
      {",a\np1,NA\n", "\"NA\" is not a number"},
      {",a\np1,inf\n", "\"inf\" is not a number"},
      {",a\np1,nan\n", "\"nan\" is not a number"},
      {",a\np1,1e39\n", "\"1e39\" is not a number"},
      {",a\np1,0x10\n", "\"0x10\" is not a number"},
      {",a\np1,+-5\n", "\"+-5\" is not a number"},
      {",a\np1,++5\n", "\"++5\" is not a number"},
      {",a\np1,1,5\n", "line 2 has 3 fields"},  // a decimal comma needs semicolons
      {",a,b\np1,1\n", "line 2 has 2 fields, the header has 3"},
      {",a\np1,\"1\n", "line 2: a quoted field has no closing quote"},
      {"", "the file is empty"},
      {"corner\np1\n", "the header has no column names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DataTable table;
    std::string error;
    EXPECT_EQ(ParseCsvTable(c.text, &table, &error), 1);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// With the flag true, a leading =, +, - or @ gets an apostrophe in front; the hyphen inside
// Carex-nigra doesn't count. Quoting for CSV comes on top, doubling inner quotes.
TEST(CsvTableTest, NamesThatLookLikeFormulasAreQuotedForSpreadsheets) {
  EXPECT_EQ(CsvNameField("=HYPERLINK(\"x\")", true), "\"'=HYPERLINK(\"\"x\"\")\"");
  EXPECT_EQ(CsvNameField("+1", true), "'+1");
  EXPECT_EQ(CsvNameField("-x", true), "'-x");
  EXPECT_EQ(CsvNameField("@SUM", true), "'@SUM");
  EXPECT_EQ(CsvNameField("Carex-nigra", true), "Carex-nigra");
  EXPECT_EQ(CsvNameField("=raw", false), "=raw");
}

TEST(CsvTableTest, WrittenTablesReadBackExactly) {
  DataTable table;
  table.rowNames = {"plot 1", "a,b", "q\"uote"};
  table.columnNames = {"Achillea millefolium", " lead"};
  // The last value is the largest float, the upper end of what is accepted. " lead" keeps its
  // blank only if the writer quotes it.
  table.values = {0.1, 1e-7, 123456789.25, 0, -2.5, 3.4028234663852886e38};
  DataTable again;
  std::string error;
  ASSERT_EQ(ParseCsvTable(FormatCsvTable(table), &again, &error), 0) << error;
  EXPECT_EQ(again.rowNames, table.rowNames);
  EXPECT_EQ(again.columnNames, table.columnNames);
  EXPECT_EQ(again.values, table.values);
}

}  // namespace
}  // namespace bcpolar::host
