// The interpretation of a run as the command line makes it: a stop asked
// for while it runs gives kInterpretationStopped and nothing to write.
#include "run_interpretation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bcpolar::host {
namespace {

TEST(RunInterpretationTest, StopsWhenAskedAndLeavesNothing) {
  const size_t rows = 60, columns = 8;
  Result result;
  result.rowCount = rows;
  result.columnCount = columns;
  std::vector<float> values(rows * columns), distances(rows * rows, 0.0f);
  result.axes.resize(2);
  for (size_t i = 0; i < rows; ++i) {
    result.axes[0].rowScores.push_back(std::sin(static_cast<float>(i)));
    result.axes[1].rowScores.push_back(std::cos(static_cast<float>(i) * 0.7f));
    for (size_t c = 0; c < columns; ++c) values[i * columns + c] = static_cast<float>((i * 7 + c * 3) % 5);
    // Each distance is the difference of two first-axis scores, so the matrix is symmetric with a
    // zero diagonal and agrees with that axis.
    for (size_t j = 0; j < rows; ++j)
      distances[i * rows + j] = std::fabs(result.axes[0].rowScores[i] - std::sin(static_cast<float>(j)));
  }
  // No stop function is set yet, so the first run goes to its end and fills `out`.
  InterpretControl control;
  RunInterpretation out;
  std::string error;
  ASSERT_EQ(InterpretRun(result, values, distances, nullptr, PlotAxes(), {}, true, control, &out, &error), 0)
      << error;
  EXPECT_EQ(out.columnCorrelations.size(), columns);
  EXPECT_NE(out.axesCsv.find("\n2,"), std::string::npos);

  // The same `out` goes in again, still holding the first run's results. The empty fields below
  // therefore show that a stopped run clears what was there, not merely that it adds nothing.
  control.stop = [] { return true; };
  EXPECT_EQ(InterpretRun(result, values, distances, nullptr, PlotAxes(), {}, true, control, &out, &error),
            kInterpretationStopped);
  EXPECT_TRUE(out.columnCorrelations.empty());
  EXPECT_TRUE(out.axesCsv.empty());
}

}  // namespace
}  // namespace bcpolar::host
