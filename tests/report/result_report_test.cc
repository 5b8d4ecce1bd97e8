/*
 * Checks the text report of an ordination: the header with the chosen options, the distance
 * matrix, a block for each axis and the closing lines. The writing functions append to an open
 * ResultReport in the order they are called, and the tests compare the finished file line by line.
 * What an axis block contains depends on the options, the endpoint method and the axis number
 * passed with the OrdinationState. The last tests cover the file itself: truncation, flushing and
 * a full disk.
 */
#include "report/result_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace bcpolar {
namespace {

using ::bcpolar::testing::ReadFile;
using ::bcpolar::testing::ReadLines;
using ::bcpolar::testing::WriteFile;

// The width is a template argument because the option fields are arrays of different fixed sizes,
// 20 for the version and 80 for the title. Text past the width is cut, and no terminator is added.
template <size_t kWidth>
std::array<char, kWidth> Padded(std::string_view text) {
  std::array<char, kWidth> field;
  field.fill(' ');
  for (size_t i = 0; i < text.size() && i < kWidth; ++i) field[i] = text[i];
  return field;
}

// The report prints the title at its full 80 characters, trailing blanks included: 8 of text and
// 72 blanks.
const std::string kTitle = "Test run" + std::string(72, ' ');

// A plain run on two axes from which each test departs. WriteDistanceMatrix is 2 for yes, which
// puts an asterisk beside its line in the header, and 1 for no. ResidualMatrixAxis 0 asks for no
// residual matrix.
RunOptions BaseOptions() {
  RunOptions options;
  options.VersionText = Padded<20>("Version 4.10");
  options.Title = Padded<80>("Test run");
  options.DistanceMeasure = 1;
  options.EndpointMethod = 1;
  options.ProjectionGeometry = 1;
  options.ResidualGeometry = 1;
  options.NumberOfAxes = 2;
  options.ResidualMatrixAxis = 0;
  options.WriteDistanceMatrix = 2;
  options.DistanceMinimized = 1;
  return options;
}

// Names count from 1, like the sequence numbers printed beside them in the score table.
std::vector<Name8> RowNames(int n) {
  std::vector<Name8> names;
  for (int i = 1; i <= n; ++i) names.push_back(MakeName("row" + std::to_string(i)));
  return names;
}

class ResultReportTest : public testing::WorkingDirectoryTest {
 protected:
  // The base class is set up first, so that the relative name RESULT.TXT is opened in the working
  // directory it provides. A failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    WorkingDirectoryTest::SetUp();
    ASSERT_TRUE(report_.Open("RESULT.TXT"));
  }
  // Closes the report and returns its lines.
  std::vector<std::string> Lines() {
    // Lines may still be buffered until the report is closed, so closing has to come before
    // reading. Call this once, after the last write.
    EXPECT_TRUE(report_.Close());
    return ReadLines("RESULT.TXT");
  }

  ResultReport report_;
};

