/*
 * Formats the scores of a result as CSV, with rows and columns sharing one template that differs
 * only in where it finds an axis's scores. The variant with correlations first builds the plain
 * column table, then copies it line by line and extends each line. Names, scores and correlations
 * are matched by position, so their orders must agree.
 */
#include "score_tables.h"

#include <charconv>
#include <cmath>

#include "csv_table.h"

namespace bcpolar::host {

namespace {

std::string Header(size_t axes) {
  std::string text = "name";
  for (size_t a = 1; a <= axes; ++a) text += ",axis" + std::to_string(a);
  return text + "\n";
}

// Appends the float's shortest text, formatted in place.
void AppendFloat(float value, std::string* text) {
  // The shortest text of a float, sign and exponent included, fits easily in 32 characters, and
  // formatting on the stack avoids a temporary string for each cell.
  char buffer[32];
  auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (status == std::errc()) text->append(buffer, end);
}

// scoresOf(a) should return a reference to the scores of axis a. It is called for every cell, so
// returning by value would copy a whole vector each time.
template <typename ScoresOf>
std::string FormatScores(const std::vector<std::string>& names, size_t axes, bool csvSafe,
                         ScoresOf scoresOf) {
  std::string text = Header(axes);
  // An estimate to avoid regrowth, not a limit: 100 names on 3 axes reserve 100 * (12 + 48) = 6000
  // bytes beyond the header.
  text.reserve(text.size() + names.size() * (12 + 16 * axes));
  for (size_t k = 0; k < names.size(); ++k) {
    text += CsvNameField(names[k], csvSafe);
    for (size_t a = 0; a < axes; ++a) {
      const std::vector<float>& scores = scoresOf(a);
      text += ',';
      // A missing or NaN score leaves its cell empty but keeps the comma, so later axes stay in
      // their columns.
      if (k < scores.size() && !std::isnan(scores[k])) AppendFloat(scores[k], &text);
    }
    text += '\n';
  }
  return text;
}

}  // namespace

std::string FormatFloat(float value) {
  char buffer[32];
  auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return status == std::errc() ? std::string(buffer, end) : std::string();
}

std::string FormatRowScores(const Result& result, bool csvSafe) {
  return FormatScores(result.rowNames, result.axes.size(), csvSafe,
                      [&](size_t a) -> const std::vector<float>& { return result.axes[a].rowScores; });
}

std::string FormatColumnScores(const Result& result, bool csvSafe) {
  return FormatScores(result.columnNames, result.axes.size(), csvSafe,
                      [&](size_t a) -> const std::vector<float>& {
                        // The explicit return type keeps this a reference; a deduced one would
                        // copy the vector.
                        return result.axes[a].columnScores;
                      });
}

std::string FormatColumnScores(const Result& result, bool csvSafe,
                               const std::vector<AxisCorrelations>& correlations) {
  const std::string plain = FormatColumnScores(result, csvSafe);
  // Without exactly one entry per column the correlations cannot be matched to lines, so the table
  // is returned without the r and tau columns.
  if (correlations.size() != result.columnNames.size()) return plain;
  const size_t axes = result.axes.size();
  // A statistic's cell: ",value", or ",NA" when there is none.
  auto cell = [](const std::vector<float>& values, size_t a, std::string* text) {
    *text += ',';
    // Unlike a score, an infinite statistic is treated as missing here, and the gap is written out
    // as NA.
    if (a < values.size() && std::isfinite(values[a]))
      AppendFloat(values[a], text);
    else
      *text += "NA";
  };
  std::string text;
  text.reserve(plain.size() + correlations.size() * axes * 2 * 14);
  size_t line = 0, start = 0;
  for (size_t end = plain.find('\n'); end != std::string::npos; start = end + 1, end = plain.find('\n', start), ++line) {
    text.append(plain, start, end - start);
    if (line == 0) {
      for (size_t a = 1; a <= axes; ++a) text += ",r" + std::to_string(a);
      for (size_t a = 1; a <= axes; ++a) text += ",tau" + std::to_string(a);
    } else {
      const AxisCorrelations& c = correlations[line - 1];
      for (size_t a = 0; a < axes; ++a) cell(c.pearson, a, &text);
      for (size_t a = 0; a < axes; ++a) cell(c.kendall, a, &text);
    }
    text += '\n';
  }
  return text;
}

}  // namespace bcpolar::host
