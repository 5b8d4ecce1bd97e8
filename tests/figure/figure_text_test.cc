// The boxes of names are those the renderer draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "figure/rendered_boxes.h"
#include "figure_text.h"

namespace bcpolar::testing {
namespace {

TEST(FigureTextTest, MeasuredBoxHoldsTheRenderedInk) {
  for (bool italic : {false, true})
    for (const char* text : {"Achillea millefolium", "Empenigr", "19", "Sch\xC3\xB6nus", "MWmil"}) {
      host::TextExtent extent = host::MeasureFigureText(text, 10, italic);
      std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"400pt\" height=\"50pt\" "
                        "viewBox=\"0 0 400 50\"><text id=\"t\" x=\"" + std::to_string(10 + extent.origin) + "\" y=\"" + std::to_string(10 + extent.ascent) +
                        "\" font-family=\"DejaVu Sans\" font-size=\"10\"" +
                        (italic ? " font-style=\"italic\"" : "") + ">" + text + "</text></svg>";
      RenderedBox ink = RenderedBoxes(svg, {"t"})["t"];
      EXPECT_GE(ink.left, 10 - 0.05) << text;
      EXPECT_LE(ink.right, 10 + extent.width + 0.05) << text;
      EXPECT_GT(ink.right - ink.left, 0.75 * extent.width) << text;  // a measure, not a bound
      EXPECT_GE(ink.top, 10 - 0.05) << text;
      EXPECT_LE(ink.bottom, 10 + extent.height + 0.05) << text;
    }
}

}  // namespace
}  // namespace bcpolar::testing