TEST_F(ResultReportTest, CompleteReport) {
  RunOptions options = BaseOptions();
  options.EndpointMethod = 4;
  // One subjective axis means that method 4 holds for axis 1 and LaterEndpointMethod, 2, for the
  // axes after it. The two axis reports below are given methods 4 and 2 to match.
  options.SubjectiveAxes = 1;
  options.LaterEndpointMethod = 2;
  options.ResidualGeometry = 2;
  options.NumberOfAxes = 3;
  options.ResidualMatrixAxis = 1;
  options.ColumnScores = 2;
  const std::vector<Name8> names = {MakeName("plot1"), MakeName("plot2"), MakeName("plot3")};
  // The whole symmetric matrix is passed, but the report prints the lower triangle with its
  // diagonal: plot3 gets 1, 0.75 and 0.
  const float distances[] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.75f, 1.0f, 0.75f, 0.0f};
  // Residuals can be negative. Their matrix is printed with 4 decimals where the distances have 6,
  // since a minus sign would not fit an 11-character field with 6.
  const float residuals[] = {0.0f, 0.25f, 0.0f, 0.25f, 0.0f, -0.125f, 0.0f, -0.125f, 0.0f};

  // The time is passed in and not read from the clock, so the date line can be compared exactly.
  WriteReportHeader(&report_, {&options, MakeName("Plots"), MakeName("Species"), 3, 4, ClockTime{2024, 3, 5, 9, 7}});
  WriteDistanceMatrixBlock(&report_, options.Title, names.data(), 3, distances);

  OrdinationState state;
  // Endpoints count from 1, so 1 and 3 stand for plot1 and plot3.
  state.firstEndpoint = 1;
  state.secondEndpoint = 3;
  // The sum takes each pair once: 0.5, 1 and 0.75 squared give 0.25 + 1 + 0.5625 = 1.8125. With
  // 0.0625 left over, the share extracted is 1 - 0.0625 / 1.8125, or 96.55%.
  state.originalSumOfSquares = 1.8125f;
  state.residualSumOfSquares = 0.0625f;
  state.axisPercent = 96.55f;
  state.cumulativePercent = 96.55f;
  const float scores1[] = {0.0f, 0.375f, 1.0f};
  AXISREPORT(&report_, options, state, 4, names.data(), 3, scores1, residuals, 1);

  // The endpoints are out of row order on purpose: scores are distances from the first one named,
  // so plot2 has the score 0.
  state.firstEndpoint = 2;
  state.secondEndpoint = 1;
  // This value and the variance are printed because axis 2 is reported with method 2. The variance
  // 0.015625 appears as 0.02 in a field with two decimals.
  state.regressionCoefficient = -0.5f;
  state.firstEndpointVariance = 0.015625f;
  state.residualSumOfSquares = 0.0f;
  state.axisPercent = 3.45f;
  state.cumulativePercent = 100.0f;
  const float scores2[] = {0.25f, 0.0f, 0.125f};
  // The same residuals are passed again, but the options ask for the matrix of axis 1, so this
  // block ends with its scores.
  AXISREPORT(&report_, options, state, 2, names.data(), 3, scores2, residuals, 2);

  WriteAllInformationLine(&report_);
  WriteColumnScoreLines(&report_, 3, 4, MakeName("Species"));
  // The closing line states the axes actually calculated, 2, although the options asked for 3.
  WriteClosingLine(&report_, 2);

  // The heading has four groups even though the three scores fill only three of them.
  const std::string heading =
      "   Seq.   Name    Score   Seq.   Name    Score   Seq.   Name    Score   Seq.   Name    Score";
  const std::string underline =
      "  ----- -------- ------- ----- -------- ------- ----- -------- ------- ----- -------- -------";
  const std::vector<std::string> expected = {
      "",
      "",
      "",
      "*************************** Bray-Curtis Ordination ***************************",
      "VELTA, Version 4.10        ",
      " 5 Mar 2024,  9:07",
      "",
      kTitle,
      "",
      "Ordination of Plots    in Species  space.             3 Plots              4 Species ",
      "",
      "          The following options were selected:",
      "",
      "      Distance measure = Sorensen (Bray & Curtis)      ",
      "      Endpoint selection = Subjective ends   ",
      "      Endpoint selection for axes after 1 = Var.-Regression   ",
      "      Projection geometry = Euclidean         ",
      "      Calculation of residuals = City-block        ",
      "",
      "",
      "          Output options selected:",
      "",
      "  *   Write distance matrix",
      "  *   Write axes 1 through 3",
      "  *   Write residual distance matrix for axis 1",
      "",
      "",
      kTitle,
      "                    DISTANCE MATRIX",
      "",
      "plot1   ",
      ".000000E+00",
      "plot2   ",
      ".500000E+00 .000000E+00",
      "plot3   ",
      ".100000E+01 .750000E+00 .000000E+00",
      "",
      "",
      kTitle,
      "",
      "     Endpoints for axis 1: plot1     plot3   ",
      "     Distances (ordination scores) are from plot1   ",
      "",
      "",
      "     Sum of squares of non-redundant distances",
      "     in original matrix = .181250E+01",
      "",
      "",
      "     Axis 1 extracted  96.55% of the original distance matrix",
      "     Cumulative:  96.55%",
      "     Sum of squares of residual distances remaining = .625000E-01",
      "",
      "     Ordination scores on axis 1",
      heading,
      underline,
      "      1 plot1      0.000     2 plot2      0.375     3 plot3      1.000",
      "",
      "",
      "          RESIDUAL DISTANCE MATRIX FOR AXIS 1",
      "",
      "plot1   ",
      " 0.0000E+00",
      "plot2   ",
      " 0.2500E+00  0.0000E+00",
      "plot3   ",
      " 0.0000E+00 -0.1250E+00  0.0000E+00",
      "",
      "",
      kTitle,
      "",
      "     Endpoints for axis 2: plot2     plot1   ",
      "     Distances (ordination scores) are from plot2   ",
      "",
      "",
      "     Regression coefficient for this axis  =              -0.50",
      "     Variance in distances from the first endpoint =               0.02",
      "",
      "",
      "     Axis 2 extracted   3.45% of the original distance matrix",
      "     Cumulative: 100.00%",
      "     Sum of squares of residual distances remaining = .000000E+00",
      "",
      "     Ordination scores on axis 2",
      heading,
      underline,
      "      1 plot1      0.250     2 plot2      0.000     3 plot3      0.125",
      "",
      " All of the possible information has been extracted.",
      "Writing weighted average scores on 3 axes for     4 Species ",
      "   into file for graphing.",
      "",
      "",
      "****** Calculations completed. There were 2 Bray-Curtis axes calculated ******",
  };
  // Closing comes first so that the last lines have reached the file before it is read.
  ASSERT_TRUE(report_.Close());
  std::string expectedText;
  for (const std::string& line : expected) expectedText += line + "\n";
  const std::string text = ReadFile("RESULT.TXT");
  EXPECT_EQ(text, expectedText);
  // The text comparison above decides the result; this one points to the lines that differ. It
  // stops at the shorter of the two, so a missing or extra line at the end shows in the first
  // comparison alone.
  if (text != expectedText) {
    const std::vector<std::string> lines = ReadLines("RESULT.TXT");
    for (size_t i = 0; i < lines.size() && i < expected.size(); ++i)
      EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  }
}

