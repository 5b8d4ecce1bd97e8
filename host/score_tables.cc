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

template <typename ScoresOf>
std::string FormatScores(const std::vector<std::string>& names, size_t axes, bool csvSafe,
                         ScoresOf scoresOf) {
  std::string text = Header(axes);
  for (size_t k = 0; k < names.size(); ++k) {
    text += CsvNameField(names[k], csvSafe);
    for (size_t a = 0; a < axes; ++a) {
      const std::vector<float>& scores = scoresOf(a);
      text += ',';
      if (k < scores.size() && !std::isnan(scores[k])) text += FormatFloat(scores[k]);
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
                        return result.axes[a].columnScores;
                      });
}

}  // namespace bcpolar::host
