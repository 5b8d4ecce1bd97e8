// The compact SVG of a plot of many points: the same picture as the full
// form, every mark and name still there under its id, and no style on the
// elements of a mark or a name.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <regex>

#include "figure/rendered_boxes.h"
#include "figure_file.h"
#include "ordination_plot.h"
#include "support/temp_dir.h"

namespace bcpolar::testing {
namespace {

host::PlotLayer Cloud(const std::string& prefix, size_t count, uint32_t seed) {
  host::PlotLayer layer;
  for (size_t k = 0; k < count; ++k) {
    layer.names.push_back(prefix + std::to_string(k));
    seed = seed * 1103515245u + 12345u;
    layer.x.push_back(static_cast<double>(seed >> 16) / 65535.0);
    seed = seed * 1103515245u + 12345u;
    layer.y.push_back(static_cast<double>(seed >> 16) / 65535.0);
  }
  return layer;
}

size_t Count(const std::string& text, const std::regex& pattern) {
  return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern),
                                           std::sregex_iterator()));
}

class CompactSvgTest : public WorkingDirectoryTest {};

TEST_F(CompactSvgTest, ManyPointsDrawTheSamePictureWithoutPerPointStyles) {
  host::PlotRequest request;
  request.title = "many";
  request.rows = Cloud("unit", 540, 7);
  request.columns = Cloud("sp", 60, 8);
  // Two groups, so that the row marks change fill and the runs split.
  request.groups.levels = {"a", "b"};
  for (size_t k = 0; k < 540; ++k) request.groups.rowLevel.push_back(k % 7 == 0 ? 1 : 0);
  const std::string compact = host::RenderOrdinationSvg(request);
  request.compactFrom = std::numeric_limits<size_t>::max();
  const std::string full = host::RenderOrdinationSvg(request);
  EXPECT_LT(compact.size(), full.size() * 9 / 10);

  // No style on any mark or name: fill and font sit on the groups.
  const std::regex styledMark("<(circle|rect|polygon) id=\"row-mark-[0-9]+\"[^>]* fill=");
  const std::regex styledName("<text id=\"(row|column)-label-[0-9]+\"[^>]* (font-size|fill)=");
  EXPECT_EQ(Count(compact, styledMark), 0u);
  EXPECT_EQ(Count(compact, styledName), 0u);
  EXPECT_EQ(Count(full, styledMark), 540u);  // the full form keeps them
  EXPECT_GT(Count(full, styledName), 0u);

  // The renderer reads it and finds every mark under its id.
  std::map<std::string, RenderedBox> boxes = RenderedBoxes(compact, {"row-mark-", "column-mark-"});
  size_t rowMarks = 0, columnMarks = 0;
  for (const auto& [id, box] : boxes) (id.rfind("row-", 0) == 0 ? rowMarks : columnMarks)++;
  EXPECT_EQ(rowMarks, 540u);
  EXPECT_EQ(columnMarks, 60u);

  // The same pixels.
  std::string error;
  ASSERT_EQ(host::WriteFigure(compact, host::FigureFormat::kPng, 150, "compact.png", &error), 0) << error;
  ASSERT_EQ(host::WriteFigure(full, host::FigureFormat::kPng, 150, "full.png", &error), 0) << error;
  EXPECT_EQ(ReadFile("compact.png"), ReadFile("full.png"));

  // A plot of fewer points is written in full.
  request.rows = Cloud("unit", 400, 7);
  request.groups = {};
  request.compactFrom = 500;
  EXPECT_EQ(Count(host::RenderOrdinationSvg(request), styledMark), 400u);
}

}  // namespace
}  // namespace bcpolar::testing
