/*
 * Checks the readers that turn a run's text output back into data: the printed report, the graph
 * file of scores, and the axis choice for a plot. Each test passes literal text to one parser and
 * looks at the fields it fills. The file and axis parsers return 0 on success and 1 on refusal,
 * while ParseReport returns a summary even for a report that was cut short.
 */
#include "run_outputs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plot_command.h"

namespace bcpolar::host {
namespace {

TEST(RunOutputsTest, SummarisesTheReport) {
  const std::string report =
      "\nOrdination of plots    in species  space.            20 plots             30 species \n"
      "     Axis 1 extracted  29.79% of the original distance matrix\n"
      "     Cumulative:  29.79%\n"
      "     Axis 2 extracted ******% of the original distance matrix\n"
      "     Cumulative: 100.00%\n"
      "\n All of the possible information has been extracted.\n\n\n"
      "****** Calculations completed. There were 2 Bray-Curtis axes calculated ******\n";
  ReportSummary summary = ParseReport(report);
  EXPECT_TRUE(summary.completed);
  EXPECT_EQ(summary.axesCalculated, 2);
  EXPECT_TRUE(summary.informationExhausted);
  ASSERT_EQ(summary.axes.size(), 2u);
  EXPECT_EQ(summary.axes[0].percent, "29.79");
  // Percentages are kept as printed text, so a field that overflowed into stars survives, and the
  // cumulative figure beside it is still read.
  EXPECT_EQ(summary.axes[1].percent, "******");
  EXPECT_EQ(summary.axes[1].cumulative, "100.00");
  // AxisPercent counts axes from 1, while the vector counts from 0.
  EXPECT_EQ(AxisPercent(summary, 1), "29.79");
  EXPECT_EQ(summary.rowKind, "plots");
  EXPECT_EQ(summary.columnKind, "species");
  EXPECT_EQ(summary.rowCount, 20);
  EXPECT_EQ(summary.columnCount, 30);

  // A report cut short by a failure has no closing line.
  EXPECT_FALSE(ParseReport(report.substr(0, report.find("******"))).completed);
}

TEST(RunOutputsTest, GraphFilesAreReadWithOverflowedFieldsAsNaN) {
  // The stars follow -1.50000 without a blank, so splitting the line at spaces would not separate
  // the two scores.
  const std::string graph =
      "My title                                                                        \n"
      "     2\n"
      "p1         0.46149     0.00000\n"
      "Achi,mil    -1.50000************\n";
  GraphFile parsed;
  std::string error;
  ASSERT_EQ(ParseGraphFile(graph, &parsed, &error), 0) << error;
  EXPECT_EQ(parsed.title, "My title");
  EXPECT_EQ(parsed.names, (std::vector<std::string>{"p1", "Achi,mil"}));
  EXPECT_EQ(parsed.axisCount(), 2u);
  EXPECT_EQ(parsed.scores[0][0], 0.46149);
  EXPECT_TRUE(std::isnan(parsed.scores[1][1]));

  // The header promises three axes but the row has one score. Unlike a field of stars, a missing
  // or malformed number fails the whole file.
  EXPECT_EQ(ParseGraphFile("t\n     3\np1   0.1\n", &parsed, &error), 1);
  EXPECT_EQ(ParseGraphFile("t\n     1\np1         0.4x149\n", &parsed, &error), 1);
}

TEST(RunOutputsTest, PlotAxesAreTwoDifferentAxesOrOne) {
  PlotAxes axes;
  std::string error;
  ASSERT_EQ(ParsePlotAxes("1,3", &axes, &error), 0);
  EXPECT_EQ(axes.x, 1);
  EXPECT_EQ(axes.y, 3);
  ASSERT_EQ(ParsePlotAxes("2", &axes, &error), 0);
  EXPECT_EQ(axes.x, 2);
  // A y of 0 means that only one axis was chosen; real axes count from 1, which is why "0,2" is
  // refused below.
  EXPECT_EQ(axes.y, 0);
  for (const char* bad : {"1,1", "0,2", "1,7", "a,b", "1,", ""})
    EXPECT_EQ(ParsePlotAxes(bad, &axes, &error), 1) << bad;
}

}  // namespace
}  // namespace bcpolar::host
