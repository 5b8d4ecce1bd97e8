// How `bcpolar run` refuses bad input and reports the module's failures.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "e2e/cli_process.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

// Feeds the command line bad tables, damaged worksheets, wrong arguments and a full file, then
// checks the exit status, the message and what is left on disk. Status 2 stands for a refusal
// before the run, which creates no output directory, and status 1 for a run that started and
// failed. Most tests first write their input, call RunCli and then look for files, so the order of
// runs that share a directory matters: a later step may rely on what an earlier one left or did
// not leave.
class RunFailuresTest : public WorkingDirectoryTest {};

// Four samples by three columns with no negative value and no empty row, so a refusal in the tests
// that use it comes from the arguments or the directory, not from the data.
const char kGoodCsv[] = ",a,b,c\np1,1,2,0\np2,0,3,1\np3,4,0,2\np4,2,2,2\n";

// The two Carex names have their first ten characters, "Carex nigr", in common, so cutting them to
// a shorter length makes them equal.
TEST_F(RunFailuresTest, NamesThatCollideAfterCuttingAreRefusedBeforeAnythingIsWritten) {
  WriteFile("carex.csv",
            ",Carex nigra,Carex nigrescens,Poa annua\np1,1,2,0\np2,0,3,1\np3,4,0,2\n");
  CliResult refused = RunCli({"run", "carex.csv", "-o", "out"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(CountLines(refused.err), 1u) << refused.err;
  EXPECT_NE(refused.err.find("\"Carex nigra\" and \"Carex nigrescens\""), std::string::npos)
      << refused.err;
  EXPECT_FALSE(FileExists("out"));

  // Writes to the same directory without --force, which works because the refusal above did not
  // create it.
  CliResult abbreviated = RunCli({"run", "carex.csv", "-o", "out", "--abbreviate"});
  ASSERT_EQ(abbreviated.status, 0) << abbreviated.err;
  std::string names = ReadFile("out/names.csv");
  // Four letters of each word are joined: Carex nigra gives Carenigr. Carex nigrescens would give
  // the same, so its last letter makes way for a 2, Carenig2, which keeps it at eight characters.
  // Poa has three letters to give, hence Poaannu.
  EXPECT_NE(names.find("column,Carex nigra,Carenigr\n"), std::string::npos) << names;
  EXPECT_NE(names.find("column,Carex nigrescens,Carenig2\n"), std::string::npos) << names;
  EXPECT_NE(names.find("column,Poa annua,Poaannu\n"), std::string::npos) << names;
  // The scores carry the user's own names.
  EXPECT_NE(ReadFile("out/rows.csv").find("\np1,"), std::string::npos);
}

TEST_F(RunFailuresTest, ModuleFailuresExitOneWithTheModulesMessage) {
  std::string formula = TestWorksheet({"p1", "p2", "p3"}, {"a"}, {1, 2, 3});
  // Goes in before the last four bytes, which close the worksheet, so that it is read as one more
  // cell. The length is given because the bytes contain zeros, and a string made from the bare
  // literal would stop at the first of them.
  formula.insert(formula.size() - 4, std::string("\x10\x00\x02\x00\x00\x00", 6));
  std::string labelInData = TestWorksheet({"p1", "p2"}, {"a", "b"}, {1, 2, 3, 4});
  // Turn the last value cell into a label cell.
  labelInData = labelInData.substr(0, labelInData.size() - 4 - 17) +
                std::string("\x0F\x00\x08\x00\xFF\x02\x00\x05\x00'x\x00", 13) +
                std::string("\x01\x00\x00\x00", 4);
  // A worksheet or table that passes the command line's own checks but fails in the module. Each
  // entry of messages must end a line of stderr and also occur in the module's error file.
  struct Case {
    const char* label;
    std::string file;
    std::string content;
    std::vector<std::string> options;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"negative value", "neg.csv", ",a,b\np1,1,-2\np2,3,1\np3,0,1\n", {},
       {"Negative number(s) in data not compatible with this distance measure"}},
      // A worksheet goes to the module as it stands (a text table with an
      // empty row is refused before the run).
      {"empty row, relative Sorensen", "empty.wk1", TestWorksheet({"p1", "p2", "p3"}, {"a", "b"}, {1, 2, 0, 0, 0, 1}),
       {"--distance", "relative-sorensen"},
       {"Delete empty rows from matrix, then rerun"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(c.file, c.content);
    // A directory for each case, so the files checked below come from its own run.
    std::string out = "out" + std::to_string(index++);
    std::vector<std::string> args = {"run", c.file, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CliResult result = RunCli(args);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    // A failed run into a new directory leaves this file behind; compare the forced run over
    // earlier results in the next test, which must not.
    std::string errorFile = ReadFile(out + "/VELTA.ERR");
    for (const std::string& message : c.messages) {
      EXPECT_NE(result.err.find(message + "\n"), std::string::npos) << result.err;
      EXPECT_NE(errorFile.find(message), std::string::npos) << errorFile;
    }
    EXPECT_FALSE(FileExists(out + "/rows.csv"));
    EXPECT_FALSE(FileExists(out + "/ordination.svg"));
  }
  // The command line reads a worksheet itself: one it cannot take is
  // refused before anything is run or written.
  const std::pair<std::string, std::string> worksheets[] = {
      {formula, "the worksheet holds a formula cell: convert calculated fields to values"},
      {labelInData, "the worksheet is damaged"},
  };
  // Both worksheets may use one output name, because neither run is allowed to create it.
  for (const auto& [content, message] : worksheets) {
    SCOPED_TRACE(message);
    WriteFile("bad.wk1", content);
    CliResult result = RunCli({"run", "bad.wk1", "-o", "refused"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("bcpolar: bad.wk1: " + message), std::string::npos) << result.err;
    EXPECT_FALSE(FileExists("refused"));
  }
}

TEST_F(RunFailuresTest, StaleFilesNeverMisleadWithForce) {
  WriteFile("good.csv", kGoodCsv);
  WriteFile("bad.csv", ",a,b\np1,1,-2\np2,3,1\np3,0,1\n");
  // Made by hand, so the directory holds an error file and a graph file that no run of this test
  // wrote.
  ASSERT_EQ(mkdir("out", 0755), 0);
  WriteFile("out/VELTA.ERR", "Out of memory.\n");
  WriteFile("out/GRAPHCOL.GPH", "stale\n");

  CliResult refused = RunCli({"run", "good.csv", "-o", "out"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;

  // A good run over a stale error file is a good run.
  CliResult good = RunCli({"run", "good.csv", "-o", "out", "--force"});
  EXPECT_EQ(good.status, 0) << good.err;
  // The stale text must not be reported as if the new run had failed with it.
  EXPECT_EQ(good.err.find("Out of memory."), std::string::npos) << good.err;
  EXPECT_FALSE(FileExists("out/VELTA.ERR"));
  EXPECT_FALSE(FileExists("out/GRAPHCOL.GPH"));

  // A failed run over earlier results is a failed run, and the earlier
  // results are kept as they were: they are replaced only by a run that
  // succeeds.
  std::string rows = ReadFile("out/rows.csv");
  // Both files are read after the good run and before the bad one, to be compared with what the
  // bad run leaves.
  std::string report = ReadFile("out/RESULT.TXT");
  // Needs --force to get past the check for existing results; the option allows replacing them,
  // but a failure must not use that permission.
  CliResult bad = RunCli({"run", "bad.csv", "-o", "out", "--force"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("Negative number(s)"), std::string::npos) << bad.err;
  EXPECT_EQ(ReadFile("out/rows.csv"), rows);
  EXPECT_EQ(ReadFile("out/RESULT.TXT"), report);
  EXPECT_FALSE(FileExists("out/VELTA.ERR"));
}

TEST_F(RunFailuresTest, UsageErrorsAreOneLineAndExitTwo) {
  WriteFile("good.csv", kGoodCsv);
  WriteFile("text.csv", ",a,b\np1,1,x\np2,3,1\n");
  // Each entry is a whole command line, and the last is an empty one. The axes pair 1,4 is wrong
  // because a run has 3 axes by default, and nobody is not a row of good.csv.
  const std::vector<std::string> cases[] = {
      {"run", "good.csv", "-o", "out", "--bogus"},
      {"run", "missing.csv", "-o", "out"},
      {"run", "good.csv"},
      {"run", "good.csv", "-o", "out", "--distance", "brayx"},
      {"run", "good.csv", "-o", "out", "--axes", "many"},
      {"run", "good.csv", "-o", "out", "--endpoints", "subjective"},
      {"run", "good.csv", "-o", "out", "--ends", "p1,nobody"},
      {"run", "good.csv", "-o", "out", "--plot-axes", "1,4"},
      {"run", "text.csv", "-o", "out"},
      {"plot", "nowhere"},
      {"convert", "missing.csv", "x.wk1"},
      {"convert", "good.csv", "x.xls"},
      {"frobnicate"},
      {},
  };
  for (const std::vector<std::string>& args : cases) {
    std::string joined;
    for (const std::string& arg : args) joined += arg + " ";
    SCOPED_TRACE(joined);
    CliResult result = RunCli(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(CountLines(result.err), 1u) << result.err;
    // Checked after each case, since a directory left by one would make later cases fail for
    // another reason.
    EXPECT_FALSE(FileExists("out"));
  }
  // The loop checks just the status and the number of lines, so two of its cases are run again
  // here for their wording.
  CliResult distance = RunCli({"run", "good.csv", "-o", "out", "--distance", "brayx"});
  EXPECT_NE(distance.err.find("valid: sorensen, relative-sorensen, jaccard"), std::string::npos);
  CliResult text = RunCli({"run", "text.csv", "-o", "out"});
  EXPECT_NE(text.err.find("text.csv: 1 column holds text, not numbers: \"b\" (line 2, row \"p1\": \"x\")"),
            std::string::npos)
      << text.err;
}

TEST_F(RunFailuresTest, HelpListsEveryOptionWithItsDefault) {
  CliResult top = RunCli({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const char* command : {"run", "plot", "convert", "run-dir"})
    EXPECT_NE(top.out.find(std::string("  ") + command + " "), std::string::npos) << command;
  CliResult run = RunCli({"run", "--help"});
  EXPECT_EQ(run.status, 0);
  // Pairs of an option and the start of its default as the help prints it. A default changed in
  // the program has to be changed here too.
  const std::pair<const char*, const char*> options[] = {
      {"--distance", "sorensen"},       {"--endpoints", "original"},
      {"--minimize", "euclidean"},      {"--projection", "euclidean"},
      {"--residuals", "euclidean"},     {"--axes", "3"},
      {"--ends", "none"},               {"--then", "original"},
      {"--print-distances", "off"},     {"--residual-matrix", "none"},
      {"--column-scores", "off"},       {"--title", "\"Bray-Curtis ordination of\""},
      {"--abbreviate", "off"},          {"--force", "off"},
      {"--row-kind", "plots"},          {"--column-kind", "species"},
      {"--plot-axes", "1,2"},
  };
  for (const auto& [option, value] : options) {
    // The blank after the name keeps a longer option with the same beginning from matching. For
    // the last option no further option line is found, and the text then runs to the end of the
    // help.
    size_t at = run.out.find(std::string(option) + " ");
    ASSERT_NE(at, std::string::npos) << option;
    // The text of an option runs to the next option's line; blanks and
    // line breaks count alike.
    std::string text = run.out.substr(at, run.out.find("\n  -", at) - at);
    std::string flat;
    for (char c : text)
      if (c != ' ' && c != '\n') flat += c;
    // Has no closing bracket, so the help may say more after the value. Blanks are removed on this
    // side as well: the title default is looked for as "Bray-Curtisordinationof", quotes included,
    // and so matches wherever the help breaks the line.
    std::string wanted = std::string("(default:") + value;
    std::erase(wanted, ' ');
    EXPECT_NE(flat.find(wanted), std::string::npos) << option << "\n" << text;
  }
  EXPECT_NE(run.out.find("-o,--output OUTDIR"), std::string::npos);
}

// WORK.WK1 is written while the ordination runs: when it cannot be written
// (here beyond a file size limit that the other outputs stay within), the
// run fails naming it, and nothing of it is left but the record saying so.
TEST_F(RunFailuresTest, AWorksheetThatCannotBeWrittenFailsTheRunAndLeavesNoResult) {
  // The values run from 0.1 to 0.97 and none is zero, so the data give no cause for a refusal: row
  // 1, column 8 has (7 + 104) % 97 + 1 = 15 and is written 0.15. The 600 by 200 values at 17 bytes
  // each make 2,040,000 bytes of worksheet.
  std::string csv;
  for (int j = 0; j < 200; ++j) csv += ",s" + std::to_string(j);
  csv += "\n";
  for (int i = 0; i < 600; ++i) {
    csv += "p" + std::to_string(i);
    for (int j = 0; j < 200; ++j) csv += ",0." + std::to_string(1 + (i * 7 + j * 13) % 97);
    csv += "\n";
  }
  WriteFile("big.csv", csv);
  // About 2 MB of worksheet (every value a NUMBER record) against 1 MB.
  struct rlimit previous;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  struct rlimit limited = previous;
  // 1,048,576 bytes, about half of what the worksheet needs. Just the soft limit is lowered; a
  // process without privileges could not raise the hard limit again.
  limited.rlim_cur = 1 << 20;
  // By default this signal ends the process that writes past the limit. Ignored, the write fails
  // with an error the program can report. The program started below inherits both the ignored
  // signal and the limit.
  void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  CliResult result = RunCli({"run", "big.csv", "-o", "out", "--axes", "2"});
  // Both settings are put back before the first check, so that a failing check cannot leave the
  // limit in force for later tests.
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, handler);
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("cannot write out/WORK.WK1"), std::string::npos) << result.err;
  for (const char* name : {"WORK.WK1", "VELTA4.TMP", "RESULT.TXT", "rows.csv", "ordination.svg"})
    EXPECT_FALSE(FileExists(std::string("out/") + name)) << name;
  // Looks at whatever is in the directory, because a temporary file may carry more than the marker
  // in its name.
  for (const auto& entry : std::filesystem::directory_iterator("out"))
    EXPECT_EQ(entry.path().filename().string().find(".bcpolar-tmp"), std::string::npos) << entry.path();
  // The directory itself stays, since it holds this record of the failure.
  EXPECT_NE(ReadFile("out/run.json").find("\"status\": \"failed\""), std::string::npos);
}

}  // namespace
}  // namespace bcpolar::testing
