// The figure library's functions (figure_library.h): the text layout
// engine and the renderer, and the one export that hands them out.
#include <cairo-pdf.h>
#include <cairo.h>
#include <hb-ot.h>
#include <hb.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>

#include <exception>
#include <map>
#include <new>
#include <string>
#include <tuple>

#include "figure_library.h"
#include "figure_text.h"

namespace bcpolar::host {

namespace {

// SetLine copies pango's numbers into LaidOutLine without converting them, which is right only
// while the two scales are equal.
static_assert(kFigureLayoutScale == PANGO_SCALE, "the boxes are in the layout engine's units");

// The state behind the opaque pointer that NewLayoutEngine returns and SetLine and OwnGlyphs cast
// back. Nothing here locks it, so two threads need an engine each.
struct LayoutEngine {
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  // A layout for each style set so far, its text replaced for each line.
  std::map<std::tuple<double, bool, bool>, PangoLayout*> layouts;
};

// Builds the description shared by measuring and glyph lookup, so both ask for the same face. The
// caller frees it. The size is absolute, in pango units: 10 user units become 10240, with no
// scaling by the resolution.
PangoFontDescription* FigureFont(double size, bool italic, bool bold) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kFigureFontFamily);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_font_description_set_style(font, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return font;
}

void* NewLayoutEngine() {
  auto* engine = new LayoutEngine();
  engine->fontMap = pango_cairo_font_map_new();
  engine->context = pango_font_map_create_context(engine->fontMap);
  pango_cairo_context_set_resolution(engine->context, 72);
  // Positions in fractions of a unit, as the renderer places glyphs at
  // any resolution.
  pango_context_set_round_glyph_positions(engine->context, FALSE);
  // Hinting would snap outlines and advances to whole pixels, and the measured widths would then
  // depend on the size in pixels. The context keeps its own copy of the options, so they are
  // destroyed here.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(engine->context, options);
  cairo_font_options_destroy(options);
  return engine;
}

LaidOutLine SetLine(void* opaque, const std::string& text, double size, bool italic, bool bold) {
  auto* engine = static_cast<LayoutEngine*>(opaque);
  // A reference to the map's slot: a style not seen before gets a null entry, and the layout made
  // below is stored through it. Later lines in that style skip the font setup.
  PangoLayout*& layout = engine->layouts[std::make_tuple(size, italic, bold)];
  if (layout == nullptr) {
    layout = pango_layout_new(engine->context);
    PangoFontDescription* font = FigureFont(size, italic, bold);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
  }
  // The length is in bytes, not letters, as UTF-8 text may use several bytes for one letter.
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  // The ink box bounds the marks actually drawn; the logical box covers the advances and the line
  // height, so a space has logical width but no ink.
  LaidOutLine line;
  line.inkX = ink.x, line.inkY = ink.y, line.inkWidth = ink.width, line.inkHeight = ink.height;
  line.logicalX = logical.x, line.logicalY = logical.y;
  line.logicalWidth = logical.width, line.logicalHeight = logical.height;
  line.baseline = pango_layout_get_baseline(layout);
  return line;
}

// The OpenType features the shaper applies to horizontal text of every
// script without being asked, which may replace one glyph by another or
// join several (ligatures); pango asks for none beyond them.
constexpr hb_tag_t kSubstitutingFeatures[] = {
    HB_TAG('c', 'c', 'm', 'p'), HB_TAG('l', 'o', 'c', 'l'), HB_TAG('r', 'l', 'i', 'g'),
    HB_TAG('r', 'c', 'l', 't'), HB_TAG('c', 'a', 'l', 't'), HB_TAG('c', 'l', 'i', 'g'),
    HB_TAG('l', 'i', 'g', 'a'), HB_TAG('r', 'v', 'r', 'n'), HB_TAG('l', 't', 'r', 'a'),
    HB_TAG('l', 't', 'r', 'm'), HB_TAG_NONE};

// Finds the letters whose glyph does not depend on their neighbours. It gathers the glyphs that
// the font's substitution lookups can take as input, then accepts a letter if the font has a glyph
// for it and that glyph is not among them.
void OwnGlyphs(void* opaque, double size, bool italic, bool bold, bool known[95]) {
  auto* engine = static_cast<LayoutEngine*>(opaque);
  // Cleared first so that the early return for a missing font leaves every letter false.
  for (int c = 0; c < 95; ++c) known[c] = false;
  PangoFontDescription* description = FigureFont(size, italic, bold);
  PangoFont* font = pango_font_map_load_font(engine->fontMap, engine->context, description);
  pango_font_description_free(description);
  if (font == nullptr) return;
  // The shaping font and its face belong to the pango font, so they are not released separately,
  // and the font must outlive their use below.
  hb_font_t* shaping = pango_font_get_hb_font(font);
  hb_face_t* face = hb_font_get_face(shaping);
  // Every glyph a substituting lookup of those features may take, for any
  // script and language.
  hb_set_t* lookups = hb_set_create();
  hb_set_t* taken = hb_set_create();
  // Null scripts and languages mean all of them; the feature list needs its closing HB_TAG_NONE to
  // mark its end.
  hb_ot_layout_collect_lookups(face, HB_OT_TAG_GSUB, nullptr, nullptr, kSubstitutingFeatures, lookups);
  // Starting from the invalid value makes the first step return the lowest lookup. Only the input
  // glyphs are collected; context before and after and the output glyphs are passed as null.
  for (hb_codepoint_t lookup = HB_SET_VALUE_INVALID; hb_set_next(lookups, &lookup);)
    hb_ot_layout_lookup_collect_glyphs(face, HB_OT_TAG_GSUB, lookup, nullptr, taken, nullptr, nullptr);
  // Index c stands for the character 0x20 + c, so 'A' (0x41) is at 33 and 'f' (0x66) at 70. In a
  // font with an "fi" ligature among these features, the glyph of 'f' is taken and known[70] stays
  // false.
  for (int c = 0; c < 95; ++c) {
    hb_codepoint_t glyph = 0;
    known[c] = hb_font_get_nominal_glyph(shaping, static_cast<hb_codepoint_t>(0x20 + c), &glyph) &&
               !hb_set_has(taken, glyph);
  }
  hb_set_destroy(taken);
  hb_set_destroy(lookups);
  g_object_unref(font);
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
  // Set before any measuring or drawing, so PixelSize and RenderInto convert physical lengths such
  // as points alike when given the same dpi. The caller releases the handle.
  rsvg_handle_set_dpi(handle, dpi);
  return handle;
}

int PixelSize(const std::string& svg, double dpi, double* width, double* height, std::string* error) {
  RsvgHandle* handle = Parse(svg, dpi, error);
  if (!handle) return 1;
  *width = 0, *height = 0;
  const bool known = rsvg_handle_get_intrinsic_size_in_pixels(handle, width, height);
  g_object_unref(handle);
  // A size that cannot be resolved is not an error here: the result is 0 x 0 with status 0, and
  // FigurePixelSize turns that into a message.
  if (!known) {
    *width = 0, *height = 0;
  }
  return 0;
}

// The stream callback for both PDF and PNG output; closure is the caller's byte string, which
// grows with each chunk.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

bool Draw(RsvgHandle* handle, cairo_surface_t* surface, double width, double height, std::string* error) {
  cairo_t* cr = cairo_create(surface);
  // The document is scaled to fit this viewport, which spans the whole surface.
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

int RenderInto(const std::string& svg, bool pdf, double dpi, int width, int height, std::string* bytes,
               std::string* error) {
  RsvgHandle* handle = Parse(svg, dpi, error);
  if (!handle) return 1;
  cairo_surface_t* surface = nullptr;
  if (!pdf) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  } else {
    // PDF surfaces are sized in points. WriteFigure renders PDF at 72 dpi, so the pixel size it
    // measured is also the page size in points.
    surface = cairo_pdf_surface_create_for_stream(AppendBytes, bytes, width, height);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "bcpolar");
  }
  // Cairo returns a surface object even on failure, never null, so the status has to be asked for.
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  if (!ok) *error = "cannot make a drawing surface of " + std::to_string(width) + " x " + std::to_string(height);
  if (ok) ok = Draw(handle, surface, width, height, error);
  // PNG is encoded from the finished image, whereas a PDF surface sends its bytes through
  // AppendBytes by itself.
  if (ok && !pdf) {
    ok = cairo_surface_write_to_png_stream(surface, AppendBytes, bytes) == CAIRO_STATUS_SUCCESS;
    if (!ok) *error = "the PNG could not be encoded";
  }
  // Finishing makes cairo write the remainder of the PDF into bytes, so it must come before the
  // return, while that string is still valid.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return ok ? 0 : 1;
}

int Render(const std::string& svg, bool pdf, double dpi, int width, int height, std::string* bytes,
           std::string* error) {
  try {
    return RenderInto(svg, pdf, dpi, width, height, bytes, error);
  } catch (const std::bad_alloc&) {
    *error = "not enough memory to render the figure";
    return 1;
  }
}

// The initializers are positional, so their order must follow the fields of FigureLibrary.
constexpr FigureLibrary kLibrary = {NewLayoutEngine, SetLine, OwnGlyphs, PixelSize, Render};

}  // namespace

}  // namespace bcpolar::host

// C linkage keeps the name unmangled, so that it matches kFigureLibraryEntryName when looked up.
// The table has static storage, so the pointer holds while the library stays loaded.
extern "C" __attribute__((visibility("default"))) const bcpolar::host::FigureLibrary* BcpolarFigureLibrary() {
  return &bcpolar::host::kLibrary;
}
