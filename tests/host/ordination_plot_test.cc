/*
 * Checks the SVG drawing of an ordination by searching the text that is produced. Request supplies
 * a small plot that the tests alter, and Cloud supplies crowded layers. RenderOrdinationSvg
 * returns the drawing alone, while DrawOrdination also counts the points left without a name. The
 * rest covers the escaping of labels, the one-axis strip and the parsing of the label options.
 */
#include "ordination_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

namespace bcpolar::host {
namespace {

TEST(OrdinationPlotTest, EscapesLabelsForXml) {
  EXPECT_EQ(XmlText("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&apos;");
  EXPECT_EQ(XmlText("Sch\xC3\xB6nus"), "Sch\xC3\xB6nus");   // UTF-8 kept
  EXPECT_EQ(XmlText("Sch\xF6nus\x01"), "Sch?nus?");         // Latin-1 byte, control
  // Each byte that cannot be decoded gives its own question mark, so the two bytes of a cut
  // sequence give two.
  EXPECT_EQ(XmlText("\xE2\x82"), "??");                      // cut sequence
}

PlotRequest Request() {
  PlotRequest request;
  request.title = "Dune & co";
  request.percentX = "29.79";
  request.percentY = "22.90";
  request.rowLegend = "plots";
  request.columnLegend = "species";
  // The third x is not a number, so p3 has no place in the plot. The name p<1> is there to test
  // the escaping.
  request.rows = {{"p<1>", "p2", "p3"}, {0.0, 0.5, NAN}, {1.0, 0.25, 0.5}};
  request.columns = {{"Achimill"}, {0.3}, {0.6}};
  return request;
}

TEST(OrdinationPlotTest, DrawsBothLayersWithTitledAxes) {
  std::string svg = RenderOrdinationSvg(Request());
  EXPECT_NE(svg.find("Axis 1 (29.79% of the original distance matrix)"), std::string::npos);
  EXPECT_NE(svg.find("Axis 2 (22.90% of the original distance matrix)"), std::string::npos);
  EXPECT_NE(svg.find(">p&lt;1&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Dune &amp; co</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">p3</text>"), std::string::npos);  // no finite score: not drawn
  EXPECT_NE(svg.find("<g class=\"columns\""), std::string::npos);
  EXPECT_NE(svg.find("id=\"column-mark-0\""), std::string::npos);
  EXPECT_NE(svg.find("font-style=\"italic\">Achimill</text>"), std::string::npos);
  // The width follows from 6.5 inches at 72 points each: 468.
  EXPECT_NE(svg.find("width=\"468.00pt\""), std::string::npos);  // 6.5 in, in points
  // The closing tag and its newline are 7 characters long, so they have to be the very end of the
  // text.
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

TEST(OrdinationPlotTest, OneAxisGivesAStrip) {
  PlotRequest request = Request();
  // Axis 0 for y means that there is no second axis. The points then lie on one line and their
  // names are turned upright to fit beside each other.
  request.axisY = 0;
  std::string svg = RenderOrdinationSvg(request);
  EXPECT_NE(svg.find("Axis 1 (29.79%"), std::string::npos);
  EXPECT_EQ(svg.find("Axis 2"), std::string::npos);
  EXPECT_NE(svg.find("rotate(-90)\">p2</text>"), std::string::npos);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// `count` points in a tight cloud, named prefix0, prefix1, ...
PlotLayer Cloud(const std::string& prefix, size_t count, double spread, uint32_t seed) {
  PlotLayer layer;
  for (size_t k = 0; k < count; ++k) {
    layer.names.push_back(prefix + std::to_string(k));
    // A small generator of its own gives the same points on every platform. The unsigned
    // arithmetic wraps at 32 bits by definition, and the upper 16 bits are used because the low
    // bits of such a generator repeat after few steps. Dividing by 65535 gives 0 to 1, scaled by
    // spread.
    seed = seed * 1103515245u + 12345u;
    layer.x.push_back(static_cast<double>(seed >> 16) / 65535.0 * spread);
    seed = seed * 1103515245u + 12345u;
    layer.y.push_back(static_cast<double>(seed >> 16) / 65535.0 * spread);
  }
  return layer;
}

TEST(OrdinationPlotTest, LabelModesAndWhatAutoLeavesOut) {
  PlotRequest large = Request();
  large.rows = Cloud("r", 480, 1, 3);
  // The scale has to reach 20, which squeezes the other 479 row points into about a twentieth of
  // the width.
  large.rows.x[7] = 20;  // one far off, so that the rest crowd together
  large.columns = Cloud("c", 10, 1, 5);
  PlotDrawing drawing = DrawOrdination(large);
  const std::string& svg = drawing.svg;
  EXPECT_EQ(svg, RenderOrdinationSvg(large));  // same input, same bytes
  EXPECT_EQ(Count(svg, "id=\"row-mark-"), 480u);  // every point drawn
  EXPECT_EQ(Count(svg, "id=\"column-mark-"), 10u);
  size_t named = Count(svg, "id=\"row-label-") + Count(svg, "id=\"column-label-");
  // There are 480 + 10 = 490 points. Some names must be missing in this crowd, and the names drawn
  // and the names left out must add up to 490.
  EXPECT_LT(named, 490u);
  EXPECT_GT(named, 0u);
  EXPECT_EQ(drawing.unlabelled, 490u - named);
  EXPECT_EQ(svg.find("left out"), std::string::npos);  // counted, not printed on the figure

  // In this mode each name is drawn however crowded the plot is, so none is left to count.
  large.rowLabels.mode = LabelChoice::kAll;
  large.columnLabels.mode = LabelChoice::kAll;
  drawing = DrawOrdination(large);
  EXPECT_EQ(Count(drawing.svg, "id=\"row-label-") + Count(drawing.svg, "id=\"column-label-"), 490u);
  EXPECT_EQ(drawing.unlabelled, 0u);
  large.rowLabels.mode = LabelChoice::kNone;
  large.columnLabels = {LabelChoice::kTop, 3};
  drawing = DrawOrdination(large);
  EXPECT_EQ(Count(drawing.svg, "id=\"row-label-"), 0u);
  // The number is an upper bound: a name among the top 3 may still go undrawn.
  EXPECT_LE(Count(drawing.svg, "id=\"column-label-"), 3u);

  LabelChoice choice;
  std::string error;
  EXPECT_EQ(ParseLabelChoice("top:12", "--labels", &choice, &error), 0);
  EXPECT_EQ(choice.mode, LabelChoice::kTop);
  EXPECT_EQ(choice.top, 12);
  // The count after "top:" must be a whole number of at least 1 with nothing after it.
  for (const char* bad : {"top:", "top:0", "top:x", "some", "top:3x"}) {
    EXPECT_EQ(ParseLabelChoice(bad, "--labels", &choice, &error), 1) << bad;
    EXPECT_NE(error.find("valid: auto, all, none, top:N"), std::string::npos) << error;
  }
}

TEST(OrdinationPlotTest, CrowdedStripSpreadsNamesOnLeaders) {
  PlotRequest request = Request();
  request.axisY = 0;
  request.columns = {};
  // Three points share the score 0.5, so names placed straight at their points would lie on top of
  // each other.
  request.rows = {{"a", "b", "c", "d"}, {0.5, 0.5, 0.5, 0.9}, {0, 0, 0, 0}};
  std::string svg = RenderOrdinationSvg(request);
  // The captured part is the horizontal position of a name. The set drops repeats, so a size of 4
  // means that no two names share a place.
  std::regex name("translate\\(([0-9.]+),[0-9.]+\\) rotate\\(-90\\)\">[abcd]<");
  std::set<std::string> places;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), name); it != std::sregex_iterator();
       ++it)
    places.insert((*it)[1]);
  EXPECT_EQ(places.size(), 4u);
  EXPECT_NE(svg.find("<g class=\"leaders\""), std::string::npos);
}

}  // namespace
}  // namespace bcpolar::host
