// A run from CSV must give the module's own outputs for the same data and
// options handed over as a hand-made working directory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "e2e/cli_process.h"
#include "options/options.h"
#include "ordination_choices.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

// The test data is a ten by six table. Its cells are looked up as row * kSpecies.size() + column,
// so a name added here or to kSpecies without matching values in kCover makes SpreadsheetCsv read
// past the end of the vector.
const std::vector<std::string> kPlots = {"p1", "p2", "p3", "p4", "p5",
                                         "p6", "p7", "p8", "p9", "p10"};
const std::vector<std::string> kSpecies = {"Achimill", "Agrostol", "Airaprae",
                                           "Alopgeni", "Bellpere", "Bromhord"};
// One source line is one plot. The values must stay whole numbers, because the CSV side casts them
// to int while the worksheet side gets the doubles. A 2.5 here would reach the two runs as 2 and
// 2.5.
const std::vector<double> kCover = {
    1, 0, 2, 4, 0, 3,  //
    3, 1, 0, 5, 2, 2,  //
    0, 4, 1, 0, 3, 1,  //
    2, 2, 2, 1, 1, 0,  //
    5, 0, 0, 3, 0, 4,  //
    0, 6, 3, 0, 1, 1,  //
    1, 1, 4, 2, 5, 0,  //
    4, 0, 1, 6, 0, 2,  //
    0, 3, 5, 1, 4, 0,  //
    2, 5, 0, 0, 2, 3,
};

// The table as a user's spreadsheet might export it: a byte order mark,
// semicolons, quoted names, a decimal comma, CRLF line ends.
std::string SpreadsheetCsv() {
  // The two quotes after the byte order mark are the empty corner cell above the plot names.
  std::string text = "\xEF\xBB\xBF\"\"";
  for (const std::string& name : kSpecies) text += ";\"" + name + "\"";
  text += "\r\n";
  for (size_t i = 0; i < kPlots.size(); ++i) {
    text += kPlots[i];
    for (size_t j = 0; j < kSpecies.size(); ++j) {
      double v = kCover[i * kSpecies.size() + j];
      // Cell 3 * 6 + 0 = 18, p4 under Achimill, holds 2 and is written "2,0". The semicolon
      // separates the fields, so the comma can only be a decimal comma, and reading it otherwise
      // would change the data and with it the report.
      text += ";" + (i == 3 && j == 0 ? std::string("2,0") : std::to_string(static_cast<int>(v)));
    }
    text += "\r\n";
  }
  return text;
}

// Fills a fixed-width text field: blanks up to the end, no terminating zero, and text longer than
// N is cut. "Meadow test" gives 11 characters followed by blanks.
template <size_t N>
void Fill(std::array<char, N>* field, const std::string& text) {
  field->fill(' ');
  std::memcpy(field->data(), text.data(), std::min(N, text.size()));
}

