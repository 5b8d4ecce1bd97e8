/*
 * Builds the strings a figure is assembled from, without keeping state. Header opens the svg
 * element and leaves it open, so the marks and a closing tag must follow it. Coordinates pass
 * through Num; TickLabel takes its decimals from the step that TickStep chose.
 */
#include "plot_style.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "figure_text.h"

namespace bcpolar::host::plot {

std::string Num(double value) {
  char buffer[400];  // the longest fixed form of a double with two decimals, with room
  // Zeroing tiny values keeps "-0.00" out. to_chars ignores the locale, so the separator stays a
  // point.
  auto [end, status] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value) < 0.005 ? 0.0 : value,
                                     std::chars_format::fixed, 2);
  return std::string(buffer, end);
}

std::string Header(double width, double height) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + Num(width) +
         "pt\" height=\"" + Num(height) + "pt\" viewBox=\"0 0 " + Num(width) + " " + Num(height) +
         "\" font-family=\"" + kFigureFontFamily + ", Helvetica, Arial, sans-serif\">\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

double TickStep(double span, int count) {
  // Span and count must be positive for the logarithm. Span 0.9 with count 5 gives raw 0.18, power
  // 0.1, fraction 1.8: a step of 0.2.
  double raw = span / count;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  double fraction = raw / power;
  return (fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10) * power;
}

std::string TickLabel(double value, double step) {
  // Step 0.2 has log10 -0.7, floored to -1: one decimal. The 1e-9 stops a logarithm a hair too low
  // from adding one.
  int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value) < step * 1e-6 ? 0.0 : value);
  return buffer;
}

std::string AxisTitle(int axis, const std::string& percent) {
  std::string title = "Axis " + std::to_string(axis);
  if (!percent.empty()) title += " (" + percent + "% of the original distance matrix)";
  return title;
}

const char* GroupColour(int group) {
  static constexpr const char* kColours[kPaletteSize] = {
      "#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000", "#B8A000"};
  // % keeps the sign, so the second reduction maps group -1 to index 7, not before the array.
  return kColours[((group % kPaletteSize) + kPaletteSize) % kPaletteSize];
}

std::string Mark(int shape, double x, double y, double r, const std::string& attributes) {
  // xy alternates x and y offsets in units of r; positive y points down.
  auto polygon = [&](std::initializer_list<double> xy) {
    std::string points;
    bool odd = false;
    for (double v : xy) {
      points += Num(odd ? y + v * r : x + v * r) + (odd ? " " : ",");
      odd = !odd;
    }
    points.pop_back();
    return "<polygon " + attributes + " points=\"" + points + "\"/>\n";
  };
  switch (((shape % kShapeCount) + kShapeCount) % kShapeCount) {
    case 1:
      return "<rect " + attributes + " x=\"" + Num(x - 0.88 * r) + "\" y=\"" + Num(y - 0.88 * r) +
             "\" width=\"" + Num(1.76 * r) + "\" height=\"" + Num(1.76 * r) + "\"/>\n";
    case 2:
      return polygon({0, -1.15, -1.05, 0.8, 1.05, 0.8});
    case 3:
      return polygon({0, -1.15, 1.05, 0, 0, 1.15, -1.05, 0});
    case 4:
      return polygon({0, 1.15, -1.05, -0.8, 1.05, -0.8});
    default:
      return "<circle " + attributes + " cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"" +
             Num(r) + "\"/>\n";
  }
}

}  // namespace bcpolar::host::plot
