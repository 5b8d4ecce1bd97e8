/*
 * Writes the printed results for one ordination axis to a ResultReport, as fixed-column text
 * lines. AXISREPORT sets the order: title, endpoints, a matrix total on axis 1, method statistics,
 * axis statistics, the score table and, for one chosen axis, the residual matrix. The helpers
 * share no state beyond the report, so the order of calls is the order on the page. Figures come
 * ready-made from OrdinationState and the arrays passed in; nothing is calculated here.
 */
#include "report/format.h"
#include "report/result_report.h"

namespace bcpolar {

namespace {

// The name of row `row` (from 1), or blanks for a row outside 1..n.
std::string_view RowName(const Name8* rowNames, int32_t n, int32_t row) {
  // Static because the returned view points into the array: a local blank would be gone by the
  // time the caller read it. For the same reason, a view of a real name is good only while
  // rowNames lives.
  static const Name8 blank = BlankName();
  const Name8& name = (rowNames != nullptr && row >= 1 && row <= n) ? rowNames[row - 1] : blank;
  return std::string_view(name.data(), name.size());
}

void WriteEmptyLines(ResultReport* report, int count) {
  for (int i = 0; i < count; ++i) report->WriteLine("");
}

void WriteEndpoints(ResultReport* report, const OrdinationState& state, const Name8* rowNames,
                    int32_t n, int32_t axis) {
  // 5X "Endpoints for axis" I2 ":" 1X A8 2X A8 /
  // 5X "Distances (ordination scores) are from " A8 / /
  std::string line = "     Endpoints for axis";
  AppendI(&line, axis, 2);
  line += ":";
  AppendX(&line, 1);
  AppendA(&line, RowName(rowNames, n, state.firstEndpoint), 8);
  AppendX(&line, 2);
  AppendA(&line, RowName(rowNames, n, state.secondEndpoint), 8);
  report->WriteLine(line);
  line = "     Distances (ordination scores) are from ";
  AppendA(&line, RowName(rowNames, n, state.firstEndpoint), 8);
  report->WriteLine(line);
  WriteEmptyLines(report, 2);
}

void WriteMethodStatistics(ResultReport* report, const OrdinationState& state,
                           int32_t methodInForce) {
  std::string line;
  // The two methods report different figures; any other value prints nothing, not even the spacing
  // lines.
  if (methodInForce == 2) {
    line = "     Regression coefficient for this axis  = ";
    AppendF(&line, state.regressionCoefficient, 18, 2);
    report->WriteLine(line);
    line = "     Variance in distances from the first endpoint = ";
    AppendF(&line, state.firstEndpointVariance, 18, 2);
    report->WriteLine(line);
    WriteEmptyLines(report, 2);
  } else if (methodInForce == 3) {
    line = "          Sum of the distances to this axis = ";
    AppendE(&line, state.deviationSum, 11, 6);
    report->WriteLine(line);
    WriteEmptyLines(report, 2);
  }
}

void WriteAxisStatistics(ResultReport* report, const OrdinationState& state, int32_t axis) {
  std::string line = "     Axis";
  AppendI(&line, axis, 2);
  line += " extracted ";
  AppendF(&line, state.axisPercent, 6, 2);
  line += "% of the original distance matrix";
  report->WriteLine(line);

  line = "     Cumulative: ";
  AppendF(&line, state.cumulativePercent, 6, 2);
  line += "%";
  report->WriteLine(line);

  line = "     Sum of squares of residual distances remaining = ";
  AppendE(&line, state.residualSumOfSquares, 11, 6);
  report->WriteLine(line);
  report->WriteLine("");
}

void WriteScores(ResultReport* report, const Name8* rowNames, int32_t n, const float* axisScores,
                 int32_t axis) {
  std::string line = "     Ordination scores on axis";
  AppendI(&line, axis, 2);
  report->WriteLine(line);
  line.clear();
  // Each of the four column groups is 23 characters wide, matching a data cell of 6 + 1 + 8 + 8,
  // so a change to one width must be made in all three places.
  for (int i = 0; i < 4; ++i) line += "   Seq.   Name    Score";
  report->WriteLine(line);
  line = " ";
  for (int i = 0; i < 4; ++i) line += " ----- -------- -------";
  report->WriteLine(line);

  // Without scores the table stops after its headings.
  if (axisScores == nullptr) return;
  // " " 4(I6 1X A8 F8.3), four rows to a line; the last line ends after its
  // last score.
  for (int32_t first = 1; first <= n; first += 4) {
    line = " ";
    // The second test cuts the last line short: with n = 6 the lines hold rows 1 to 4, then 5 and
    // 6. With n = 0 the outer loop writes none.
    for (int32_t row = first; row < first + 4 && row <= n; ++row) {
      AppendI(&line, row, 6);
      AppendX(&line, 1);
      AppendA(&line, RowName(rowNames, n, row), 8);
      // Rows are numbered from 1 but the array starts at 0, so axisScores must hold at least n
      // values.
      AppendF(&line, axisScores[row - 1], 8, 3);
    }
    report->WriteLine(line);
  }
}

}  // namespace

// Call once per axis, after state holds that axis's figures. The report pointer is used unchecked,
// while rowNames and axisScores may be null.
void AXISREPORT(ResultReport* report, const RunOptions& options, const OrdinationState& state,
                int32_t methodInForce, const Name8* rowNames, int32_t n, const float* axisScores,
                const float* distances, int32_t axis) {
  // / / A80 /
  WriteEmptyLines(report, 2);
  report->WriteLine(std::string_view(options.Title.data(), options.Title.size()));
  report->WriteLine("");

  WriteEndpoints(report, state, rowNames, n, axis);

  // This total describes the original matrix, not an axis, so it is printed just once, with the
  // first.
  if (axis == 1) {
    report->WriteLine("     Sum of squares of non-redundant distances");
    std::string line = "     in original matrix = ";
    AppendE(&line, state.originalSumOfSquares, 11, 6);
    report->WriteLine(line);
    WriteEmptyLines(report, 2);
  }

  WriteMethodStatistics(report, state, methodInForce);
  WriteAxisStatistics(report, state, axis);
  WriteScores(report, rowNames, n, axisScores, axis);

  // At most one axis number matches, and distances is used only in this branch.
  if (options.ResidualMatrixAxis == axis) {
    // / / 10X "RESIDUAL DISTANCE MATRIX FOR AXIS" I2 /
    WriteEmptyLines(report, 2);
    std::string line = "          RESIDUAL DISTANCE MATRIX FOR AXIS";
    AppendI(&line, axis, 2);
    report->WriteLine(line);
    report->WriteLine("");
    WriteMatrixRows(report, rowNames, n, distances, 11, 4);
  }
}

}  // namespace bcpolar
