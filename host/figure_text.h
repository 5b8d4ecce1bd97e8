// Text measured the way the figure's renderer sets it: the face, size and
// slant given to the text layout engine that draws the SVG into PNG and
// PDF, so that label boxes are the boxes of the drawn letters.
#ifndef BCPOLAR_HOST_FIGURE_TEXT_H_
#define BCPOLAR_HOST_FIGURE_TEXT_H_

#include <string>
#include <thread>
#include <vector>

namespace bcpolar::host {

// The face every figure names first; Debian's fonts-dejavu-core.
constexpr const char* kFigureFontFamily = "DejaVu Sans";

// A size (user units) and style in which the figure sets text.
struct TextStyle {
  double size = 0;
  bool italic = false, bold = false;
};

struct TextExtent {
  double width = 0;   // advance width of the line
  double height = 0;  // from the top of the tallest letter to the bottom of the deepest
  double ascent = 0;  // from that top to the baseline
  double origin = 0;  // from the left of the box to where the text starts (a slanted first letter leans left)
};

// The logical extent of one line of `text` (UTF-8; shown as XmlText shows
// it) set at `size` user units in the figure face. The ink of every letter
// lies inside it (an italic overhang is added to the width). Thread-safe;
// repeated calls are cached.
TextExtent MeasureFigureText(const std::string& text, double size, bool italic, bool bold = false);

// MeasureFigureText of each of `texts`, the same extents, measured on up to
// `threads` threads (0: the CPUs the process may use) when there are
// hundreds, each thread with a layout engine of its own. Later calls of
// MeasureFigureText for them are cached.
std::vector<TextExtent> MeasureFigureTexts(const std::vector<std::string>& texts, double size, bool italic,
                                           bool bold, int threads);

// What the letters of `text` alone tell of MeasureFigureText(text, ...),
// without setting the line, when it is printable ASCII whose letters the
// face sets each as its own glyph, never replaced or joined (each letter is
// measured once per style): its `height`, and a width it has at least (the
// widest ink of one letter). False for other texts.
bool FigureTextFromLetters(const std::string& text, double size, bool italic, bool bold, double* height,
                           double* leastWidth);

// Starts the layout engine on a thread of its own while the caller goes
// on: the figure library loaded, the font configuration read, and the
// figure face loaded in each of `lineStyles` (a line set in it) and
// `letterStyles` (the letters that FigureTextFromLetters reads set in it).
// The first figure then finds the engine ready; what it measures is the
// same either way. Destroying it waits for that thread.
class FigureTextStart {
 public:
  FigureTextStart(std::vector<TextStyle> lineStyles, std::vector<TextStyle> letterStyles);
  ~FigureTextStart();
  FigureTextStart(const FigureTextStart&) = delete;
  FigureTextStart& operator=(const FigureTextStart&) = delete;

 private:
  std::thread thread_;
};

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_FIGURE_TEXT_H_