// A plain function pointer is enough for adjust because the lambdas capture nothing. Each one
// changes a fresh copy of the base options.
struct OptionsCase {
  const char* label;
  void (*adjust)(RunOptions*);
  std::vector<std::string> expected;  // from the distance measure line on
};

TEST_F(ResultReportTest, OptionsBlockVariants) {
  const OptionsCase cases[] = {
      {"minimum deviation, no matrix, no residuals",
       [](RunOptions* o) {
         // Method 3 adds the line for the distance minimized and a blank line after it; the other
         // cases leave both out, whatever DistanceMinimized holds.
         o->EndpointMethod = 3;
         o->DistanceMinimized = 2;
         o->DistanceMeasure = 8;
         o->WriteDistanceMatrix = 1;
         o->ResidualMatrixAxis = 0;
       },
       {"      Distance measure = Squared Euclidean             ",
        "      Endpoint selection = Minimum Deviation ",
        "      Distance minimized = City-block        ",
        "",
        "      Projection geometry = Euclidean         ",
        "      Calculation of residuals = Euclidean         ",
        "",
        "",
        "          Output options selected:",
        "",
        "      Write distance matrix",
        "  *   Write axes 1 through 2",
        "      Write no residual distance matrix"}},
      {"values outside the tables",
       [](RunOptions* o) {
         // A number without a text in its table is printed itself, set to the right of its field,
         // and does not stop the report. The axis count has two characters, so 100 becomes
         // asterisks, and a negative residual axis counts as none.
         o->DistanceMeasure = 9;
         o->EndpointMethod = 0;
         o->ProjectionGeometry = 3;
         o->ResidualGeometry = -1;
         o->NumberOfAxes = 100;
         o->ResidualMatrixAxis = -2;
       },
       {"      Distance measure =                              9",
        "      Endpoint selection =                  0",
        "      Projection geometry =                  3",
        "      Calculation of residuals =                 -1",
        "",
        "",
        "          Output options selected:",
        "",
        "  *   Write distance matrix",
        "  *   Write axes 1 through**",
        "      Write no residual distance matrix"}},
  };
  for (const OptionsCase& c : cases) {
    RunOptions options = BaseOptions();
    c.adjust(&options);
    // The fixture's report_ has the same file open but has written nothing to it. Opening
    // truncates, so the second case does not follow on from the first.
    ResultReport report;
    ASSERT_TRUE(report.Open("RESULT.TXT"));
    WriteReportHeader(&report, {&options, MakeName("Plots"), MakeName("Species"), 3, 4, ClockTime{2024, 3, 5, 9, 7}});
    ASSERT_TRUE(report.Close());
    std::vector<std::string> lines = ReadLines("RESULT.TXT");
    // The range below starts 13 lines in, after the headings, dates and counts; with fewer lines
    // it would begin past the end.
    ASSERT_GT(lines.size(), 13u) << c.label;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 13, lines.end()), c.expected) << c.label;
  }
}

