// What the figures share: the SVG pieces, the palette and mark shapes of
// groups, number formatting and tick spacing. Lengths are in points.
#ifndef BCPOLAR_HOST_PLOT_STYLE_H_
#define BCPOLAR_HOST_PLOT_STYLE_H_

#include <string>

namespace bcpolar::host::plot {

// One decimal is finer than any printer; enough for the same bytes each run.
// Two decimals as printf's "%.2f" writes them (rounded to nearest from the
// exact binary value, halves to even), and "0.00" for less than 0.005 either side.
std::string Num(double value);

// The document's opening: size in points, white background, the figure face.
std::string Header(double width, double height);

// Tick spacing of 1, 2 or 5 times a power of ten giving about `count` ticks.
double TickStep(double span, int count);
std::string TickLabel(double value, double step);

// "Axis 2 (22.90% of the original distance matrix)".
std::string AxisTitle(int axis, const std::string& percent);

// Colours that colour-blind readers tell apart (Okabe & Ito), one per
// group in turn, and the shapes that tell the groups apart in grey print.
constexpr int kPaletteSize = 8;
const char* GroupColour(int group);
constexpr int kShapeCount = 5;  // circle, square, triangle, diamond, inverted triangle

// The mark of shape `shape % kShapeCount` centred at (x, y), about 2r
// across, as an SVG element with `attributes` (id, fill, stroke).
std::string Mark(int shape, double x, double y, double r, const std::string& attributes);

// The colours of the layers without groups.
constexpr const char* kRowColour = "#0072B2";
constexpr const char* kTextColour = "#1a1a1a";
constexpr const char* kColumnColour = "#a33b20";
constexpr const char* kColumnLabelColour = "#6e2a16";
constexpr const char* kVectorColour = "#0b3c6e";

// The white edge drawn behind names so that grid, outline and leader
// lines do not run through their letters.
constexpr const char* kHalo =
    " stroke=\"white\" stroke-width=\"1.4\" stroke-linejoin=\"round\" paint-order=\"stroke\"";

}  // namespace bcpolar::host::plot

#endif  // BCPOLAR_HOST_PLOT_STYLE_H_
