#include "ordination_plot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace bcpolar::host {
namespace {

TEST(OrdinationPlotTest, EscapesLabelsForXml) {
  EXPECT_EQ(XmlText("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&apos;");
  EXPECT_EQ(XmlText("Sch\xC3\xB6nus"), "Sch\xC3\xB6nus");   // UTF-8 kept
  EXPECT_EQ(XmlText("Sch\xF6nus\x01"), "Sch?nus?");         // Latin-1 byte, control
  EXPECT_EQ(XmlText("\xE2\x82"), "??");                      // cut sequence
}

PlotRequest Request() {
  PlotRequest request;
  request.title = "Dune & co";
  request.percentX = "29.79";
  request.percentY = "22.90";
  request.rowLegend = "plots";
  request.columnLegend = "species";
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
  EXPECT_NE(svg.find("<g class=\"columns\">"), std::string::npos);
  EXPECT_NE(svg.find("<polygon"), std::string::npos);
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

TEST(OrdinationPlotTest, OneAxisGivesAStrip) {
  PlotRequest request = Request();
  request.axisY = 0;
  std::string svg = RenderOrdinationSvg(request);
  EXPECT_NE(svg.find("Axis 1 (29.79%"), std::string::npos);
  EXPECT_EQ(svg.find("Axis 2"), std::string::npos);
  EXPECT_NE(svg.find("rotate(-90)\">p2</text>"), std::string::npos);
}

}  // namespace
}  // namespace bcpolar::host
