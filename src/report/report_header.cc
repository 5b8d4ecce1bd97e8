/*
 * Prints the head of the report from one ReportHeaderInput. WriteReportHeader passes the report to
 * one block writer after another; each builds its lines in a local string and hands them over
 * complete, so the order of the calls is the order on the page. Option codes become words through
 * tables indexed from 1, and a code outside its table is printed as a number.
 */
#include "report/format.h"
#include "report/result_report.h"

namespace bcpolar {

namespace {

// The measures' names as the report shows them, measure 1 first.
constexpr const char* kDistanceMeasureTexts[] = {
    "Sorensen (Bray & Curtis)", "Relative Sorensen", "Jaccard",     "Euclidean (Pythagorean)",
    "Relative Euclidean",       "Correlation",       "Chi-square", "Squared Euclidean"};
// Shared by the minimized distance, the projection and the residual options, so a change to an
// entry shows in all three lines.
constexpr const char* kGeometryTexts[] = {"Euclidean", "City-block"};
// The position is the option code: WriteOptionsBlock tests for 3, so reordering the entries would
// part the text from that test.
constexpr const char* kEndpointMethodTexts[] = {"Original", "Var.-Regression",
                                                "Minimum Deviation", "Subjective ends"};

constexpr int kDistanceMeasureWidth = 30;
constexpr int kOptionTextWidth = 18;

// Appends the display text of `value` from `texts` (indexed from 1), padded
// with blanks to `width`. A value outside the table shows the number
// itself, right-aligned in the same width: such values reach the header
// unchecked and the reader should see what was asked for.
template <size_t kCount>
void AppendOptionText(std::string* line, const char* const (&texts)[kCount], int32_t value,
                      int width) {
  // The lower bound is what stops 0, which would pass the size comparison and read texts[-1].
  if (value >= 1 && static_cast<size_t>(value) <= kCount) {
    std::string_view text = texts[value - 1];
    // Text longer than the field is cut, shorter text is filled up: "Jaccard" in 30 columns gets
    // 23 blanks after it.
    line->append(text.substr(0, static_cast<size_t>(width)));
    if (text.size() < static_cast<size_t>(width))
      line->append(static_cast<size_t>(width) - text.size(), ' ');
  } else {
    AppendI(line, value, width);
  }
}

// The view points into `name` and owns nothing, so the name must outlive it.
std::string_view NameText(const Name8& name) { return std::string_view(name.data(), name.size()); }

void WriteBanner(ResultReport* report) {
  // / / / 27("*") " Bray-Curtis Ordination " 27("*")
  report->WriteLine("");
  report->WriteLine("");
  report->WriteLine("");
  // The stars and the 24 characters between them make a line of 78 columns.
  std::string line(27, '*');
  line += " Bray-Curtis Ordination ";
  line.append(27, '*');
  report->WriteLine(line);
}

void WriteTitle(ResultReport* report, const RunOptions& options) {
  // / A80
  report->WriteLine("");
  std::string line;
  AppendA(&line, std::string_view(options.Title.data(), options.Title.size()), 80);
  report->WriteLine(line);
}

void WriteMatrixLine(ResultReport* report, const ReportHeaderInput& input) {
  // / "Ordination of " A8 " in " A8 " space." 8X I6 " " A8 6X I6 " " A8
  report->WriteLine("");
  std::string line = "Ordination of ";
  AppendA(&line, NameText(input.AROWS), 8);
  line += " in ";
  AppendA(&line, NameText(input.ACOLS), 8);
  line += " space.";
  AppendX(&line, 8);
  // Counts are right-aligned in six columns; one of seven digits shows as asterisks.
  AppendI(&line, input.rowCount, 6);
  line += " ";
  AppendA(&line, NameText(input.AROWS), 8);
  AppendX(&line, 6);
  AppendI(&line, input.columnCount, 6);
  line += " ";
  AppendA(&line, NameText(input.ACOLS), 8);
  report->WriteLine(line);
}

void WriteOptionsBlock(ResultReport* report, const RunOptions& options, const char* measureText) {
  report->WriteLine("");
  report->WriteLine("          The following options were selected:");
  report->WriteLine("");

  std::string line = "      Distance measure = ";
  // Only null falls back to the option code; an empty text counts as given and prints 30 blanks.
  if (measureText != nullptr) {
    std::string_view text = measureText;
    line.append(text.substr(0, kDistanceMeasureWidth));
    if (text.size() < static_cast<size_t>(kDistanceMeasureWidth))
      line.append(static_cast<size_t>(kDistanceMeasureWidth) - text.size(), ' ');
  } else {
    AppendOptionText(&line, kDistanceMeasureTexts, options.DistanceMeasure, kDistanceMeasureWidth);
  }
  report->WriteLine(line);

  line = "      Endpoint selection = ";
  AppendOptionText(&line, kEndpointMethodTexts, options.EndpointMethod, kOptionTextWidth);
  report->WriteLine(line);

  // Zero means no second method takes over, so the line is left out; otherwise SubjectiveAxes
  // tells after how many axes the change comes.
  if (options.LaterEndpointMethod != 0) {
    line = "      Endpoint selection for axes after";
    AppendI(&line, options.SubjectiveAxes, 2);
    line += " = ";
    AppendOptionText(&line, kEndpointMethodTexts, options.LaterEndpointMethod, kOptionTextWidth);
    report->WriteLine(line);
  }

  // Code 3 is "Minimum Deviation". The empty line belongs to this branch, so with other methods
  // the projection line follows directly.
  if (options.EndpointMethod == 3) {
    line = "      Distance minimized = ";
    AppendOptionText(&line, kGeometryTexts, options.DistanceMinimized, kOptionTextWidth);
    report->WriteLine(line);
    report->WriteLine("");
  }

  line = "      Projection geometry = ";
  AppendOptionText(&line, kGeometryTexts, options.ProjectionGeometry, kOptionTextWidth);
  report->WriteLine(line);

  line = "      Calculation of residuals = ";
  AppendOptionText(&line, kGeometryTexts, options.ResidualGeometry, kOptionTextWidth);
  report->WriteLine(line);
}

void WriteOutputOptions(ResultReport* report, const RunOptions& options) {
  report->WriteLine("");
  report->WriteLine("");
  report->WriteLine("          Output options selected:");
  report->WriteLine("");

  std::string line = "  ";
  // The star marks a selected option; the label is printed either way, and any code but 2 leaves a
  // blank in the star's column.
  line += options.WriteDistanceMatrix == 2 ? "*" : " ";
  line += "   Write distance matrix";
  report->WriteLine(line);

  line = "  *   Write axes 1 through";
  AppendI(&line, options.NumberOfAxes, 2);
  report->WriteLine(line);

  // A positive value is the axis number itself. The other branch indents by six blanks, so that
  // its text lines up with the starred lines.
  if (options.ResidualMatrixAxis > 0) {
    line = "  *   Write residual distance matrix for axis";
    AppendI(&line, options.ResidualMatrixAxis, 2);
    report->WriteLine(line);
  } else {
    report->WriteLine("      Write no residual distance matrix");
  }
}

}  // namespace

// Returns static text that the caller must not free. The bound 8 is the table's length and has to
// change with it.
const char* DistanceMeasureText(int32_t measure) {
  return measure >= 1 && measure <= 8 ? kDistanceMeasureTexts[measure - 1] : "";
}

// `input.options` is dereferenced unchecked and must not be null. The time comes from the input,
// so the header never reads the clock itself.
void WriteReportHeader(ResultReport* report, const ReportHeaderInput& input) {
  const RunOptions& options = *input.options;
  WriteBanner(report);
  DATELINE(report, options, input.time);
  WriteTitle(report, options);
  WriteMatrixLine(report, input);
  WriteOptionsBlock(report, options, input.measureText);
  WriteOutputOptions(report, options);
}

}  // namespace bcpolar
