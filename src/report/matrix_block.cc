/*
 * Prints a square matrix as its lower triangle, diagonal included, one named row at a time.
 */
#include "report/format.h"
#include "report/result_report.h"

namespace bcpolar {

void WriteMatrixRows(ResultReport* report, const Name8* rowNames, int32_t n, const float* matrix,
                     int width, int decimals) {
  // With no matrix the caller's headings still stand, followed by no rows.
  if (matrix == nullptr || n <= 0) return;
  const Name8 blank = BlankName();
  const size_t size = static_cast<size_t>(n);
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    const Name8& name = rowNames != nullptr ? rowNames[i] : blank;
    text.clear();
    text.append(name.data(), name.size());
    text.push_back('\n');
    // Row i starts at i * size and gives i + 1 values: for n = 3 the last row reads elements 6 to
    // 8.
    AppendExponentRows(&text, matrix + i * size, i + 1, width, decimals);
    report->WriteLines(text);
  }
}

void WriteDistanceMatrixBlock(ResultReport* report, const std::array<char, 80>& title,
                              const Name8* rowNames, int32_t n, const float* distances) {
  // / / A80 / 20X "DISTANCE MATRIX" /
  report->WriteLine("");
  report->WriteLine("");
  report->WriteLine(std::string_view(title.data(), title.size()));
  report->WriteLine("                    DISTANCE MATRIX");
  report->WriteLine("");
  // Eleven columns fit six decimals without the leading zero: 0.5 prints as .500000E+00.
  WriteMatrixRows(report, rowNames, n, distances, 11, 6);
}

}  // namespace bcpolar
