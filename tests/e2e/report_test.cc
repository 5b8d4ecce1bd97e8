// report.html from the command line: written by every successful run unless
// --no-html, rebuilt by `bcpolar report`, never left over from another run.
#include <gtest/gtest.h>

#include "e2e/cli_process.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

class ReportCommandTest : public WorkingDirectoryTest {};

// The page without its run record: a run's page carries the record as it
// stood before run.json was written (without the writing time).
std::string WithoutRecord(std::string page) {
  size_t start = page.find(",\"runRecord\":\"");
  size_t end = page.find(",\"report\":", start);
  if (start != std::string::npos && end != std::string::npos) page.erase(start, end - start);
  return page;
}

TEST_F(ReportCommandTest, RunWritesThePageAndReportRebuildsIt) {
  CliResult run = RunCli({"run", BCPOLAR_SOURCE_DIR "/examples/dune.csv", "--column-scores", "-o", "dune"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("dune/report.html     the interactive report"), std::string::npos) << run.out;
  std::string page = ReadFile("dune/report.html");
  EXPECT_NE(page.find("\"Achimill\""), std::string::npos);

  CliResult rebuilt = RunCli({"report", "dune", "-o", "copy.html"});
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
  EXPECT_EQ(rebuilt.out, "Wrote copy.html (the interactive report; open it in a browser)\n");
  std::string copy = ReadFile("copy.html");
  EXPECT_NE(copy.find(",\"runRecord\":\"{\\n  \\\"status\\\": \\\"complete\\\""), std::string::npos);
  EXPECT_TRUE(WithoutRecord(copy) == WithoutRecord(page)) << "the rebuilt page differs";

  // --force clears the page of the earlier run, and --no-html writes none.
  CliResult again = RunCli({"run", BCPOLAR_SOURCE_DIR "/examples/dune.csv", "--no-html", "--force", "-o", "dune"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_FALSE(FileExists("dune/report.html"));
  EXPECT_EQ(again.out.find("report.html"), std::string::npos);
}

TEST_F(ReportCommandTest, GroupsOfTheEnvironmentAreWrittenAndNeverLeftOver) {
  CliResult run = RunCli({"run", BCPOLAR_SOURCE_DIR "/examples/dune.csv", "--env",
                          BCPOLAR_SOURCE_DIR "/examples/dune_env.csv", "--groups", "Use", "-o", "dune"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> groups = ReadLines("dune/groups.csv");
  ASSERT_EQ(groups.size(), 21u);
  EXPECT_EQ(groups[0], "name,Use,Management");  // the --groups factor first
  EXPECT_EQ(groups[1], "1,Haypastu,SF");
  EXPECT_NE(ReadFile("dune/report.html").find("\"groups\":{\"file\":\"groups.csv\""), std::string::npos);

  // A later run without --env leaves no fits or groups of the earlier one.
  CliResult again = RunCli({"run", BCPOLAR_SOURCE_DIR "/examples/dune.csv", "--force", "-o", "dune"});
  ASSERT_EQ(again.status, 0) << again.err;
  for (const char* name : {"env.csv", "env_factors.csv", "groups.csv"})
    EXPECT_FALSE(FileExists(std::string("dune/") + name)) << name;
  EXPECT_NE(ReadFile("dune/report.html").find("\"groups\":null"), std::string::npos);
}

TEST_F(ReportCommandTest, RefusesADirectoryWithoutAFinishedRun) {
  WriteFile("t.csv", ",a,b\np1,0,0\np2,0,0\n");  // no distances: the module fails
  CliResult failed = RunCli({"run", "t.csv", "-o", "out"});
  ASSERT_NE(failed.status, 0);
  EXPECT_FALSE(FileExists("out/report.html"));
  CliResult report = RunCli({"report", "out"});
  EXPECT_EQ(report.status, 2);
  EXPECT_NE(report.err.find("bcpolar: "), std::string::npos);
  EXPECT_FALSE(FileExists("out/report.html"));
  CliResult missing = RunCli({"report"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("OUTDIR is required"), std::string::npos) << missing.err;
  CliResult nowhere = RunCli({"report", "no-such-dir"});
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_NE(nowhere.err.find("no such directory"), std::string::npos) << nowhere.err;
}

}  // namespace
}  // namespace bcpolar::testing
