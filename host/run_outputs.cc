/*
 * Turns the text that a run leaves behind back into values. Each parser splits its text into line
 * views and cuts fields at fixed columns, with Trim and ParseInt shared between them. The report
 * reader skips lines it does not know and marks the run completed when the closing line holds a
 * readable count. The graph reader is strict: it refuses a file with a message and hands over its
 * result once the listed items have parsed.
 */
#include "run_outputs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "csv_table.h"
#include "file_io.h"

namespace bcpolar::host {

namespace {

std::string Trim(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

// Succeeds when the trimmed text is one whole integer: "   12" gives 12, while "", "+5" and
// "******" fail. On those failures *value keeps what the caller put there, so a preset default
// survives.
bool ParseInt(std::string_view text, int* value) {
  std::string trimmed = Trim(text);
  auto [end, status] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), *value);
  return !trimmed.empty() && status == std::errc() && end == trimmed.data() + trimmed.size();
}

}  // namespace

ReportSummary ParseReport(std::string_view report) {
  static constexpr std::string_view kAxis = "     Axis";
  static constexpr std::string_view kExtracted = " extracted ";
  static constexpr std::string_view kOfOriginal = "% of the original distance matrix";
  static constexpr std::string_view kCumulative = "     Cumulative: ";
  static constexpr std::string_view kClosing = "****** Calculations completed. There were";
  static constexpr std::string_view kClosingEnd = " Bray-Curtis axes calculated ******";
  ReportSummary summary;
  for (std::string_view line : SplitLineViews(report)) {
    // The last field starts at column 70 and is 6 wide, so a line of 76 characters is the shortest
    // that holds them all. A count that does not parse stays 0.
    if (line.substr(0, 14) == "Ordination of " && line.size() >= 76) {
      // "Ordination of " A8 " in " A8 " space." 8X I6 " " A8 6X I6 " " A8
      summary.rowKind = Trim(line.substr(14, 8));
      summary.columnKind = Trim(line.substr(26, 8));
      ParseInt(line.substr(49, 6), &summary.rowCount);
      ParseInt(line.substr(70, 6), &summary.columnCount);
      continue;
    }
    size_t extracted = line.find(kExtracted);
    size_t ofOriginal = line.find(kOfOriginal);
    // Both phrases must be present and in this order, because the axis number lies before the
    // first and the percent between the two: "     Axis  2 extracted 15.30% of the original
    // distance matrix" gives axis 2 and "15.30".
    if (line.substr(0, kAxis.size()) == kAxis && extracted != std::string_view::npos &&
        ofOriginal != std::string_view::npos && extracted < ofOriginal) {
      AxisSummary axis;
      if (!ParseInt(line.substr(kAxis.size(), extracted - kAxis.size()), &axis.axis)) continue;
      size_t start = extracted + kExtracted.size();
      axis.percent = Trim(line.substr(start, ofOriginal - start));
      summary.axes.push_back(axis);
    } else if (line.substr(0, kCumulative.size()) == kCumulative && !summary.axes.empty()) {
      // A cumulative line names no axis, so its value goes to the axis read last; one that comes
      // before the first axis is ignored.
      std::string value = Trim(line.substr(kCumulative.size()));
      if (!value.empty() && value.back() == '%') value.pop_back();
      summary.axes.back().cumulative = value;
    } else if (line.find("All of the possible information has been extracted.") !=
               std::string_view::npos) {
      summary.informationExhausted = true;
    } else if (line.substr(0, kClosing.size()) == kClosing) {
      size_t end = line.find(kClosingEnd);
      if (end != std::string_view::npos &&
          ParseInt(line.substr(kClosing.size(), end - kClosing.size()), &summary.axesCalculated))
        summary.completed = true;
    }
  }
  return summary;
}

std::string AxisPercent(const ReportSummary& summary, int axis) {
  for (const AxisSummary& entry : summary.axes)
    if (entry.axis == axis) return entry.percent;
  return "";
}

int ParseGraphFile(std::string_view text, GraphFile* graph, std::string* error) {
  std::vector<std::string_view> lines = SplitLineViews(text);
  int count = 0;
  // A count of 0 is accepted and gives a graph with a title and no items.
  if (lines.size() < 2 || !ParseInt(lines[1], &count) || count < 0) {
    *error = "the graph file has no item count on its second line";
    return 1;
  }
  if (lines.size() < static_cast<size_t>(count) + 2) {
    *error = "the graph file holds fewer items than its count says";
    return 1;
  }
  // Filled apart from *graph, so a malformed file leaves the caller's value untouched.
  GraphFile parsed;
  parsed.title = Trim(lines[0]);
  size_t axisCount = 0;
  for (int k = 0; k < count; ++k) {
    std::string_view line = lines[static_cast<size_t>(k) + 2];
    parsed.names.push_back(Trim(line.substr(0, std::min<size_t>(8, line.size()))));
    std::vector<std::string> texts;
    std::vector<double> scores;
    // Scores start after the 8-character name: a line of 32 characters has fields at 8 and 20, so
    // two scores. The last field may be shorter than 12.
    for (size_t at = 8; at < line.size(); at += 12) {
      std::string field = Trim(line.substr(at, 12));
      double value = std::nan("");
      // Asterisks stand for a number too wide for its field. The score becomes NaN, but the text
      // is kept as written.
      if (field.find('*') == std::string::npos) {
        char* end = nullptr;
        value = std::strtod(field.c_str(), &end);
        // For an empty field strtod stops at the terminator, as it does after a full number, so
        // emptiness needs its own test.
        if (field.empty() || *end != '\0') {
          *error = "the graph file has a malformed score on line " + std::to_string(k + 3);
          return 1;
        }
      }
      texts.push_back(field);
      scores.push_back(value);
    }
    // The first item sets the number of scores for the rest, which lets GraphFile::axisCount look
    // at scores[0] alone.
    if (k == 0) axisCount = texts.size();
    if (texts.size() != axisCount) {
      *error = "the graph file's items have different numbers of scores";
      return 1;
    }
    parsed.scoreTexts.push_back(std::move(texts));
    parsed.scores.push_back(std::move(scores));
  }
  *graph = std::move(parsed);
  return 0;
}

}  // namespace bcpolar::host
