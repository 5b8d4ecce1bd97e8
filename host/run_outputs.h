// Reading what a module run leaves in its directory: the summary lines of
// RESULT.TXT and the scores of the graph files; writing the scores as CSV.
#ifndef BCPOLAR_HOST_RUN_OUTPUTS_H_
#define BCPOLAR_HOST_RUN_OUTPUTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace bcpolar::host {

struct AxisSummary {
  int axis = 0;
  std::string percent;     // as the report prints it, e.g. "40.12"
  std::string cumulative;  // likewise
};

struct ReportSummary {
  std::vector<AxisSummary> axes;      // in report order
  bool completed = false;             // the closing line is present
  int axesCalculated = 0;             // from the closing line
  bool informationExhausted = false;  // extraction stopped before the requested axes
  std::string rowKind;                // from the "Ordination of" line, blanks removed
  std::string columnKind;
  int rowCount = 0;
  int columnCount = 0;
};

// Reads the per-axis percent lines, the cumulative lines and the closing
// line ("****** Calculations completed. There were N Bray-Curtis axes
// calculated ******") from the report text.
ReportSummary ParseReport(std::string_view report);

// The percent of axis `axis` ("" when the report has none).
std::string AxisPercent(const ReportSummary& summary, int axis);

struct GraphFile {
  std::string title;                       // line 1, trailing blanks removed
  std::vector<std::string> names;          // trailing blanks removed
  std::vector<std::vector<std::string>> scoreTexts;  // as written, blanks removed
  std::vector<std::vector<double>> scores;           // NaN where the field overflowed
  size_t axisCount() const { return scores.empty() ? 0 : scores[0].size(); }
};

// Parses a graph file: title, item count, then per item an 8-character
// name and 12-column scores. Returns 0, or 1 with a message.
int ParseGraphFile(std::string_view text, GraphFile* graph, std::string* error);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_RUN_OUTPUTS_H_
