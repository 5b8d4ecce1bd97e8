// ordination.svg: well-formed, rendered by a real SVG renderer, not blank,
// with the column scores as a second layer; `bcpolar plot` redraws it.
#include <gtest/gtest.h>

#include "e2e/cli_process.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

class PlotTest : public WorkingDirectoryTest {
 protected:
  // Renders `svg` on white; fails the test when the renderer refuses it.
  Picture Render(const std::string& svg) {
    CliResult render = RunProgram("/usr/bin/rsvg-convert", {"-b", "white", "-o", "plot.png", svg});
    EXPECT_EQ(render.status, 0) << "rsvg-convert (Debian librsvg2-bin) failed: " << render.err;
    Picture picture;
    EXPECT_TRUE(DecodePng("plot.png", &picture));
    return picture;
  }
};

// Colours of the two layers: sample units blue, column scores brick red.
// A few marks of a layer cover some tens of pixels; the drawing as a whole
// (frame, ticks, titles, marks, labels) at least a percent of the picture.
bool HasRowMarks(const Picture& p) { return CountOfColour(p, 0x00, 0x72, 0xb2, 40) >= 40; }
bool HasColumnMarks(const Picture& p) { return CountOfColour(p, 0xa3, 0x3b, 0x20, 40) >= 40; }
bool IsDrawnOn(const Picture& p) {
  size_t pixels = p.rgb.size() / 3;
  return pixels > 0 && pixels - CountOfColour(p, 255, 255, 255, 8) > pixels / 100;
}

TEST_F(PlotTest, RealDataPlotRendersWithBothLayers) {
  CliResult run = RunCli({"run", BCPOLAR_SOURCE_DIR "/examples/dune.csv", "-o", "dune",
                          "--column-scores"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string svg = ReadFile("dune/ordination.svg");
  EXPECT_NE(svg.find("Axis 1 ("), std::string::npos);
  EXPECT_NE(svg.find("% of the original distance matrix)"), std::string::npos);
  EXPECT_NE(svg.find("id=\"column-label-"), std::string::npos);
  Picture picture = Render("dune/ordination.svg");
  EXPECT_GT(picture.width, 400u);
  EXPECT_TRUE(IsDrawnOn(picture));
  EXPECT_TRUE(HasRowMarks(picture));
  EXPECT_TRUE(HasColumnMarks(picture));

  // Redrawn on other axes, into another file.
  CliResult plot = RunCli({"plot", "dune", "-o", "axes13.svg", "--plot-axes", "1,3"});
  ASSERT_EQ(plot.status, 0) << plot.err;
  EXPECT_NE(ReadFile("axes13.svg").find("Axis 3 ("), std::string::npos);
  EXPECT_TRUE(IsDrawnOn(Render("axes13.svg")));
  CliResult beyond = RunCli({"plot", "dune", "--plot-axes", "2,4"});
  EXPECT_EQ(beyond.status, 2);
  EXPECT_NE(beyond.err.find("the run has 3 axes"), std::string::npos) << beyond.err;
}

TEST_F(PlotTest, OneAxisGivesAStripPlot) {
  WriteFile("t.csv", ",a,b,c\np1,1,2,0\np2,0,3,1\np3,4,0,2\np4,2,2,2\n");
  CliResult run = RunCli({"run", "t.csv", "-o", "out", "--axes", "1", "--column-scores"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string svg = ReadFile("out/ordination.svg");
  EXPECT_NE(svg.find("Axis 1 ("), std::string::npos);
  EXPECT_EQ(svg.find("Axis 2"), std::string::npos);
  Picture picture = Render("out/ordination.svg");
  EXPECT_TRUE(HasRowMarks(picture));
  EXPECT_TRUE(HasColumnMarks(picture));

  ASSERT_EQ(RunCli({"run", "t.csv", "-o", "rows-only", "--axes", "1"}).status, 0);
  EXPECT_FALSE(HasColumnMarks(Render("rows-only/ordination.svg")));
}

TEST_F(PlotTest, FiveHundredPointsAndAwkwardNamesRender) {
  // Names that need escaping, and UTF-8 of two and four bytes.
  std::string csv = ",\"A&B\",<c>,Sch\xC3\xB6nus,x\xF0\x9F\x8C\xBFy";
  for (int j = 0; j < 8; ++j) csv += ",s" + std::to_string(j);
  csv += "\n";
  uint32_t seed = 12345;
  for (int i = 0; i < 500; ++i) {
    csv += "u" + std::to_string(i);
    for (int j = 0; j < 12; ++j) {
      seed = seed * 1103515245u + 12345u;
      csv += "," + std::to_string(1 + (seed >> 16) % 9);
    }
    csv += "\n";
  }
  WriteFile("many.csv", csv);
  CliResult run = RunCli({"run", "many.csv", "-o", "out", "--column-scores"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Every name shown when asked, escaped for XML.
  ASSERT_EQ(RunCli({"plot", "out", "-o", "all.svg", "--column-labels", "all"}).status, 0);
  std::string svg = ReadFile("all.svg");
  EXPECT_NE(svg.find(">A&amp;B</text>"), std::string::npos);
  EXPECT_NE(svg.find(">&lt;c&gt;</text>"), std::string::npos);
  EXPECT_TRUE(IsDrawnOn(Render("all.svg")));
  Picture picture = Render("out/ordination.svg");
  EXPECT_TRUE(IsDrawnOn(picture));
  EXPECT_TRUE(HasRowMarks(picture));
  EXPECT_TRUE(HasColumnMarks(picture));
}

}  // namespace
}  // namespace bcpolar::testing
