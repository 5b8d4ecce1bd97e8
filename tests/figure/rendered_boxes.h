// Where the renderer draws the elements of a figure: librsvg's boxes of
// the ink of elements named by id, in the document's user units (points).
#ifndef BCPOLAR_TESTS_FIGURE_RENDERED_BOXES_H_
#define BCPOLAR_TESTS_FIGURE_RENDERED_BOXES_H_

#include <map>
#include <string>
#include <vector>

namespace bcpolar::testing {

struct RenderedBox {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// The box of every element of `svg` whose id starts with one of
// `prefixes`, keyed by id, as librsvg renders it at 300 dpi: the ink of a
// text element, the outline of a shape grown by its stroke. Elements that
// draw nothing are left out.
std::map<std::string, RenderedBox> RenderedBoxes(const std::string& svg,
                                                 const std::vector<std::string>& prefixes);

// Whether two boxes share more than `tolerance` in both directions.
bool BoxesOverlap(const RenderedBox& a, const RenderedBox& b, double tolerance);

}  // namespace bcpolar::testing

#endif  // BCPOLAR_TESTS_FIGURE_RENDERED_BOXES_H_
