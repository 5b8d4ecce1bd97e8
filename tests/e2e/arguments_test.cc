// What the command line says to each kind of bad argument: the exact line
// on stderr and the exit status, for every command.
#include <gtest/gtest.h>

#include "e2e/cli_process.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

// Runs the built program through RunCli as a separate process and checks its exit status, its
// output streams and the files it leaves. A mistake in the arguments or an unusable input table
// exits with 2, work that fails later with 1, and success with 0. Each test writes its own small
// tables first and names them by relative path, since the child runs in the test's current
// directory. Steps within a test build on each other, as when run-dir works on the directory that
// an earlier run filled.
class ArgumentsTest : public WorkingDirectoryTest {};

TEST_F(ArgumentsTest, EachMistakeGetsItsOwnLineAndExitStatus) {
  WriteFile("good.csv", ",a,b,c\np1,1,2,0\np2,0,3,1\np3,4,0,2\np4,2,2,2\n");
  WriteFile("header.csv", ",a,b\n");
  WriteFile("two.csv", ",a,b\np1,1,2\np2,0,3\n");
  // Cut to 8 characters, "Achillea millefolium" becomes "Achillea", which is the whole of the
  // second name, so the two rows collide.
  WriteFile("long.csv",
            ",a,b\nAchillea millefolium,1,2\nAchillea,0,3\np3,4,1\n");
  // The letter takes two bytes in UTF-8, so 41 of them make 82 bytes: over the limit of 80
  // although the count of characters is well under it. The case with 81 plain letters goes over by
  // characters and bytes alike and gets the shorter message.
  const std::string umlauts = [] {
    std::string text;
    for (int k = 0; k < 41; ++k) text += "\xC3\xBC";
    return text;
  }();
  // The arguments exclude the program's name, and the message is kept without the line end that
  // the comparison adds.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // A value can be refused in two ways, and the prefix tells them apart: "--axes many" is not a
  // number and is answered by "bcpolar run:", while "--axes 0" reads as a number but is out of
  // range and is answered by "bcpolar:".
  const Case cases[] = {
      {{}, 2, "bcpolar: no command given; use bcpolar run, plot, report, convert, prepare or "
              "run-dir (see bcpolar --help)"},
      {{"frobnicate"}, 2, "bcpolar: unknown command \"frobnicate\"; use run, plot, report, "
                          "convert, prepare or run-dir (see bcpolar --help)"},
      {{"--frob"}, 2, "bcpolar: unknown option \"--frob\"; options follow the command: bcpolar "
                      "run, plot, report, convert, prepare or run-dir [OPTIONS] (see bcpolar "
                      "--help)"},
      {{"run"}, 2,
       "bcpolar run: DATA (or --distance-matrix FILE) is required; usage: bcpolar run DATA -o "
       "OUTDIR [OPTIONS]"},
      {{"run", "good.csv"}, 2,
       "bcpolar run: -o OUTDIR is required; usage: bcpolar run DATA -o OUTDIR [OPTIONS]"},
      {{"run", "good.csv", "-o"}, 2,
       "bcpolar run: --output needs a value (OUTDIR) (see bcpolar run --help)"},
      {{"run", "good.csv", "-o", "out", "--distance", "bray", "--distance", "jaccard"}, 2,
       "bcpolar run: --distance is given 2 times; give it once (see bcpolar run --help)"},
      {{"run", "good.csv", "-o", "out", "--bogus"}, 2,
       "bcpolar run: unknown option \"--bogus\" (see bcpolar run --help)"},
      {{"run", "good.csv", "out"}, 2,
       "bcpolar run: unexpected argument \"out\" (see bcpolar run --help)"},
      {{"run", "good.csv", "-o", "out", "--axes", "many"}, 2,
       "bcpolar run: invalid --axes \"many\"; valid: a whole number from 1 to 99"},
      {{"run", "good.csv", "-o", "out", "--axes", "0"}, 2,
       "bcpolar: invalid --axes 0; valid: 1 to 99"},
      {{"run", "good.csv", "-o", "out", "--threads", "0"}, 2,
       "bcpolar: invalid --threads 0; valid: 1 to 1024"},
      {{"run", "good.csv", "-o", "out", "--threads", "all"}, 2,
       "bcpolar run: invalid --threads \"all\"; valid: a whole number from 1 to 1024"},
      {{"run", "good.csv", "-o", "out", "--distance", "brey"}, 2,
       "bcpolar: invalid --distance \"brey\"; valid: sorensen, relative-sorensen, jaccard, "
       "euclidean, relative-euclidean, correlation, chi-square, squared-euclidean"},
      {{"run", "good.csv", "-o", "out", "--projection", "taxicab"}, 2,
       "bcpolar: invalid --projection \"taxicab\"; valid: euclidean, city-block"},
      {{"run", "good.csv", "-o", "out", "--ends", "p1,p1"}, 2,
       "bcpolar: --ends \"p1,p1\" names \"p1\" twice; the two endpoints of an axis must be "
       "different sample units"},
      {{"run", "long.csv", "-o", "out", "--ends", "Achillea millefolium,Achillea"}, 2,
       "bcpolar: long.csv: sample unit names \"Achillea millefolium\" and \"Achillea\" are both "
       "\"Achillea\" when cut to 8 characters; rename one, or use --abbreviate"},
      {{"run", "good.csv", "-o", "out", "--ends", "p1,p2,p3"}, 2,
       "bcpolar: invalid --ends \"p1,p2,p3\"; give two sample unit names per axis: --ends A,B "
       "(again for each further axis); quote a name that holds a comma: \"Plot, 1\",B"},
      {{"run", "good.csv", "-o", "out", "--ends", "p1,nobody"}, 2,
       "bcpolar: --ends: the data have no sample unit named \"nobody\""},
      {{"run", "good.csv", "-o", "out", "--endpoints", "subjective"}, 2,
       "bcpolar: --endpoints subjective needs --ends A,B naming the endpoints of each axis"},
      {{"run", "good.csv", "-o", "out", "--title", umlauts}, 2,
       "bcpolar: the --title is 41 characters long, but 82 bytes in UTF-8 (accented letters "
       "take 2 or more); the report's title line holds at most 80 bytes"},
      {{"run", "good.csv", "-o", "out", "--title", std::string(81, 'x')}, 2,
       "bcpolar: the --title is 81 characters long; the report's title line holds at most 80"},
      {{"run", "header.csv", "-o", "out"}, 2,
       "bcpolar: header.csv: no sample units: the file holds only its header line; add one "
       "line per sample unit (its name, then its values)"},
      {{"run", "two.csv", "-o", "out"}, 2,
       "bcpolar: two.csv: 2 sample units; an ordination needs at least 3"},
      {{"run", "missing.csv", "-o", "out"}, 2, "bcpolar: cannot read missing.csv: No such file or directory"},
      {{"plot"}, 2, "bcpolar plot: OUTDIR is required; usage: bcpolar plot OUTDIR [OPTIONS]"},
      {{"plot", "nowhere"}, 2, "bcpolar: cannot read nowhere: no such directory"},
      {{"convert", "good.csv"}, 2,
       "bcpolar convert: OUT is required; usage: bcpolar convert IN OUT [OPTIONS]"},
      {{"convert", "good.csv", "x.xls"}, 2,
       "bcpolar: cannot tell the format of x.xls; name it .csv or .wk1"},
      {{"run-dir"}, 2, "bcpolar run-dir: DIR is required; usage: bcpolar run-dir DIR [OPTIONS]"},
  };
  for (const Case& c : cases) {
    // The joined arguments name the failing case in the test's log, as the table has no titles of
    // its own.
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    CliResult result = RunCli(c.args);
    EXPECT_EQ(result.status, c.status);
    // The whole of stderr is compared, so an extra line or a missing line end fails the case too.
    EXPECT_EQ(result.err, c.message + "\n");
    EXPECT_EQ(result.out, "");
    // A refused command must not leave its output directory behind. All cases share one working
    // directory, so an "out" made by one case would also fail those after it.
    EXPECT_FALSE(FileExists("out"));
  }
}

