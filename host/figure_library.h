// The figure library, lib/libbcpolar_figure.so: the text layout engine
// (pango) that measures the names of a figure, and the renderer (librsvg
// on cairo) that draws an SVG document into PNG or PDF. It is loaded when
// a figure is first needed, or ahead of that on a thread of its own, so
// that the program does not load those libraries and the many they need
// at every start. Built by the same compiler as the program, it takes and
// gives the program's own types.
#ifndef BCPOLAR_HOST_FIGURE_LIBRARY_H_
#define BCPOLAR_HOST_FIGURE_LIBRARY_H_

#include <string>

namespace bcpolar::host {

// Units per user unit of the boxes below (the layout engine's own scale).
constexpr int kFigureLayoutScale = 1024;

// Where one line of text lies when set, in layout units, y growing down
// from the top of the layout.
struct LaidOutLine {
  int inkX = 0, inkY = 0, inkWidth = 0, inkHeight = 0;
  int logicalX = 0, logicalY = 0, logicalWidth = 0, logicalHeight = 0;
  int baseline = 0;
};

// What the library does. A layout engine is used by one thread at a time;
// each lives as long as the process.
struct FigureLibrary {
  // A new layout engine: a font map at 72 units per inch, so that a size
  // in user units is the size the SVG renderer sets, with glyphs placed at
  // fractions of a unit and no hinting.
  void* (*newLayoutEngine)();
  // Sets `text` (UTF-8, the letters as shown) at `size` user units in the
  // figure face, in the style given.
  LaidOutLine (*setLine)(void* engine, const std::string& text, double size, bool italic, bool bold);
  // For each printable ASCII letter (0x20 to 0x7E), whether the first face
  // of the style sets it as a glyph of its own that no substitution the
  // shaper applies unasked (ligatures, contextual forms) may take. All
  // false when the face cannot be loaded.
  void (*ownGlyphs)(void* engine, double size, bool italic, bool bold, bool known[95]);
  // The rendered size of `svg` in pixels at `dpi`. Returns 0, or 1 with a
  // message.
  int (*pixelSize)(const std::string& svg, double dpi, double* width, double* height, std::string* error);
  // `svg` drawn on a `width` x `height` surface at `dpi`: PNG bytes, or
  // with `pdf` a PDF page. Returns 0, or 1 with a message.
  int (*render)(const std::string& svg, bool pdf, double dpi, int width, int height, std::string* bytes,
                std::string* error);
};

// The library's one export: its functions.
using FigureLibraryEntry = const FigureLibrary* (*)();
constexpr const char* kFigureLibraryEntryName = "BcpolarFigureLibrary";

// The path the library is loaded from: lib/ beside the program's bin/.
std::string FigureLibraryPath();

// The library, loaded on the first call (later calls wait for it); null
// with a message naming it and how to do without it when it cannot be
// loaded. Thread-safe.
const FigureLibrary* LoadedFigureLibrary(std::string* error);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_FIGURE_LIBRARY_H_
