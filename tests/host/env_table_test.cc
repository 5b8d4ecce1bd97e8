/*
 * Checks the reading of small environment tables from CSV files and the reordering of their rows
 * to match the sample units of the data. The tests write a file and read it through ReadEnvTable,
 * or through MatchEnvRows, which takes a list of names as well. Both return 0 on success, or 1
 * with a message in error.
 */
#include "env_table.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace bcpolar::host {
namespace {

using testing::WriteFile;

class EnvTableTest : public bcpolar::testing::WorkingDirectoryTest {};

TEST_F(EnvTableTest, NumbersMakeVectorsAndNamesMakeFactors) {
  // Quoted digits read as numbers (as R's read.csv reads them); a
  // semicolon table takes decimal commas; a byte order mark and CR LF pass.
  WriteFile("env.csv", "\xEF\xBB\xBF\"\",\"A1\",\"Moisture\",\"Use\"\r\n\"1\",2.8,\"1\",\"Hay field\"\r\n"
                       "\"2\",3.5,\"2\",Pasture\r\n\"3\",4.3,\"4\",\"Hay field\"\r\n");
  EnvTable table;
  std::string error;
  ASSERT_EQ(ReadEnvTable("env.csv", &table, &error), 0) << error;
  // The header has four fields but three variables, since the first column holds the row names.
  ASSERT_EQ(table.variables.size(), 3u);
  EXPECT_TRUE(table.variables[0].numeric);
  EXPECT_TRUE(table.variables[1].numeric);
  EXPECT_FALSE(table.variables[2].numeric);
  EXPECT_FLOAT_EQ(table.variables[0].values[2], 4.3f);
  EXPECT_EQ(table.variables[2].texts[0], "Hay field");

  WriteFile("semi.csv", ";ph;soil\na;5,5;clay\nb;6,25;sand\nc;7;clay\n");
  // The same table is read into again, so what env.csv left in it must be gone for these values to
  // hold.
  ASSERT_EQ(ReadEnvTable("semi.csv", &table, &error), 0) << error;
  EXPECT_FLOAT_EQ(table.variables[0].values[1], 6.25f);
  EXPECT_FALSE(table.variables[1].numeric);

  // Rows come back in the data's order, found by name or worksheet name.
  ASSERT_EQ(MatchEnvRows("semi.csv", {"c", "a", "b"}, &table, &error), 0) << error;
  EXPECT_EQ(table.rowNames, (std::vector<std::string>{"c", "a", "b"}));
  // File order would put a's 5.5 here.
  EXPECT_FLOAT_EQ(table.variables[0].values[0], 7.0f);
  // In file order the second soil is sand, so clay shows that the texts moved along with the
  // numbers.
  EXPECT_EQ(table.variables[1].texts[1], "clay");
}

TEST_F(EnvTableTest, RefusesWhatCannotBeFitted) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {",ph\na,5\nb,x\nc,6\n", "line 3, sample unit \"b\": \"x\" is not a number in the numeric variable \"ph\""},
      {",ph\na,5\nb,NA\nc,6\n", "\"NA\" is not a number"},
      {",soil\na,clay\nb,\nc,sand\n", "no value in the factor \"soil\""},
      {",ph,ph\na,5,6\n", "the variable name \"ph\" is used twice"},
      {",ph\na,5,6\n", "line 2: 3 fields, the header line has 2"},
      {",ph\n\"a,5\n", "a quote is not closed"},
      {",ph\n", "needs a header line"},
  };
  for (const Case& c : cases) {
    WriteFile("env.csv", c.text);
    EnvTable table;
    std::string error;
    EXPECT_EQ(ReadEnvTable("env.csv", &table, &error), 1) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.rfind("env.csv", 0), 0u) << error;
  }
  // Reading accepts a repeated row name. It is refused when the rows are matched, because a could
  // then mean either 5 or 6.
  WriteFile("env.csv", ",ph\na,5\na,6\nb,7\n");
  EnvTable table;
  std::string error;
  ASSERT_EQ(ReadEnvTable("env.csv", &table, &error), 0);
  EXPECT_EQ(MatchEnvRows("env.csv", {"a", "b"}, &table, &error), 1);
  EXPECT_NE(error.find("\"a\" has two rows"), std::string::npos) << error;
}

}  // namespace
}  // namespace bcpolar::host