// The report's second header line holds the time of the run.
std::string WithoutDateLine(const std::string& report) {
  size_t start = 0;
  std::string out;
  // Tells whether the line before the current one was the version line. Only then can a line be
  // dropped, so lines further down that happen to hold a comma and a colon are still compared.
  bool afterVersion = false;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    // The line keeps its '\n', so the kept text is byte for byte that of the report. A last line
    // without one is taken to the end of the text.
    std::string line = report.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (!afterVersion || line.find(',') == std::string::npos || line.find(':') == std::string::npos)
      out += line;
    // Set after the test above, so that it speaks of the previous line when the next one is looked
    // at.
    afterVersion = line.rfind("VELTA, ", 0) == 0;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Says the same run twice, as command line arguments and as option fields. The fields are set by
// hand and not derived from the arguments, so that a wrong translation in the command line shows
// up as a difference.
struct RunCase {
  const char* label;
  std::vector<std::string> args;
  RunOptions options;  // what the arguments mean, set field by field
  std::string choices; // CHOICES.TMP for subjective endpoints
};

// The numbers are the codes of the options file. Fields without a parameter get the value expected
// when the argument is not given, and Cases() changes them one by one where a case does give it.
RunOptions Options(int32_t distance, int32_t endpoints, int32_t projection, int32_t residuals,
                   int32_t axes, bool columnScores) {
  RunOptions options;
  options.DistanceMeasure = distance;
  options.EndpointMethod = endpoints;
  options.ProjectionGeometry = projection;
  options.ResidualGeometry = residuals;
  options.NumberOfAxes = axes;
  options.ResidualMatrixAxis = 0;
  options.WriteDistanceMatrix = 1;
  options.DistanceMinimized = 1;
  options.SubjectiveAxes = 0;
  options.LaterEndpointMethod = 0;
  // On and off are stored as 2 and 1 here, not as 1 and 0. WriteDistanceMatrix follows the same
  // pattern.
  options.ColumnScores = columnScores ? 2 : 1;
  Fill(&options.Title, "Meadow test");
  // The text the command line writes: the report names the program's version.
  Fill(&options.VersionText, bcpolar::host::VersionFieldText());
  return options;
}

std::vector<RunCase> Cases() {
  std::vector<RunCase> cases;
  cases.push_back({"defaults with column scores", {"--column-scores"},
                   Options(1, 1, 1, 1, 3, true), ""});
  // The codes 5, 2, 2, 2 and 2 stand in the order of the arguments: relative-euclidean,
  // variance-regression, city-block twice, and two axes.
  RunCase regression{"variance-regression, city-block, printed matrices",
                     {"--distance", "relative-euclidean", "--endpoints", "variance-regression",
                      "--projection", "city-block", "--residuals", "city-block", "--axes", "2",
                      "--print-distances", "--residual-matrix", "1"},
                     Options(5, 2, 2, 2, 2, false), ""};
  regression.options.WriteDistanceMatrix = 2;
  regression.options.ResidualMatrixAxis = 1;
  cases.push_back(regression);
  RunCase deviation{"minimum deviation, city-block distance minimized",
                    {"--distance", "chi-square", "--endpoints", "minimum-deviation", "--minimize",
                     "city-block", "--column-scores"},
                    Options(7, 3, 1, 1, 3, true), ""};
  deviation.options.DistanceMinimized = 2;
  cases.push_back(deviation);
  // Naming endpoints with --ends selects method 4 without an --endpoints argument. One pair makes
  // one subjective axis, and the method after --then uses the same code 2 that variance-regression
  // has as a first method.
  RunCase subjective{"subjective endpoints, then variance-regression",
                     {"--ends", "p1,p9", "--then", "variance-regression", "--axes", "3"},
                     Options(1, 4, 1, 1, 3, false), "p1\np9\n"};
  subjective.options.SubjectiveAxes = 1;
  subjective.options.LaterEndpointMethod = 2;
  cases.push_back(subjective);
  return cases;
}

class RunMatchesRunDirTest : public WorkingDirectoryTest {};

TEST_F(RunMatchesRunDirTest, CsvRunGivesTheOutputsOfTheSameWorksheet) {
  WriteFile("meadow.csv", SpreadsheetCsv());
  int index = 0;
  for (const RunCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    // Each case gets a fresh pair of directories. With a shared name the mkdir below would fail on
    // the second case, and files of an earlier case could be taken for output.
    std::string cliDir = "cli" + std::to_string(index), rawDir = "raw" + std::to_string(index);
    ++index;
    std::vector<std::string> args = {"run", "meadow.csv", "-o", cliDir, "--title", "Meadow test"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliResult cli = RunCli(args);
    ASSERT_EQ(cli.status, 0) << cli.err;

    ASSERT_EQ(mkdir(rawDir.c_str(), 0755), 0);
    WriteFile(rawDir + "/VELTA4.TMP", FormatOptionsFile(c.options));
    WriteFile(rawDir + "/WORK.WK1", TestWorksheet(kPlots, kSpecies, kCover));
    // Only the case with named endpoints gets this file; the others run without it.
    if (!c.choices.empty()) WriteFile(rawDir + "/CHOICES.TMP", c.choices);
    CliResult raw = RunCli({"run-dir", rawDir});
    ASSERT_EQ(raw.status, 0) << raw.err;

    // Compares the options first, byte for byte, so that a wrongly translated argument is seen
    // here and not only through its effect on the report.
    EXPECT_EQ(ReadFile(cliDir + "/VELTA4.TMP"), ReadFile(rawDir + "/VELTA4.TMP"));
    std::string report = ReadFile(rawDir + "/RESULT.TXT");
    // Two runs that stopped early at the same place would have equal reports, so the comparison
    // counts only once the run is known to have finished.
    ASSERT_NE(report.find("****** Calculations completed."), std::string::npos) << report;
    EXPECT_EQ(WithoutDateLine(ReadFile(cliDir + "/RESULT.TXT")), WithoutDateLine(report));
    EXPECT_EQ(ReadFile(cliDir + "/GRAPHROW.GPH"), ReadFile(rawDir + "/GRAPHROW.GPH"));
    // Checked in both directions: the column graph must also be absent when column scores were not
    // asked for.
    EXPECT_EQ(FileExists(cliDir + "/GRAPHCOL.GPH"), c.options.ColumnScores == 2);
    if (c.options.ColumnScores == 2) {
      EXPECT_EQ(ReadFile(cliDir + "/GRAPHCOL.GPH"), ReadFile(rawDir + "/GRAPHCOL.GPH"));
    }

    // The summary repeats the report's percents; the scores come as CSV.
    size_t percent = report.find("     Axis 1 extracted ");
    ASSERT_NE(percent, std::string::npos);
    // The searched text is 22 characters long, so this takes the six characters right after it,
    // including any blanks that pad the number. The summary has to show the same six.
    std::string axisOne = report.substr(percent + 22, 6);
    EXPECT_NE(cli.out.find("Axis 1: " + axisOne + "%"), std::string::npos) << cli.out;
    std::vector<std::string> rows = ReadLines(cliDir + "/rows.csv");
    // A header and ten plots make 11 lines. Being an ASSERT, it also guards the indexing of
    // rows[0] and rows[1].
    ASSERT_EQ(rows.size(), kPlots.size() + 1);
    EXPECT_EQ(rows[0].rfind("name,axis1,", 0), 0u) << rows[0];
    EXPECT_EQ(rows[1].rfind("p1,", 0), 0u) << rows[1];
    EXPECT_TRUE(FileExists(cliDir + "/ordination.svg"));
    // run-dir leaves the directory as the module left it.
    EXPECT_FALSE(FileExists(rawDir + "/rows.csv"));
    EXPECT_FALSE(FileExists(rawDir + "/ordination.svg"));
  }
}

// The run's worksheet leaves out the zeros and uses INTEGER cells where they
// are exact; the module must give the same outputs as from a worksheet of
// every value as a NUMBER.
TEST_F(RunMatchesRunDirTest, SparseWorksheetGivesTheOutputsOfADenseOne) {
  const std::vector<std::string> plots = {"p1", "p2", "p3", "p4", "p5", "p6", "p7"};
  const std::vector<std::string> species = {"Achimill", "Agrostol", "Airaprae", "Alopgeni",
                                            "Bellpere"};
  // Equal to 0 in a comparison but different in its sign bit, so code that leaves out zeros has to
  // decide what to do with it.
  const double negativeZero = -0.0;
  // Zeros, a negative zero, small and 16-bit-edge integers, values beyond
  // 16 bits, fractions; every row and column holds something.
  const std::vector<double> cover = {
      0,     1,      2.5,   0,     32767,  //
      3,     0,      0,     40000, 0.1,    //
      0,     negativeZero, 7, 1, 0,        //
      1e6,   2,      0,     0,     32768,  //
      0.125, 0,      5,     2,     1,      //
      0,     32767,  0,     0,     3,      //
      4,     1,      1,     6,     0,
  };
  std::vector<double> signedCover = cover;
  // Cells 2, 8, 23 and 31 become a negative fraction, a value below the 16-bit range, the lowest
  // 16-bit integer and a small negative integer. Cell 23, for example, is row 5, column 4 of five
  // columns.
  signedCover[2] = -2.5, signedCover[8] = -40000, signedCover[23] = -32768, signedCover[31] = -1;
  auto csv = [&](const std::vector<double>& values) {
    std::string text;
    for (const std::string& name : species) text += "," + name;
    text += "\n";
    for (size_t i = 0; i < plots.size(); ++i) {
      text += plots[i];
      for (size_t j = 0; j < species.size(); ++j) {
        double v = values[i * species.size() + j];
        char field[32];
        // Seventeen significant digits bring every double back unchanged: 0.1 is written as
        // 0.10000000000000001 and reads as the same double. Fewer digits could make the CSV differ
        // from the values in the dense worksheet.
        std::snprintf(field, sizeof field, ",%.17g", v);
        text += std::signbit(v) && v == 0 ? ",-0" : field;
      }
      text += "\n";
    }
    return text;
  };
  WriteFile("plain.csv", csv(cover));
  WriteFile("signed.csv", csv(signedCover));
  struct SparseCase {
    const char* data;
    const std::vector<double>* values;
    std::vector<std::string> args;
  };
  // The data file and the values must be the same table, since one run reads the file and the
  // other gets a worksheet built from the values. The signed table is used only with the Euclidean
  // and correlation measures.
  const SparseCase cases[] = {
      {"plain.csv", &cover, {"--column-scores"}},
      {"plain.csv", &cover, {"--distance", "chi-square", "--endpoints", "variance-regression"}},
      {"signed.csv", &signedCover, {"--distance", "euclidean", "--print-distances"}},
      {"signed.csv", &signedCover, {"--distance", "correlation", "--residual-matrix", "1"}},
  };
  int index = 0;
  for (const SparseCase& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " " + c.args[0] + " " + c.args.back());
    std::string cliDir = "sparse" + std::to_string(index), rawDir = "dense" + std::to_string(index);
    ++index;
    std::vector<std::string> args = {"run", c.data, "-o", cliDir};
    args.insert(args.end(), c.args.begin(), c.args.end());
    CliResult cli = RunCli(args);
    ASSERT_EQ(cli.status, 0) << cli.err;

    ASSERT_EQ(mkdir(rawDir.c_str(), 0755), 0);
    // The options are copied from the first run, so the worksheet is the only input in which the
    // two runs differ.
    WriteFile(rawDir + "/VELTA4.TMP", ReadFile(cliDir + "/VELTA4.TMP"));
    const std::string dense = TestWorksheet(plots, species, *c.values);
    WriteFile(rawDir + "/WORK.WK1", dense);
    // Shows that the command line did write the shorter form. If both worksheets were dense, the
    // comparisons below would hold without testing anything.
    ASSERT_LT(ReadFile(cliDir + "/WORK.WK1").size(), dense.size());
    CliResult raw = RunCli({"run-dir", rawDir});
    ASSERT_EQ(raw.status, 0) << raw.err;

    std::string report = ReadFile(rawDir + "/RESULT.TXT");
    ASSERT_NE(report.find("****** Calculations completed."), std::string::npos) << report;
    EXPECT_EQ(WithoutDateLine(ReadFile(cliDir + "/RESULT.TXT")), WithoutDateLine(report));
    for (const char* graph : {"GRAPHROW.GPH", "GRAPHCOL.GPH"}) {
      // Only the first case asks for column scores, so the presence of each graph file is compared
      // as well as its content.
      EXPECT_EQ(FileExists(cliDir + "/" + graph), FileExists(rawDir + "/" + graph)) << graph;
      EXPECT_EQ(ReadFile(cliDir + "/" + graph), ReadFile(rawDir + "/" + graph)) << graph;
    }
  }
}

TEST_F(RunMatchesRunDirTest, WorksheetInputIsHandedOverAsItIs) {
  std::string worksheet = TestWorksheet(kPlots, kSpecies, kCover);
  WriteFile("meadow.wk1", worksheet);
  CliResult cli = RunCli({"run", "meadow.wk1", "-o", "out", "--column-scores"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  // A worksheet given as input must arrive byte for byte, not be read and written anew in the
  // sparse form used for CSV data.
  EXPECT_EQ(ReadFile("out/WORK.WK1"), worksheet);
  // One header line and one line for each of the six species.
  EXPECT_EQ(ReadLines("out/columns.csv").size(), kSpecies.size() + 1);
}

}  // namespace
}  // namespace bcpolar::testing
