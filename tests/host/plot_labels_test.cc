#include "plot_labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace bcpolar::host {
namespace {

TEST(PlotLabelsTest, TextWidthMatchesTheRenderedFace) {
  // Ink widths of these names set at 100 px by the SVG renderer in the
  // plot's first face; the estimate is of the advance, a little wider.
  struct Case {
    const char* text;
    double ink;
  };
  const Case cases[] = {{"Empenigr", 481}, {"Achimill", 383}, {"Chenalbu", 464}, {"u123", 245},
                        {"19", 119}, {"Sch\xC3\xB6nus", 416}, {"MWmil", 328}};
  for (const Case& c : cases) {
    double width = EstimatedTextWidth(c.text, 100, false);
    EXPECT_GE(width, c.ink - 5) << c.text;
    EXPECT_LE(width, c.ink * 1.03 + 10) << c.text;
  }
  EXPECT_GT(EstimatedTextWidth("Achimill", 10, true), EstimatedTextWidth("Achimill", 10, false));
  // A byte that is not UTF-8 shows as one '?', as does a cut sequence.
  EXPECT_DOUBLE_EQ(EstimatedTextWidth("a\xF6" "b", 10, false), EstimatedTextWidth("a?b", 10, false));
  EXPECT_DOUBLE_EQ(EstimatedTextWidth("\xE2\x82", 10, false), EstimatedTextWidth("??", 10, false));
}

bool Overlap(const Box& a, const Box& b) {
  return a.left < b.right - 1e-9 && b.left < a.right - 1e-9 && a.top < b.bottom - 1e-9 &&
         b.top < a.bottom - 1e-9;
}

Box MarkSquare(const LabelledMark& mark) {
  return {mark.x - mark.radius, mark.y - mark.radius, mark.x + mark.radius, mark.y + mark.radius};
}

bool Inside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

// Marks spread by a small generator; `spread` px around (cx, cy).
std::vector<LabelledMark> Cloud(size_t count, double cx, double cy, double spread, uint32_t seed) {
  std::vector<LabelledMark> marks;
  for (size_t k = 0; k < count; ++k) {
    seed = seed * 1103515245u + 12345u;
    double u = static_cast<double>(seed >> 8 & 0xFFFF) / 65535.0;
    seed = seed * 1103515245u + 12345u;
    double v = static_cast<double>(seed >> 8 & 0xFFFF) / 65535.0;
    LabelledMark mark;
    mark.x = cx + (u - 0.5) * spread;
    mark.y = cy + (v - 0.5) * spread;
    mark.radius = 3;
    mark.width = 20 + static_cast<double>(k % 4) * 8;
    mark.height = 10;
    marks.push_back(mark);
  }
  return marks;
}

bool StrictlyInside(double x, double y, const Box& box) {
  return x > box.left && x < box.right && y > box.top && y < box.bottom;
}

// No two shown names overlap, none leaves the frame, none covers a mark,
// and no leader runs through another name.
void ExpectClear(const std::vector<LabelledMark>& marks, const std::vector<PlacedLabel>& placed,
                 const Box& frame) {
  ASSERT_EQ(placed.size(), marks.size());
  for (size_t i = 0; i < placed.size(); ++i) {
    if (!placed[i].shown) continue;
    EXPECT_TRUE(Inside(placed[i].box, frame)) << i;
    EXPECT_NEAR(placed[i].box.right - placed[i].box.left, marks[i].width, 1e-9);
    for (size_t j = 0; j < marks.size(); ++j) {
      EXPECT_FALSE(Overlap(placed[i].box, MarkSquare(marks[j]))) << i << " covers mark " << j;
      if (j != i && placed[j].shown) {
        EXPECT_FALSE(Overlap(placed[i].box, placed[j].box)) << i << " and " << j;
        for (int step = 0; placed[i].leader && step <= 20; ++step) {
          double t = step / 20.0;
          EXPECT_FALSE(StrictlyInside(placed[i].fromX + t * (placed[i].toX - placed[i].fromX),
                                      placed[i].fromY + t * (placed[i].toY - placed[i].fromY),
                                      placed[j].box))
              << "leader of " << i << " through " << j;
        }
      }
    }
  }
}

TEST(PlotLabelsTest, NamesGoRightOfTheirMarkUnlessThatIsTaken) {
  const Box frame{0, 0, 400, 400};
  LabelledMark lone{100, 100, 3, 40, 10};
  LabelledMark atEdge{390, 200, 3, 40, 10};  // no room on the right
  LabelledMark lost{NAN, 50, 3, 40, 10};  // no position: no name, no harm
  std::vector<PlacedLabel> placed = PlaceLabels({lone, atEdge, lost}, frame, false);
  ASSERT_TRUE(placed[0].shown && placed[1].shown);
  EXPECT_FALSE(placed[2].shown);
  EXPECT_GT(placed[0].box.left, 103);
  EXPECT_LT(placed[0].box.left, 107);
  EXPECT_NEAR((placed[0].box.top + placed[0].box.bottom) / 2, 100, 1e-9);
  EXPECT_FALSE(placed[0].leader);
  EXPECT_LT(placed[1].box.right, 387);
  EXPECT_GT(placed[1].box.right, 383);
}

TEST(PlotLabelsTest, CrowdedMarksGetSeparateNames) {
  // A row of marks closer than their names are wide, and a loose cloud:
  // every name finds a place clear of the others and of all marks.
  const Box frame{0, 0, 600, 600};
  std::vector<LabelledMark> marks;
  for (int k = 0; k < 8; ++k) marks.push_back({200 + 12.0 * k, 300, 3, 48, 10});
  for (const LabelledMark& mark : Cloud(30, 300, 150, 200, 7)) marks.push_back(mark);
  std::vector<PlacedLabel> placed = PlaceLabels(marks, frame, false);
  for (size_t k = 0; k < placed.size(); ++k) EXPECT_TRUE(placed[k].shown) << k;
  ExpectClear(marks, placed, frame);
  for (size_t k = 0; k < placed.size(); ++k) {
    if (!placed[k].leader) continue;
    // A leader runs from just outside its mark to the edge of its name.
    const PlacedLabel& p = placed[k];
    EXPECT_NEAR(std::hypot(p.fromX - marks[k].x, p.fromY - marks[k].y), marks[k].radius + 1, 1e-6);
    Box near = {p.box.left - 1.01, p.box.top - 1.01, p.box.right + 1.01, p.box.bottom + 1.01};
    EXPECT_TRUE(p.toX >= near.left && p.toX <= near.right && p.toY >= near.top &&
                p.toY <= near.bottom);
  }
}

TEST(PlotLabelsTest, DenseCloudLeavesNamesOutButKeepsThoseThatMustShow) {
  const Box frame{0, 0, 500, 500};
  std::vector<LabelledMark> marks = Cloud(400, 250, 250, 160, 11);
  for (size_t k = 0; k < 6; ++k) {
    marks[k].mustShow = true;
    marks[k].group = 0;
  }
  for (size_t k = 6; k < marks.size(); ++k) marks[k].group = 1;
  std::vector<PlacedLabel> placed = PlaceLabels(marks, frame, true);
  size_t shown = 0;
  for (const PlacedLabel& p : placed) shown += p.shown;
  EXPECT_GT(shown, 20u);
  EXPECT_LT(shown, marks.size());
  for (size_t k = 0; k < 6; ++k) EXPECT_TRUE(placed[k].shown) << k;
  // Names never overlap one another; names that were free to go are clear
  // of the marks too.
  std::vector<LabelledMark> free(marks.begin() + 6, marks.end());
  std::vector<PlacedLabel> freePlaced(placed.begin() + 6, placed.end());
  ExpectClear(free, freePlaced, frame);
  for (size_t i = 0; i < 6; ++i)
    for (size_t j = 0; j < placed.size(); ++j)
      if (j != i && placed[j].shown) {
        EXPECT_FALSE(Overlap(placed[i].box, placed[j].box));
      }
}

TEST(PlotLabelsTest, NamesMeasuredLaterArePlacedAsNamesMeasuredFirst) {
  // A dense cloud with a few names that must show and marks of all sizes:
  // names whose width comes only when asked (a lower bound of it given, or
  // none) go where they go when every width is given first, and only those
  // that may find a place are asked for. A height that comes back other
  // than given has every name measured.
  const Box frame{0, 0, 500, 500};
  std::vector<LabelledMark> marks = Cloud(500, 250, 250, 65, 23);
  for (size_t k = 0; k < marks.size(); ++k) {
    marks[k].width = 6 + static_cast<double>(k * 7 % 40);
    marks[k].height = k % 5 == 0 ? 11 : 9.5;
    marks[k].mustShow = k < 4;
    marks[k].named = k % 11 != 3;
  }
  marks.push_back({495, 250, 3, 30, 9.5});  // its names' places all but outside the frame
  for (bool mayDrop : {true, false})
    for (bool heightAsGiven : {true, false}) {
      const std::vector<PlacedLabel> first = PlaceLabels(marks, frame, mayDrop, {{100, 100, 400, 380}}, 3);
      std::vector<LabelledMark> later = marks;
      for (size_t k = 0; k < later.size(); ++k)  // at least a part of the width, or nothing known
        later[k].widthLater = true, later[k].width = k % 3 == 0 ? -1 : marks[k].width * (k % 3) / 2.0 - 0.5;
      size_t asked = 0, calls = 0;
      MeasureNames measure = [&](const std::vector<size_t>& which) {
        ++calls;
        asked += which.size();
        std::vector<std::pair<double, double>> sizes;
        for (size_t k : which) sizes.emplace_back(marks[k].width, marks[k].height + (heightAsGiven ? 0 : 0.5));
        return sizes;
      };
      const std::vector<PlacedLabel> placed =
          PlaceLabels(later, frame, mayDrop, {{100, 100, 400, 380}}, 3, {}, measure);
      std::vector<LabelledMark> expectedMarks = marks;
      if (!heightAsGiven)
        for (LabelledMark& mark : expectedMarks) mark.height += 0.5;
      const std::vector<PlacedLabel> expected =
          heightAsGiven ? first : PlaceLabels(expectedMarks, frame, mayDrop, {{100, 100, 400, 380}}, 3);
      ASSERT_EQ(placed.size(), expected.size());
      size_t shown = 0;
      for (size_t k = 0; k < placed.size(); ++k) {
        shown += placed[k].shown;
        ASSERT_EQ(placed[k].shown, expected[k].shown) << k;
        EXPECT_EQ(placed[k].leader, expected[k].leader) << k;
        EXPECT_EQ(placed[k].box.left, expected[k].box.left) << k;
        EXPECT_EQ(placed[k].box.top, expected[k].box.top) << k;
        EXPECT_EQ(placed[k].box.right, expected[k].box.right) << k;
        EXPECT_EQ(placed[k].toX, expected[k].toX) << k;
      }
      EXPECT_GT(shown, 10u) << asked;
      if (mayDrop && heightAsGiven) {
        EXPECT_LT(asked, marks.size() / 2);
        EXPECT_GT(asked, shown - 1);
      }
      if (!heightAsGiven) EXPECT_EQ(calls, 2u);
    }
}

TEST(PlotLabelsTest, ANameThatTouchesTheMarksBesideItIsClearOfThem) {
  // A lattice of 300 marks (a crowd, which is looked up through the
  // squares its marks cover), each name's place to the right of its mark
  // touching, clearance and all, the box of the next mark in the row: the
  // boxes only meet at an edge, so every name goes right of its mark.
  const Box frame{0, 0, 600, 640};
  std::vector<LabelledMark> marks;
  for (int row = 0; row < 15; ++row)
    for (int column = 0; column < 20; ++column) marks.push_back({10.0 + 28 * column, 20.0 + 40 * row, 2, 20, 8});
  const std::vector<PlacedLabel> placed = PlaceLabels(marks, frame, true);
  for (size_t k = 0; k < marks.size(); ++k) {
    ASSERT_TRUE(placed[k].shown) << k;
    EXPECT_FALSE(placed[k].leader) << k;
    EXPECT_EQ(placed[k].box.left, marks[k].x + 4) << k;
    EXPECT_EQ(placed[k].box.top, marks[k].y - 4) << k;
  }
}

TEST(PlotLabelsTest, CoincidentMarksStillGetEveryName) {
  // Identical scores: in a small plot every name is shown, each in its own
  // place around the mark, none on it.
  std::vector<LabelledMark> marks(12, LabelledMark{200, 200, 3, 24, 10});
  std::vector<PlacedLabel> placed = PlaceLabels(marks, {0, 0, 400, 400}, false);
  for (size_t i = 0; i < placed.size(); ++i) {
    EXPECT_TRUE(placed[i].shown);
    EXPECT_FALSE(Overlap(placed[i].box, MarkSquare(marks[i])));
    for (size_t j = 0; j < i; ++j)
      EXPECT_FALSE(placed[i].box.left == placed[j].box.left && placed[i].box.top == placed[j].box.top)
          << i << " on " << j;
  }
}

TEST(PlotLabelsTest, SpreadAlongLineKeepsOrderAndSpacing) {
  struct Case {
    const char* label;
    std::vector<double> positions;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"apart: unchanged", {50, 10, 30}, {50, 10, 30}},
      {"pile: centred on it", {100, 100, 100}, {90, 100, 110}},
      {"pile at the low end", {0, 0, 0}, {0, 10, 20}},
      {"pile at the high end", {200, 199, 200}, {190, 180, 200}},
      {"not finite: left out", {NAN, 60, INFINITY}, {NAN, 60, NAN}},
  };
  for (const Case& c : cases) {
    std::vector<double> spread = SpreadAlongLine(c.positions, 10, 0, 200);
    ASSERT_EQ(spread.size(), c.expected.size()) << c.label;
    for (size_t k = 0; k < spread.size(); ++k) {
      if (std::isnan(c.expected[k]))
        EXPECT_TRUE(std::isnan(spread[k])) << c.label << " " << k;
      else
        EXPECT_NEAR(spread[k], c.expected[k], 1e-9) << c.label << " " << k;
    }
  }
}

TEST(PlotLabelsTest, SpreadAlongLineLeavesOutWhatCannotFit) {
  std::vector<double> positions;
  for (int k = 0; k < 60; ++k) positions.push_back(50 + (k % 20) * 0.5);
  std::vector<double> spread = SpreadAlongLine(positions, 10, 0, 200);
  std::vector<double> kept;
  for (double x : spread)
    if (!std::isnan(x)) kept.push_back(x);
  EXPECT_GT(kept.size(), 3u);
  EXPECT_LE(kept.size(), 21u);
  std::sort(kept.begin(), kept.end());
  for (size_t k = 0; k < kept.size(); ++k) {
    EXPECT_GE(kept[k], 0);
    EXPECT_LE(kept[k], 200);
    if (k > 0) {
      EXPECT_GE(kept[k] - kept[k - 1], 10 - 1e-9);
    }
  }
}

}  // namespace
}  // namespace bcpolar::host