TEST_F(ResultReportTest, DistanceMatrixRowsWrapAfterSixValues) {
  const int n = 7;
  std::vector<float> distances(n * n);
  // Each value spells its own place: row 7, column 6 holds 7.6. A swapped row and column would
  // show at once.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) distances[i * n + j] = static_cast<float>(i + 1) + (j + 1) / 10.0f;
  const std::vector<Name8> names = RowNames(n);
  WriteDistanceMatrixBlock(&report_, BaseOptions().Title, names.data(), n, distances.data());
  const std::vector<std::string> lines = Lines();
  // 5 heading lines, rows 1..6 with one value line each, row 7 with two.
  ASSERT_EQ(lines.size(), 5u + 6 * 2 + 3);
  // Rows 1 to 6 take two lines each, a name and its values, so the name of row i is at index 5 + 2
  // * (i - 1), which is 15 for row 6.
  EXPECT_EQ(lines[5], "row1    ");
  EXPECT_EQ(lines[6], ".110000E+01");
  EXPECT_EQ(lines[15], "row6    ");
  // Six values fill the line exactly and must not be followed by an empty one. The seventh value
  // of row 7 is the first to wrap.
  EXPECT_EQ(lines[16], ".610000E+01 .620000E+01 .630000E+01 .640000E+01 .650000E+01 .660000E+01");
  EXPECT_EQ(lines[17], "row7    ");
  EXPECT_EQ(lines[18], ".710000E+01 .720000E+01 .730000E+01 .740000E+01 .750000E+01 .760000E+01");
  EXPECT_EQ(lines[19], ".770000E+01");
}

TEST_F(ResultReportTest, ScoresInGroupsOfFourRows) {
  const int n = 9;
  const std::vector<Name8> names = RowNames(n);
  // With 3 decimals in 8 characters the limits are 9999.999 and -999.999, so 10000 and -1000 print
  // as asterisks while their neighbours keep their columns.
  std::vector<float> scores = {0.0f, 0.25f, -0.5f, 1.0f, 10000.0f, -1000.0f, 2.5f, 3.0f, -1.5f};
  std::vector<float> distances(n * n, 0.0f);
  RunOptions options = BaseOptions();
  OrdinationState state;
  state.firstEndpoint = 1;
  state.secondEndpoint = 9;
  // The base options ask for no residual matrix, so the score table is the end of the file. The
  // checks below rely on that and count from the last line: nine scores make rows of 4, 4 and 1.
  AXISREPORT(&report_, options, state, 1, names.data(), n, scores.data(), distances.data(), 2);
  const std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 3u);
  const size_t last = lines.size() - 1;
  EXPECT_EQ(lines[last - 2],
            "      1 row1       0.000     2 row2       0.250     3 row3      -0.500"
            "     4 row4       1.000");
  EXPECT_EQ(lines[last - 1],
            "      5 row5    ********     6 row6    ********     7 row7       2.500"
            "     8 row8       3.000");
  EXPECT_EQ(lines[last], "      9 row9      -1.500");
  EXPECT_EQ(lines[last - 3].substr(0, 7), "  -----");
}

// The four flags say which parts of the axis block must appear; a false flag requires the part to
// be absent.
struct AxisBlockCase {
  int32_t axis;
  int32_t method;
  int32_t residualAxis;
  bool original, regression, deviation, residualMatrix;
};

TEST_F(ResultReportTest, ConditionalAxisBlocks) {
  // The original sum of squares belongs to axis 1, the regression lines to method 2 and the
  // deviation line to method 3. The residual matrix appears where the axis reported is the
  // residual axis. In the last case residual axis 3 exceeds the base option of 2 axes.
  const AxisBlockCase cases[] = {
      {1, 1, 1, true, false, false, true},
      {2, 2, 0, false, true, false, false},
      {2, 3, 2, false, false, true, true},
      // A residual axis beyond the axes written gives no residual matrix.
      {2, 4, 3, false, false, false, false},
  };
  const std::vector<Name8> names = RowNames(2);
  const float scores[] = {0.0f, 1.0f};
  const float distances[] = {0.0f, 0.5f, 0.5f, 0.0f};
  for (const AxisBlockCase& c : cases) {
    RunOptions options = BaseOptions();
    options.ResidualMatrixAxis = c.residualAxis;
    OrdinationState state;
    state.firstEndpoint = 1;
    state.secondEndpoint = 2;
    ResultReport report;
    // Each case opens the file anew, which empties it, so a marker from an earlier case cannot be
    // found by mistake.
    ASSERT_TRUE(report.Open("AXIS.TXT"));
    AXISREPORT(&report, options, state, c.method, names.data(), 2, scores, distances, c.axis);
    ASSERT_TRUE(report.Close());
    const std::string text = ReadFile("AXIS.TXT");
    const std::string label = "axis " + std::to_string(c.axis) + " method " +
                              std::to_string(c.method) + " residual axis " +
                              std::to_string(c.residualAxis);
    auto has = [&](const char* marker) { return text.find(marker) != std::string::npos; };
    EXPECT_EQ(has("Sum of squares of non-redundant distances"), c.original) << label;
    EXPECT_EQ(has("Regression coefficient for this axis"), c.regression) << label;
    EXPECT_EQ(has("Sum of the distances to this axis"), c.deviation) << label;
    EXPECT_EQ(has("RESIDUAL DISTANCE MATRIX FOR AXIS"), c.residualMatrix) << label;
    if (c.residualMatrix) {
      // The last row of the lower triangle holds the residual between the two rows, 0.5, and the
      // zero of its diagonal.
      EXPECT_NE(text.find("row2    \n 0.5000E+00  0.0000E+00\n"), std::string::npos) << label;
    }
  }
}

