#include "figure_file.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cctype>
#include <cmath>

#include "file_io.h"

namespace bcpolar::host {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Parses the document; returns null with a message on failure.
RsvgHandle* Parse(const std::string& svg, double dpi, std::string* error) {
  GError* failure = nullptr;
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &failure);
  if (!handle) {
    *error = std::string("the figure could not be rendered: ") + (failure ? failure->message : "invalid SVG");
    if (failure) g_error_free(failure);
    return nullptr;
  }
  rsvg_handle_set_dpi(handle, dpi);
  return handle;
}

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

bool Render(RsvgHandle* handle, cairo_surface_t* surface, double width, double height,
            std::string* error) {
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport = {0, 0, width, height};
  GError* failure = nullptr;
  bool ok = rsvg_handle_render_document(handle, cr, &viewport, &failure);
  if (!ok) {
    *error = std::string("the figure could not be rendered: ") + (failure ? failure->message : "");
    if (failure) g_error_free(failure);
  }
  cairo_destroy(cr);
  return ok;
}

}  // namespace

int ChooseFigureFormat(const std::string& path, const std::string& format, FigureFormat* chosen,
                       std::string* error) {
  std::string name = Lower(format);
  if (name.empty()) {
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of("/\\");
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
  RsvgHandle* handle = Parse(svg, dpi, error);
  if (!handle) return 1;
  double w = 0, h = 0;
  bool known = rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h);
  g_object_unref(handle);
  if (!known || !(w > 0) || !(h > 0)) {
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
  if (format == FigureFormat::kPng && static_cast<double>(width) * height > 400e6) {
    *error = "the PNG would have " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels; lower --dpi or the figure size";
    return 1;
  }
  RsvgHandle* handle = Parse(svg, renderDpi, error);
  if (!handle) return 1;
  std::string bytes;
  cairo_surface_t* surface = nullptr;
  if (format == FigureFormat::kPng) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  } else {
    surface = cairo_pdf_surface_create_for_stream(AppendBytes, &bytes, width, height);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "bcpolar");
  }
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  if (!ok) *error = "cannot make a drawing surface of " + std::to_string(width) + " x " +
                    std::to_string(height);
  if (ok) ok = Render(handle, surface, width, height, error);
  if (ok && format == FigureFormat::kPng) {
    ok = cairo_surface_write_to_png_stream(surface, AppendBytes, &bytes) == CAIRO_STATUS_SUCCESS;
    if (!ok) *error = "the PNG could not be encoded";
  }
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (!ok) return 1;
  return WriteWholeFile(path, bytes, error);
}

}  // namespace bcpolar::host