TEST_F(ArgumentsTest, AliasesAndRepeatedEndsRunLikeTheirNames) {
  // The first unit's name holds a comma, so it is quoted in the table and again in --ends;
  // otherwise it would be split into two names.
  WriteFile("good.csv", ",a,b,c\n\"p, 1\",1,2,0\np2,0,3,1\np3,4,0,2\np4,2,2,2\np5,1,1,0\n");
  // This run gives both axes in one --ends, separated by a semicolon; the next gives --ends twice
  // and uses other names for the distance and the projection.
  CliResult named = RunCli({"run", "good.csv", "-o", "named", "--distance", "sorensen",
                            "--projection", "city-block", "--ends", "\"p, 1\",p3;p2,p4"});
  ASSERT_EQ(named.status, 0) << named.err;
  CliResult aliased = RunCli({"run", "good.csv", "-o", "aliased", "--distance", "Bray-Curtis",
                              "--projection", "manhattan", "--ends", "\"p, 1\",p3", "--ends",
                              "p2,p4"});
  ASSERT_EQ(aliased.status, 0) << aliased.err;
  // The endpoints are listed one per line in axis order, with the quotes gone: "p, 1" and p3 for
  // the first axis, p2 and p4 for the second.
  EXPECT_EQ(ReadFile("aliased/CHOICES.TMP"), "p, 1\np3\np2\np4\n");
  // Equal files show that the aliases chose the same distance and projection, not merely that they
  // were accepted.
  EXPECT_EQ(ReadFile("aliased/GRAPHROW.GPH"), ReadFile("named/GRAPHROW.GPH"));
  EXPECT_EQ(ReadFile("aliased/rows.csv"), ReadFile("named/rows.csv"));
}