TEST(DistanceMeasureTextTest, NamesOfTheEightMeasures) {
  EXPECT_STREQ(DistanceMeasureText(1), "Sorensen (Bray & Curtis)");
  EXPECT_STREQ(DistanceMeasureText(4), "Euclidean (Pythagorean)");
  EXPECT_STREQ(DistanceMeasureText(7), "Chi-square");
  EXPECT_STREQ(DistanceMeasureText(8), "Squared Euclidean");
  // Numbers just outside 1 to 8 give an empty string and not a null pointer, which EXPECT_STREQ
  // tells apart.
  EXPECT_STREQ(DistanceMeasureText(0), "");
  EXPECT_STREQ(DistanceMeasureText(9), "");
}

TEST(DateLineTest, Fields) {
  // The fields are year, month, day, hour and minute. Day and hour are padded with a blank,
  // minutes with a zero, so the line keeps one length.
  EXPECT_EQ(FormatDateLine({2024, 3, 5, 9, 7}), " 5 Mar 2024,  9:07");
  EXPECT_EQ(FormatDateLine({1999, 12, 31, 23, 59}), "31 Dec 1999, 23:59");
  EXPECT_EQ(FormatDateLine({2000, 1, 10, 0, 0}), "10 Jan 2000,  0:00");
  // The current time cannot be compared exactly, so plausible bounds stand in for a value.
  const ClockTime now = ReadSystemClock();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
}

// Kept apart from ResultReportTest, whose SetUp already opens RESULT.TXT; these tests must put
// their own file or link there first.
class ResultFileTest : public testing::WorkingDirectoryTest {};

TEST_F(ResultFileTest, FlushReachesTheFileAndOpenTruncates) {
  WriteFile("RESULT.TXT", std::string(5000, 'x'));
  ResultReport report;
  ASSERT_TRUE(report.Open("RESULT.TXT"));
  report.WriteLine("first");
  // WriteLine adds the line end itself, while WriteLines takes text that already contains its line
  // ends.
  report.WriteLines("second\nthird\n");
  ASSERT_TRUE(report.Flush());
  // The file is read while the report is still open, so the text can only be there because Flush
  // passed it on.
  EXPECT_EQ(ReadFile("RESULT.TXT"), "first\nsecond\nthird\n");
  report.WriteLine("");
  EXPECT_TRUE(report.Close());
  EXPECT_EQ(ReadFile("RESULT.TXT"), "first\nsecond\nthird\n\n");
}

TEST_F(ResultFileTest, FullDiskFailsFlushAndClose) {
  ASSERT_EQ(symlink("/dev/full", "RESULT.TXT"), 0);
  ResultReport report;
  ASSERT_TRUE(report.Open("RESULT.TXT"));
  report.WriteLine("a line");
  // The short line is still buffered, so nothing has failed yet. Flush meets the full device, and
  // the failure then stays: Close reports it again.
  EXPECT_FALSE(report.failed());
  EXPECT_FALSE(report.Flush());
  EXPECT_TRUE(report.failed());
  EXPECT_FALSE(report.Close());
}

TEST_F(ResultFileTest, FullDiskFailsWhileWritingALargeBlock) {
  ASSERT_EQ(symlink("/dev/full", "RESULT.TXT"), 0);
  ResultReport report;
  ASSERT_TRUE(report.Open("RESULT.TXT"));
  const std::string line(100, 'x');
  // Nothing is flushed by hand here. Up to 20000 lines of 101 characters, about 2 MB, push the
  // buffer out by themselves, and the loop ends as soon as the failure shows.
  for (int i = 0; i < 20000 && !report.failed(); ++i) report.WriteLine(line);
  EXPECT_TRUE(report.failed());
  EXPECT_FALSE(report.Close());
}

}  // namespace
}  // namespace bcpolar
