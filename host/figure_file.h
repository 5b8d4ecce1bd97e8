// Writing a figure: the SVG document itself, or that document rendered to
// PNG or PDF by librsvg on cairo.
#ifndef BCPOLAR_HOST_FIGURE_FILE_H_
#define BCPOLAR_HOST_FIGURE_FILE_H_

#include <string>

namespace bcpolar::host {

enum class FigureFormat { kSvg, kPng, kPdf };

// The format named by `format` ("svg", "png", "pdf"), or, when it is
// empty, by the extension of `path` (case-insensitive). Returns 0, or 1
// with a message naming the valid ones.
int ChooseFigureFormat(const std::string& path, const std::string& format, FigureFormat* chosen,
                       std::string* error);

// The usual extension of each format, with its point (".svg").
const char* FigureExtension(FigureFormat format);

// Writes `svg` (a document sized in points, as the figures are) to `path`
// in `format`: SVG as it is, PNG at `dpi` pixels per inch, PDF at its size
// in points. Returns 0, or 1 with a message; on failure no partial file is
// left at `path`.
int WriteFigure(const std::string& svg, FigureFormat format, double dpi, const std::string& path,
                std::string* error);

// The rendered size of `svg` in pixels at `dpi`, as WriteFigure would draw
// it. Returns 0, or 1 with a message.
int FigurePixelSize(const std::string& svg, double dpi, int* width, int* height, std::string* error);

}  // namespace bcpolar::host

#endif  // BCPOLAR_HOST_FIGURE_FILE_H_
