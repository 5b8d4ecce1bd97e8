// `bcpolar convert` between CSV and WK1, both ways.
#include <gtest/gtest.h>

#include "e2e/cli_process.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

class ConvertTest : public WorkingDirectoryTest {};

TEST_F(ConvertTest, CsvToWorksheetAndBackKeepsNamesAndValues) {
  WriteFile("in.csv",
            "\xEF\xBB\xBF;\"Achi;mil\";Agrostol\r\n\"plot 1\";0,1;\r\nplot2;1e-3;123456.75\r\n"
            "p3;2;0\r\n");
  CliResult toWorksheet = RunCli({"convert", "in.csv", "table.wk1"});
  ASSERT_EQ(toWorksheet.status, 0) << toWorksheet.err;
  CliResult toCsv = RunCli({"convert", "table.wk1", "out.csv"});
  ASSERT_EQ(toCsv.status, 0) << toCsv.err;
  EXPECT_EQ(ReadFile("out.csv"),
            ",\"Achi;mil\",Agrostol\nplot 1,0.1,0\nplot2,0.001,123456.75\np3,2,0\n");
  // The conversion keeps every cell, zeros included (an INTEGER 0 in C5);
  // a run hands the module the same table without its zeros.
  EXPECT_NE(ReadFile("table.wk1").find(std::string("\x0D\0\x07\0\xFF\x02\0\x04\0\0\0", 11)),
            std::string::npos);
  CliResult run = RunCli({"run", "in.csv", "-o", "run"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_LT(ReadFile("run/WORK.WK1").size(), ReadFile("table.wk1").size());
  // The run hands the module its values as the 4-byte reals it computes
  // with.
  ASSERT_EQ(RunCli({"convert", "run/WORK.WK1", "run.csv"}).status, 0);
  EXPECT_EQ(ReadFile("run.csv"), ",\"Achi;mil\",Agrostol\nplot 1,0.10000000149011612,0\n"
                                 "plot2,0.0010000000474974513,123456.75\np3,2,0\n");
}

TEST_F(ConvertTest, WorksheetToCsvAndBackIsByteForByte) {
  std::string worksheet = TestWorksheet({"p1", "p2", "p3"}, {"Achimill", "Agrostol"},
                                        {0.1, 2, 0, 1.0 / 3, 5e-8, 7});
  WriteFile("in.wk1", worksheet);
  ASSERT_EQ(RunCli({"convert", "in.wk1", "mid.csv"}).status, 0);
  ASSERT_EQ(RunCli({"convert", "mid.csv", "again.wk1"}).status, 0);
  ASSERT_EQ(RunCli({"convert", "again.wk1", "again.csv"}).status, 0);
  EXPECT_EQ(ReadFile("again.csv"), ReadFile("mid.csv"));
  EXPECT_EQ(ReadLines("mid.csv")[2], "p2,0,0.3333333333333333");
  EXPECT_EQ(ReadLines("mid.csv")[3], "p3,5e-08,7");
  // Our writer uses NUMBER counts and INTEGER values where the test
  // worksheet has it the other way round, so compare what the worksheets
  // hold through a second trip.
  ASSERT_EQ(RunCli({"convert", "mid.csv", "third.wk1"}).status, 0);
  EXPECT_EQ(ReadFile("third.wk1"), ReadFile("again.wk1"));
}

TEST_F(ConvertTest, RefusesWhatAWorksheetCannotHold) {
  WriteFile("long.csv", ",Carex nigra,Carex nigrescens\np1,1,2\n");
  CliResult refused = RunCli({"convert", "long.csv", "x.wk1"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--abbreviate"), std::string::npos) << refused.err;
  EXPECT_FALSE(FileExists("x.wk1"));
  ASSERT_EQ(RunCli({"convert", "long.csv", "x.wk1", "--abbreviate"}).status, 0);
  ASSERT_EQ(RunCli({"convert", "x.wk1", "x.csv"}).status, 0);
  EXPECT_EQ(ReadLines("x.csv")[0], ",Carenigr,Carenig2");
}

TEST_F(ConvertTest, AbbreviateWritesTheNamesBesideTheTable) {
  WriteFile("long.csv",
            ",Achillea millefolium,Carex nigra,Carex nigrescens\n"
            "Plot north 12,1,2,0\nPlot north 13,0,3,1\n\"Dune, slack\",4,0,2\n");
  CliResult worksheet = RunCli({"convert", "long.csv", "short.wk1", "--abbreviate"});
  ASSERT_EQ(worksheet.status, 0) << worksheet.err;
  const std::string expected =
      "kind,name,abbreviation\n"
      "row,Plot north 12,Plotno12\nrow,Plot north 13,Plotno13\nrow,\"Dune, slack\",Duneslac\n"
      "column,Achillea millefolium,Achimill\ncolumn,Carex nigra,Carenigr\n"
      "column,Carex nigrescens,Carenig2\n";
  EXPECT_EQ(ReadFile("short.names.csv"), expected);
  EXPECT_NE(worksheet.out.find("Wrote short.names.csv"), std::string::npos) << worksheet.out;
  // To CSV, the table itself takes the short names.
  ASSERT_EQ(RunCli({"convert", "long.csv", "short.csv", "--abbreviate"}).status, 0);
  EXPECT_EQ(ReadFile("short.names.csv"), expected);
  EXPECT_EQ(ReadLines("short.csv")[0], ",Achimill,Carenigr,Carenig2");
  EXPECT_EQ(ReadLines("short.csv")[3], "Duneslac,4,0,2");
  // The names never replace the input.
  WriteFile("t.names.csv", ReadFile("long.csv"));
  CliResult refused = RunCli({"convert", "t.names.csv", "t.csv", "--abbreviate"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(ReadFile("t.names.csv"), ReadFile("long.csv"));
}

}  // namespace
}  // namespace bcpolar::testing