TEST_F(ArgumentsTest, RunDirExitsAsEveryCommandDoes) {
  WriteFile("good.csv", ",a,b,c\np1,1,2,0\np2,0,3,1\np3,4,0,2\np4,2,2,2\n");
  // The -2 in row p1 is accepted as a number when the table is read, and the run then fails with
  // status 1, not the 2 of a bad argument.
  WriteFile("negative.csv", ",a,b\np1,1,-2\np2,3,1\np3,0,1\n");
  // This directory is used again below, by plot and by the last run-dir, so the run has to succeed
  // before the rest can mean anything.
  ASSERT_EQ(RunCli({"run", "good.csv", "-o", "good"}).status, 0);
  // A failed run leaves the module's inputs, to be run again with run-dir.
  ASSERT_EQ(RunCli({"run", "negative.csv", "-o", "bad"}).status, 1);
  CliResult failed = RunCli({"run-dir", "bad"});
  EXPECT_EQ(failed.status, 1);
  // rfind with position 0 matches only at the start of the text, so this is a prefix test; the
  // module's own report follows that line and is searched separately.
  EXPECT_EQ(failed.err.rfind("bcpolar: the module reported a failure in bad:\n", 0), 0u) << failed.err;
  EXPECT_NE(failed.err.find("Negative number(s) in data"), std::string::npos) << failed.err;
  // An output that cannot be written is a failure of the command (1), for
  // plot and convert as for run.
  EXPECT_EQ(RunCli({"plot", "good", "-o", "nowhere/figure.svg"}).status, 1);
  EXPECT_EQ(RunCli({"convert", "good.csv", "nowhere/table.wk1"}).status, 1);
  // An error file left by an earlier failure does not make a good run fail.
  WriteFile("good/VELTA.ERR", ReadFile("bad/VELTA.ERR"));
  CliResult good = RunCli({"run-dir", "good"});
  EXPECT_EQ(good.status, 0) << good.err;
  // An empty stderr shows that the text of the copied error file is not passed on as if it came
  // from this run.
  EXPECT_EQ(good.err, "");
}

TEST_F(ArgumentsTest, HelpCommandGivesTheHelp) {
  // Both spellings are run and compared with each other, so the help text can change without
  // touching this test.
  EXPECT_EQ(RunCli({"help"}).out, RunCli({"--help"}).out);
  EXPECT_EQ(RunCli({"help", "run"}).out, RunCli({"run", "--help"}).out);
  // Two empty outputs would also compare equal, so the exit status is checked as well.
  EXPECT_EQ(RunCli({"help", "run"}).status, 0);
  // The expected line borrows its list of commands from the message for no command: cutting off
  // that message's opening words leaves "run, plot, report" and so on, up to and including the
  // line end.
  EXPECT_EQ(RunCli({"help", "frobnicate"}).err,
            "bcpolar: unknown command \"frobnicate\"; use " +
                RunCli({}).err.substr(std::string("bcpolar: no command given; use bcpolar ").size()));
}

TEST_F(ArgumentsTest, VersionNamesTheBuild) {
  CliResult version = RunCli({"--version"});
  EXPECT_EQ(version.status, 0);
  // Only the major version is fixed here, so a later 1.x build still passes.
  EXPECT_EQ(version.out.rfind("bcpolar 1.", 0), 0u) << version.out;
  // The leading line break requires the engine's build to start a line of its own below the first.
  EXPECT_NE(version.out.find("\nengine build: bcpolar 1."), std::string::npos) << version.out;
  EXPECT_NE(version.out.find("distance kernel "), std::string::npos) << version.out;
}

}  // namespace
}  // namespace bcpolar::testing
