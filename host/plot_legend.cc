/*
 * Sizes and draws a plot's legend as an SVG group: a white framed box with one row per entry, in
 * the order given. The drawing calls the width function itself, so a caller that asks for the
 * width beforehand, to reserve room, gets the figure the box is drawn with. Both rest on the same
 * paddings and indent, which must change together.
 */
#include "plot_legend.h"

#include <algorithm>

#include "figure_text.h"
#include "ordination_plot.h"
#include "plot_style.h"

namespace bcpolar::host::plot {

namespace {

constexpr double kLegendLine = 13;

}  // namespace

// The widest row decides. Headings and notes start at the left padding, while other rows are
// indented by 16 for their symbol. The 14 added is a padding of 7 on either side, so a widest
// symbol row of 40 gives 16 + 40 + 14 = 70. No entries give 0, without padding.
double LegendWidth(const std::vector<LegendEntry>& entries) {
  double widest = 0;
  for (const LegendEntry& e : entries) {
    double indent = e.kind == LegendEntry::kHeading || e.kind == LegendEntry::kNote ? 0 : 16;
    widest = std::max(widest, indent + MeasureFigureText(e.text, kLegendFont, e.italic,
                                                         e.kind == LegendEntry::kHeading).width);
  }
  return entries.empty() ? 0 : widest + 14;
}

std::string DrawLegend(const std::vector<LegendEntry>& entries, double left, double top) {
  if (entries.empty()) return "";
  // The 8 is 4 above and 4 below the rows: three entries give 3 * 13 + 8 = 47.
  double width = LegendWidth(entries), height = kLegendLine * entries.size() + 8;
  std::string svg = "<g class=\"legend\" font-size=\"" + Num(kLegendFont) + "\" fill=\"" +
                    kTextColour + "\">\n<rect x=\"" + Num(left) + "\" y=\"" + Num(top) +
                    "\" width=\"" + Num(width) + "\" height=\"" + Num(height) +
                    "\" fill=\"white\" stroke=\"#9a9a9a\" stroke-width=\"0.6\"/>\n";
  // y is the middle of a row, not its baseline: symbols are centred on it, and text is set lower
  // by a fraction of the font size to look centred too.
  double y = top + 4 + kLegendLine / 2;
  for (const LegendEntry& e : entries) {
    double x = left + 7, textY = y + 0.36 * kLegendFont;
    if (e.kind == LegendEntry::kHeading || e.kind == LegendEntry::kNote) {
      svg += "<text x=\"" + Num(x) + "\" y=\"" + Num(textY) + "\"" +
             (e.kind == LegendEntry::kHeading ? " font-weight=\"bold\"" : "") + ">" + XmlText(e.text) +
             "</text>\n";
    } else {
      // The arrow, from cx - 5 to cx + 5, fills x to x + 10, which leaves 6 before the text at x +
      // 16.
      double cx = x + 5;
      if (e.kind == LegendEntry::kMark)
        svg += Mark(e.shape, cx, y, 3, "fill=\"" + e.colour + "\"");
      else if (e.kind == LegendEntry::kPlus)
        svg += "<path d=\"M" + Num(cx - 3.2) + "," + Num(y) + "H" + Num(cx + 3.2) + "M" + Num(cx) + "," +
               Num(y - 3.2) + "V" + Num(y + 3.2) + "\" stroke=\"" + e.colour + "\" stroke-width=\"1.1\"/>\n";
      else if (e.kind == LegendEntry::kCross)
        svg += "<path d=\"M" + Num(cx - 3) + "," + Num(y - 3) + "L" + Num(cx + 3) + "," + Num(y + 3) +
               "M" + Num(cx - 3) + "," + Num(y + 3) + "L" + Num(cx + 3) + "," + Num(y - 3) +
               "\" stroke=\"" + e.colour + "\" stroke-width=\"1.3\"/>\n";
      else
        svg += "<path d=\"M" + Num(cx - 5) + "," + Num(y) + "L" + Num(cx + 3) + "," + Num(y) +
               "\" stroke=\"" + e.colour + "\" stroke-width=\"1\"/><path d=\"M" + Num(cx + 5) + "," +
               Num(y) + "L" + Num(cx + 1.5) + "," + Num(y - 2.2) + "L" + Num(cx + 1.5) + "," +
               Num(y + 2.2) + "Z\" fill=\"" + e.colour + "\"/>\n";
      svg += "<text x=\"" + Num(x + 16) + "\" y=\"" + Num(textY) + "\"" +
             (e.italic ? " font-style=\"italic\"" : "") + ">" + XmlText(e.text) + "</text>\n";
    }
    y += kLegendLine;
  }
  return svg + "</g>\n";
}

}  // namespace bcpolar::host::plot
