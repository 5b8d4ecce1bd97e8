/*
 * Turns a finished SVG document into a file in one of three formats. SVG text goes straight to
 * disk, while PNG and PDF pass through the figure library, which first measures the document and
 * then renders it into a byte string in memory. Writing starts only once those bytes are complete,
 * so a failed rendering does not touch the output path.
 */
#include "figure_file.h"

#include <cctype>
#include <cmath>

#include "figure_library.h"
#include "file_io.h"

namespace bcpolar::host {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int ChooseFigureFormat(const std::string& path, const std::string& format, FigureFormat* chosen,
                       std::string* error) {
  // An explicit format wins over the extension: plot.png with format "pdf" is written as a PDF.
  std::string name = Lower(format);
  if (name.empty()) {
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of("/\\");
    // A dot counts only after the last separator: out.d/plot has its dot at 3 and its slash at 5,
    // so it has no extension and is refused.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
      name = Lower(path.substr(dot + 1));
    if (name != "svg" && name != "png" && name != "pdf") {
      *error = "cannot tell the figure format from \"" + path +
               "\"; end the name with .svg, .png or .pdf, or give --format svg|png|pdf";
      return 1;
    }
  }
  if (name == "svg") {
    *chosen = FigureFormat::kSvg;
  } else if (name == "png") {
    *chosen = FigureFormat::kPng;
  } else if (name == "pdf") {
    *chosen = FigureFormat::kPdf;
  } else {
    *error = "invalid --format \"" + format + "\"; valid: svg, png, pdf";
    return 1;
  }
  return 0;
}

const char* FigureExtension(FigureFormat format) {
  return format == FigureFormat::kPng ? ".png" : format == FigureFormat::kPdf ? ".pdf" : ".svg";
}

int FigurePixelSize(const std::string& svg, double dpi, int* width, int* height, std::string* error) {
  const FigureLibrary* library = LoadedFigureLibrary(error);
  if (library == nullptr) return 1;
  double w = 0, h = 0;
  if (library->pixelSize(svg, dpi, &w, &h, error) != 0) return 1;
  // Written as negations so that NaN is refused too, along with the 0 x 0 the library reports for
  // a document without a known size.
  if (!(w > 0) || !(h > 0)) {
    *error = "the figure has no size";
    return 1;
  }
  *width = static_cast<int>(std::lround(w));
  *height = static_cast<int>(std::lround(h));
  return 0;
}

int WriteFigure(const std::string& svg, FigureFormat format, double dpi, const std::string& path,
                std::string* error) {
  if (format == FigureFormat::kSvg) return WriteWholeFile(path, svg, error);
  if (!(dpi >= 10 && dpi <= 2400)) {
    *error = "invalid --dpi; valid: 10 to 2400 pixels per inch";
    return 1;
  }
  // PDF pages are measured in points: render at 72 units per inch.
  double renderDpi = format == FigureFormat::kPdf ? 72 : dpi;
  int width = 0, height = 0;
  if (FigurePixelSize(svg, renderDpi, &width, &height, error) != 0) return 1;
  // Multiplied as double because the product of two int sides can overflow. A page of 612 x 792
  // points at 300 dpi gives 2550 x 3300, about 8.4 million pixels.
  if (format == FigureFormat::kPng && static_cast<double>(width) * height > 400e6) {
    *error = "the PNG would have " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels; lower --dpi or the figure size";
    return 1;
  }
  std::string bytes;
  // The pointer is not null here: FigurePixelSize has already succeeded with the same library,
  // which stays loaded.
  if (LoadedFigureLibrary(error)->render(svg, format == FigureFormat::kPdf, renderDpi, width, height, &bytes,
                                         error) != 0)
    return 1;
  return WriteWholeFile(path, bytes, error);
}

}  // namespace bcpolar::host
